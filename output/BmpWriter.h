#pragma once

#include <QImage>
#include <QString>

// Saves the image as an uncompressed Windows bitmap of 32, 24, 16, 8, 4 or 1 bits per pixel;
// other depths throw std::invalid_argument. At 8 bits and fewer the file holds the indexes
// and colour table of an indexed image (Indexed8, or Mono at 1 bit); an image of another
// kind, or with more colours than the depth holds, is first reduced to one by Qt.
// Throws SaveError when the file cannot be made or written; the file at path is then as it
// was before, unless a rewrite in place failed part way (see SaveTarget).
void writeBmp(const QImage& image, int bitsPerPixel, const QString& path);
