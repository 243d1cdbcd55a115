/*
 * Picks the writer from the path alone; the bit depth reaches only the bitmap writer.
 */
#include "SaveImage.h"

#include "BmpWriter.h"
#include "JpegWriter.h"
#include "SaveFormat.h"

void saveImage(const QImage& image, int bitsPerPixel, const QString& path)
{
    if (saveFormatFor(path) == SaveFormat::Jpeg)
        writeJpeg(image, path);
    else
        writeBmp(image, bitsPerPixel, path);
}
