#include "PortalFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QSize>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Filesystem times lag the clock by up to a tick, and FAT keeps them to 2 s.
constexpr time_t kClockSlackSeconds = 2;
constexpr qint64 kMiB = 1024 * 1024;

class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    ~OpenFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool madeForThisRequest(const struct stat& file, const timespec& asked)
{
    return file.st_uid == ::geteuid() && file.st_nlink == 1 &&
           file.st_mtim.tv_sec >= asked.tv_sec - kClockSlackSeconds;
}

// All of the file's bytes, or false when it ends early, grows or fails.
bool readAll(int fd, QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got > 0)
            done += got;
        else if (got < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    char more = 0;
    return ::read(fd, &more, 1) == 0;
}

} // namespace

PortalFile::Taken PortalFile::take(const QString& path, const timespec& asked, qint64 limitBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // Looked at before it is opened: opening a device may do something of its own.
    struct stat named {};
    if (name.isEmpty() || ::lstat(name.constData(), &named) != 0 || !S_ISREG(named.st_mode))
        return {};
    const OpenFile file(
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (file.fd() < 0 || ::fstat(file.fd(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        !sameFile(opened, named) || !madeForThisRequest(opened, asked) || opened.st_size <= 0 ||
        opened.st_size > limitBytes)
        return {};
    Taken taken;
    try {
        QByteArray bytes(qsizetype(opened.st_size), Qt::Uninitialized);
        if (!readAll(file.fd(), bytes))
            return {};
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAllocationLimit(int(std::min<qint64>(limitBytes / kMiB + 1, INT_MAX)));
        taken.picture = reader.read();
    } catch (const std::bad_alloc&) {
        return {Outcome::OutOfMemory, {}};
    }
    if (taken.picture.isNull())
        return {};
    taken.outcome = Outcome::Picture;
    // Still the file that was read under that name: nothing of it is left behind.
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && sameFile(now, opened))
        ::unlink(name.constData());
    return taken;
}

qint64 PortalFile::limitFor(const QSize& desktop)
{
    const qint64 bytes =
        qint64(std::max(desktop.width(), 0)) * std::max(desktop.height(), 0) * 8 * 4;
    return std::max<qint64>(bytes, 128 * kMiB);
}
