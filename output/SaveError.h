#pragma once

#include <QString>

#include <stdexcept>

// A save that failed. what() is the message the user is shown, in UTF-8.
class SaveError : public std::runtime_error {
public:
    explicit SaveError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }

    // The file (or the temporary file beside it) could not be made; errorNumber is an errno.
    static SaveError cannotCreate(const QString& path, int errorNumber);
    // The path ends at something other than a regular file, such as a device or a named pipe,
    // that a save must not replace or write into. kind names it ("character device", ...);
    // throughLink tells that the path reached it by a symbolic link.
    static SaveError notRegularFile(const QString& path, const QString& kind, bool throughLink);
    // A symbolic link that another user may have planted: in a sticky folder everyone may
    // write to, owned by neither the saving user nor the folder's owner. link is where it
    // lies, path when the link is the given path itself.
    static SaveError foreignLink(const QString& path, const QString& link);
    // Writing or flushing the new content failed (errorNumber is an errno, most often a full
    // disk) while the file was still as it was.
    static SaveError streamWrite(int errorNumber);
    // A rewrite in place failed after it had begun to overwrite the file.
    static SaveError writtenInPart(const QString& path, int errorNumber);
    // libjpeg gave up; messageCode is its msg_code.
    static SaveError jpeg(int messageCode);
    // The one wording of a memory shortage, for saving and for every other command.
    static SaveError outOfMemory();
};
