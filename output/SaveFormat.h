#pragma once

#include <QString>

// The file formats a picture can be saved in.
enum class SaveFormat { Bmp, Jpeg };

// The format a file is saved in, chosen by its name alone: JPEG for a ".jpg" extension in any
// ASCII letter case, a bitmap for everything else. A dot inside a folder name is no extension.
SaveFormat saveFormatFor(const QString& path);
