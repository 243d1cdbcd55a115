#pragma once

#include <QImage>
#include <QString>

// Saves the image in the format its file name asks for (see saveFormatFor): JPEG, or a
// bitmap of the given depth. Throws SaveError; a failed save leaves the file as it was,
// unless a rewrite in place failed part way (see SaveTarget).
void saveImage(const QImage& image, int bitsPerPixel, const QString& path);
