#pragma once

#include <QImage>
#include <QString>

// A failure for the encoder to report part way through a picture, as libjpeg does on an
// internal error; lets tests reach the paths that ordinary pictures never take.
struct JpegFault {
    int afterRows = -1;  // rows handed to the encoder before it fails; negative: never
    int messageCode = 0; // libjpeg's msg_code for the failure (a J_MESSAGE_CODE)
};

// Saves the image as a baseline JFIF file: quality 90, float DCT, 4:2:0 chroma. Throws
// SaveError when the file cannot be made or written or libjpeg gives up; the file at path
// is then as it was before, unless a rewrite in place failed part way (see SaveTarget).
void writeJpeg(const QImage& image, const QString& path);
void writeJpeg(const QImage& image, const QString& path, const JpegFault& fault);
