#include "SaveTarget.h"

#include <QFile>
#include <QRandomGenerator>

#include "SaveError.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows in one path before it gives up with ELOOP.
constexpr int maxLinks = 40;

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString kindOf(mode_t mode)
{
    if (S_ISCHR(mode))
        return QStringLiteral("character device");
    if (S_ISBLK(mode))
        return QStringLiteral("block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("named pipe");
    if (S_ISSOCK(mode))
        return QStringLiteral("socket");
    return QStringLiteral("special file");
}

// The kernel's protected_symlinks rule, applied here because the links are followed here,
// whatever the system's setting: in a sticky folder everyone may write to, anyone could have
// planted the link, so it is followed only when it is the saving user's or the folder's
// owner's. Otherwise root saving to /tmp/x could overwrite any file another user names.
bool mayFollow(const struct stat& link, const struct stat& folder)
{
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// Where a link points, or an empty array with errno set.
QByteArray readLink(int folder, const char* name)
{
    QByteArray target(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name, target.data(), target.size());
        if (length < 0)
            return {};
        if (length == 0) {
            errno = ENOENT;
            return {};
        }
        if (length < target.size()) {
            target.truncate(length);
            return target;
        }
        if (target.size() >= 65536) {
            errno = ENAMETOOLONG;
            return {};
        }
        target.resize(target.size() * 2);
    }
}

struct SplitPath {
    QByteArray folder;
    QByteArray name;
};

SplitPath split(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {".", path};
    QByteArray name = path.mid(slash + 1);
    // "folder/" names the folder itself, which is then refused as a folder.
    if (name.isEmpty())
        name = ".";
    return {slash == 0 ? QByteArray("/") : path.left(slash), name};
}

// A name for a temporary file beside the given one, hidden, and short enough for any name.
QByteArray hiddenNameBeside(const QByteArray& name)
{
    return "." + name.left(200) + "." +
           QByteArray::number(QRandomGenerator::global()->generate(), 36);
}

// The errno of a failed call, or EIO when the call failed without setting one.
int lastError()
{
    return errno != 0 ? errno : EIO;
}

} // namespace

SaveTarget::SaveTarget(const QString& path) : m_path(path)
{
    try {
        find(path);
    } catch (...) {
        // No destructor runs for an object whose constructor throws.
        release();
        throw;
    }
}

void SaveTarget::find(const QString& path)
{
    QByteArray next = QFile::encodeName(path);
    if (next.isEmpty())
        throw SaveError::cannotCreate(path, ENOENT);
    if (next.contains('\0'))
        throw SaveError::cannotCreate(path, EINVAL);

    QByteArray shown = next; // the path of the current step, for a message naming a link
    for (int links = 0;; ++links) {
        const SplitPath part = split(next);
        // Relative to the folder of the link that led here, as the kernel resolves links.
        const int folder = ::openat(m_folder >= 0 ? m_folder : AT_FDCWD, part.folder.constData(),
                                    O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            throw SaveError::cannotCreate(path, lastError());
        closeFd(m_folder);
        m_folder = folder;
        m_name = part.name;

        struct stat status {};
        if (::fstatat(m_folder, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                throw SaveError::cannotCreate(path, lastError());
            if (const int error = openTemporary(0666))
                throw SaveError::cannotCreate(path, error);
            return;
        }

        if (S_ISLNK(status.st_mode)) {
            struct stat folderStatus {};
            if (::fstat(m_folder, &folderStatus) != 0)
                throw SaveError::cannotCreate(path, lastError());
            if (!mayFollow(status, folderStatus))
                throw SaveError::foreignLink(path, QFile::decodeName(shown));
            if (links == maxLinks)
                throw SaveError::cannotCreate(path, ELOOP);
            const QByteArray target = readLink(m_folder, m_name.constData());
            if (target.isEmpty())
                throw SaveError::cannotCreate(path, lastError());
            shown = target.startsWith('/') ? target : split(shown).folder + '/' + target;
            next = target;
            continue;
        }

        if (S_ISDIR(status.st_mode))
            throw SaveError::cannotCreate(path, EISDIR);
        if (!S_ISREG(status.st_mode))
            throw SaveError::notRegularFile(path, kindOf(status.st_mode), links > 0);
        // Root may write any file, but a file its owner marked read-only was never saved over,
        // and a user who protected a picture that way expects it to stay.
        if ((status.st_mode & S_IWUSR) == 0)
            throw SaveError::cannotCreate(path, EACCES);

        // Opening checks that the user may write the file, and holds the very file examined:
        // O_NOFOLLOW and O_NONBLOCK keep a link or a named pipe swapped in meanwhile from
        // leading elsewhere or blocking the program.
        m_target = ::openat(m_folder, m_name.constData(),
                            O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_target < 0)
            throw SaveError::cannotCreate(path, lastError());
        struct stat opened {};
        if (::fstat(m_target, &opened) != 0)
            throw SaveError::cannotCreate(path, lastError());
        if (!S_ISREG(opened.st_mode))
            throw SaveError::notRegularFile(path, kindOf(opened.st_mode), links > 0);
        ::fcntl(m_target, F_SETFL, ::fcntl(m_target, F_GETFL) & ~O_NONBLOCK);

        // A replacement is a new file: it would leave a second link with the old content, and
        // take another user's file from its owner. Only the user's own file with one link is
        // replaced; every other one, and any that the folder does not let us replace, is
        // rewritten in place.
        if (opened.st_uid == ::geteuid() && opened.st_nlink == 1 && openTemporary(0600) == 0) {
            // Set-id bits go, as the kernel clears them on a write in place too.
            bool same = ::fchmod(m_temporary, opened.st_mode & 0777) == 0;
            // The user's own file may be in a group that new files in its folder do not get.
            struct stat made {};
            same = same && ::fstat(m_temporary, &made) == 0;
            if (same && made.st_gid != opened.st_gid)
                same = ::fchown(m_temporary, static_cast<uid_t>(-1), opened.st_gid) == 0;
            if (!same)
                dropTemporary();
        }
        return;
    }
}

SaveTarget::~SaveTarget()
{
    release();
}

void SaveTarget::release()
{
    if (!m_done)
        dropTemporary();
    closeFd(m_temporary);
    closeFd(m_target);
    closeFd(m_folder);
}

// An unnamed file in the target's folder, which nothing can leave behind: a crash drops it
// with the process. Where the file system has no unnamed files, a hidden name beside the
// target. Returns 0 or an errno.
int SaveTarget::openTemporary(mode_t mode)
{
    m_temporary = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (m_temporary >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR) // EISDIR: a kernel without O_TMPFILE
        return lastError();

    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = hiddenNameBeside(m_name);
        m_temporary = ::openat(m_folder, name.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (m_temporary >= 0) {
            m_tempName = name;
            return 0;
        }
        if (errno != EEXIST)
            return lastError();
    }
    return EEXIST;
}

void SaveTarget::dropTemporary()
{
    if (!m_tempName.isEmpty())
        ::unlinkat(m_folder, m_tempName.constData(), 0);
    m_tempName.clear();
    closeFd(m_temporary);
}

// Returns 0 or the errno of the write that failed; *written counts the bytes that reached
// the file before it.
int SaveTarget::writeAll(int fd, std::initializer_list<QByteArrayView> pieces, qint64* written)
{
    *written = 0;
    for (const QByteArrayView piece : pieces) {
        const char* data = piece.data();
        qint64 left = piece.size();
        while (left > 0) {
            const ssize_t done = ::pwrite(fd, data, static_cast<size_t>(left), *written);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                return done < 0 ? lastError() : EIO;
            data += done;
            left -= done;
            *written += done;
        }
    }
    return 0;
}

void SaveTarget::commit(std::initializer_list<QByteArrayView> pieces)
{
    if (m_temporary >= 0)
        commitReplacing(pieces);
    else
        commitInPlace(pieces);
    m_done = true;
}

void SaveTarget::commitReplacing(std::initializer_list<QByteArrayView> pieces)
{
    qint64 written = 0;
    int error = writeAll(m_temporary, pieces, &written);
    // Flushed before it takes the old file's place: a crash just after a save then finds
    // the old file or the new one whole, never an empty one.
    if (error == 0 && ::fsync(m_temporary) != 0)
        error = lastError();
    if (error != 0) {
        dropTemporary();
        throw SaveError::streamWrite(error);
    }

    if (m_tempName.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_temporary);
        if (m_target < 0) {
            // A name that appeared meanwhile is not ours to replace: linking fails on it.
            if (::linkat(AT_FDCWD, self.constData(), m_folder, m_name.constData(),
                         AT_SYMLINK_FOLLOW) != 0) {
                error = lastError();
                dropTemporary();
                throw SaveError::cannotCreate(m_path, error);
            }
            closeFd(m_temporary);
            return;
        }
        // A rename replaces only named files: give it a hidden name for that moment.
        for (int attempt = 0; attempt < 100 && m_tempName.isEmpty(); ++attempt) {
            const QByteArray name = hiddenNameBeside(m_name);
            if (::linkat(AT_FDCWD, self.constData(), m_folder, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                m_tempName = name;
            else if (errno != EEXIST) {
                error = lastError();
                break;
            }
        }
    }

    if (!m_tempName.isEmpty()) {
        const int flags = m_target < 0 ? RENAME_NOREPLACE : 0;
        int renamed = ::renameat2(m_folder, m_tempName.constData(), m_folder, m_name.constData(),
                                  static_cast<unsigned>(flags));
        if (renamed != 0 && errno == EINVAL && flags != 0) // a file system without the flag
            renamed = ::renameat(m_folder, m_tempName.constData(), m_folder, m_name.constData());
        if (renamed == 0) {
            m_tempName.clear();
            closeFd(m_temporary);
            return;
        }
        error = lastError();
    }
    dropTemporary();
    if (m_target < 0)
        throw SaveError::cannotCreate(m_path, error != 0 ? error : EIO);
    // The rename was refused (a file mounted over, say) but the file itself may be written.
    commitInPlace(pieces);
}

void SaveTarget::commitInPlace(std::initializer_list<QByteArrayView> pieces)
{
    qint64 total = 0;
    for (const QByteArrayView piece : pieces)
        total += piece.size();

    // The room for the new content, taken before any old byte is overwritten: a full disk or
    // quota then fails here and leaves the file as it was. File systems that cannot reserve
    // go without; on them the write below may stop part way.
    if (total > 0 && ::fallocate(m_target, FALLOC_FL_KEEP_SIZE, 0, total) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        throw SaveError::streamWrite(lastError());

    qint64 written = 0;
    int error = writeAll(m_target, pieces, &written);
    if (error != 0 && written == 0)
        throw SaveError::streamWrite(error);
    if (error == 0 && ::ftruncate(m_target, total) != 0)
        error = lastError();
    if (error == 0 && ::fsync(m_target) != 0)
        error = lastError();
    if (error != 0)
        throw SaveError::writtenInPart(m_path, error);
}
