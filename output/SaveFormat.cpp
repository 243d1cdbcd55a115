#include "SaveFormat.h"

#include <QStringView>

SaveFormat saveFormatFor(const QString& path)
{
    qsizetype start = path.size();
    while (start > 0 && path[start - 1] != u'.' && path[start - 1] != u'/')
        --start;
    if (start == 0 || path[start - 1] != u'.')
        return SaveFormat::Bmp;

    const QStringView extension = QStringView(path).mid(start - 1);
    static constexpr char16_t jpg[] = u".jpg";
    if (extension.size() != 4)
        return SaveFormat::Bmp;
    // Only ASCII letters fold: QString's case-insensitive compare would also accept letters
    // from other scripts that merely look alike, and such a name must not become a JPEG.
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t c = extension[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != jpg[i])
            return SaveFormat::Bmp;
    }
    return SaveFormat::Jpeg;
}
