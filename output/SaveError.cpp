/*
 * Words the message for each way a save can fail. The static functions fill in a sentence, adding
 * the system's text where they are given an errno, and the constructor stores it as UTF-8 in
 * std::runtime_error, where message() reads it back.
 */
#include "SaveError.h"

#include <cstring>

namespace {

// The system's own words for an error, shaped to end a sentence we write ourselves.
QString systemErrorText(int errorNumber)
{
    QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
    // "Disk full.\r\n" becomes "Disk full", so writtenInPart can put its own full stop after it.
    // The empty check comes first because back() needs a character.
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
    // Passing both values to one arg() call fills them in together, so a "%2" inside the path
    // stays as it is.
    return SaveError(
        QStringLiteral("Cannot create file \"%1\". %2").arg(path, systemErrorText(errorNumber)));
}

SaveError SaveError::notRegularFile(const QString& path, const QString& kind, bool throughLink)
{
    return SaveError(
        QStringLiteral("Cannot create file \"%1\". It %2 a %3, not a regular file")
            .arg(path, throughLink ? QStringLiteral("links to") : QStringLiteral("is"), kind));
}

SaveError SaveError::foreignLink(const QString& path, const QString& link)
{
    // Both openings run on into the same ending: "It is a symbolic link" or "It leads through "x",
    // a symbolic link".
    const QString what = link == path ? QStringLiteral("It is")
                                      : QStringLiteral("It leads through \"%1\",").arg(link);
    return SaveError(QStringLiteral("Cannot create file \"%1\". %2 a symbolic link of another user "
                                    "in a shared folder (sticky, and writable by everyone); such "
                                    "links are not followed")
                         .arg(path, what));
}

SaveError SaveError::streamWrite(int errorNumber)
{
    return SaveError(QStringLiteral("Stream write error. %1").arg(systemErrorText(errorNumber)));
}

SaveError SaveError::writtenInPart(const QString& path, int errorNumber)
{
    return SaveError(QStringLiteral("Stream write error. %1. \"%2\" was being rewritten in place "
                                    "and now holds only part of the new picture")
                         .arg(systemErrorText(errorNumber), path));
}

SaveError SaveError::jpeg(int messageCode)
{
    return SaveError(QStringLiteral("JPEG error #%1").arg(messageCode));
}

SaveError SaveError::outOfMemory()
{
    return SaveError(QStringLiteral("Out of memory"));
}
