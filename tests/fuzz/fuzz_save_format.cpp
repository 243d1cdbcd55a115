// Any file name typed into the save dialog: choosing the format never crashes, and only a
// final ".jpg" (ASCII letters in any case) in the last path component picks JPEG.
#include "FuzzSupport.h"
#include "SaveFormat.h"

#include <cstdint>

namespace {

// Found with whole-string searches rather than the backward walk the code under test does.
SaveFormat referenceFormat(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot < 0 || dot < path.lastIndexOf(u'/'))
        return SaveFormat::Bmp;
    QString extension = path.mid(dot);
    if (extension.size() != 4)
        return SaveFormat::Bmp;
    for (QChar& c : extension) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return extension == u".jpg" ? SaveFormat::Jpeg : SaveFormat::Bmp;
}

const char* name(SaveFormat format)
{
    return format == SaveFormat::Jpeg ? "JPEG" : "bitmap";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const QString& path : textsOf(data, size)) {
        const SaveFormat expected = referenceFormat(path);
        const SaveFormat format = saveFormatFor(path);
        if (format != expected)
            fuzzFailure("saveFormatFor(\"%s\") gave %s, expected %s", escaped(path).constData(),
                        name(format), name(expected));
    }
    return 0;
}
