#include "SaveError.h"

#include <cstring>

namespace {

// The system's own words for an error, shaped to end a sentence we write ourselves.
QString systemErrorText(int errorNumber)
{
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    while (!text.isEmpty()) {
        const QChar last = text.back();
        if (last != u' ' && last != u'\r' && last != u'\n' && last != u'.')
            break;
        text.chop(1);
    }
    return text;
}

} // namespace

SaveError::SaveError(const QString& message) : std::runtime_error(message.toStdString()) {}

SaveError SaveError::cannotCreate(const QString& path, int errorNumber)
{
    return SaveError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(errorNumber)));
}

SaveError SaveError::streamWrite()
{
    return SaveError(QStringLiteral("Stream write error"));
}

SaveError SaveError::jpeg(int messageCode)
{
    return SaveError(QStringLiteral("JPEG error #%1").arg(messageCode));
}

SaveError SaveError::outOfMemory()
{
    return SaveError(QStringLiteral("Out of memory"));
}
