#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>

#include <string>

// Pictures and file helpers shared by the output tests.
namespace outputtest {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);

// Every file below the folder, by path relative to it, with its bytes: equal snapshots mean
// nothing was added, removed or changed.
QMap<QString, QByteArray> folderContents(const QString& folder);

// Hex with a space between bytes, so a mismatch shows which byte differs.
std::string hex(const QByteArray& bytes);

// RGB32 pixels with every bit of every channel in use (a hash of the position), so a swapped
// channel, a dropped bit or a shifted row shows.
QImage noiseImage(int width, int height);
// A smooth picture with sharp strokes across it, like a drawing.
QImage drawingImage(int width, int height);
// An indexed picture: Indexed8 with 'colours' distinct colours, or Mono, whose padding bits
// past the last pixel are set to show a writer that copies them into a file.
QImage indexedImage(int width, int height, QImage::Format format, int colours);

} // namespace outputtest
