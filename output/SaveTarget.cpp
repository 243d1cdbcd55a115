#include "SaveTarget.h"

#include <QFile>

#include "SaveError.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The errno that forbids replacing an existing file, or 0 when it may be replaced.
int replaceError(const QByteArray& nativePath)
{
    struct stat status {};
    if (::stat(nativePath.constData(), &status) != 0)
        return 0; // nothing there yet; creating it will tell
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (::access(nativePath.constData(), W_OK) != 0)
        return errno;
    // Root may write any file, but a file its owner marked read-only was never saved over,
    // and a user who protected a picture that way expects it to stay.
    if ((status.st_mode & S_IWUSR) == 0)
        return EACCES;
    return 0;
}

} // namespace

SaveTarget::SaveTarget(const QString& path) : m_file(path)
{
    if (const int error = replaceError(QFile::encodeName(path)))
        throw SaveError::cannotCreate(path, error);

    // Unbuffered, so that every write() reaches the file at once and a full disk shows up
    // in the result of the write that ran out of room.
    errno = 0;
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const int error = errno;
        throw SaveError::cannotCreate(path, error != 0 ? error : EIO);
    }
}

SaveTarget::~SaveTarget()
{
    if (!m_committed)
        m_file.cancelWriting();
}

void SaveTarget::write(const void* data, qint64 size)
{
    if (m_file.write(static_cast<const char*>(data), size) != size) {
        m_file.cancelWriting();
        throw SaveError::streamWrite();
    }
}

void SaveTarget::commit()
{
    if (!m_file.commit())
        throw SaveError::streamWrite();
    m_committed = true;
}
