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
    // Fewer bytes reached the file than were handed to it, most often because the disk is full.
    static SaveError streamWrite();
    // libjpeg gave up; messageCode is its msg_code.
    static SaveError jpeg(int messageCode);
    static SaveError outOfMemory();
};
