#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <initializer_list>
#include <sys/types.h>

// The file a save writes to, chosen so that saving can neither be turned against the user nor
// fail where the user may write:
//
// - A missing file, or a regular file of the saving user with a single link, is replaced
//   whole: the new content goes to a temporary file beside it (with the old file's mode and
//   group) that takes its place by a rename once complete, so a failed save or a crash finds
//   the old file or the new one, never a mixture.
// - Any other regular file the user may write (a second hard link, another owner's file, a
//   folder the user may not add files to) is rewritten in place, so that its owner, mode and
//   links stay; room for the new content is reserved before the first old byte is
//   overwritten, so a full disk or quota leaves it as it was.
// - Symbolic links at the end of the path are followed here rather than by the kernel, so the
//   kernel's protected_symlinks rule is applied here: in a sticky folder everyone may write
//   to, only a link of the saving user or of the folder's owner is followed. Anything but a
//   regular file at the end (device, named pipe, socket, folder) is refused unopened.
class SaveTarget {
public:
    // Finds and opens the file at once, before the caller prepares anything: a file that
    // cannot be saved should be reported before seconds are spent encoding. Throws SaveError.
    explicit SaveTarget(const QString& path);
    // Without commit() the target is left as it was and no temporary file stays behind.
    ~SaveTarget();

    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Writes the pieces, in order, as the whole new content and puts it in place, flushed to
    // the disk. Everything comes at once so that a rewrite in place knows its size before it
    // touches the file. Throws SaveError.
    void commit(std::initializer_list<QByteArrayView> pieces);

private:
    void find(const QString& path);
    void release();
    int openTemporary(mode_t mode);
    void dropTemporary();
    static int writeAll(int fd, std::initializer_list<QByteArrayView> pieces, qint64* written);
    void commitReplacing(std::initializer_list<QByteArrayView> pieces);
    void commitInPlace(std::initializer_list<QByteArrayView> pieces);

    QString m_path;        // as the user gave it, for messages
    int m_folder = -1;     // the folder the file is (or will be) in, after following links
    QByteArray m_name;     // its name in that folder
    int m_target = -1;     // the existing file, open for writing; -1 when there is none
    int m_temporary = -1;  // the replacement being written; -1 when rewriting in place
    QByteArray m_tempName; // the temporary file's name, when it has one
    bool m_done = false;
};
