#pragma once

#include <QSaveFile>
#include <QString>

// The file a save writes to. Everything goes to a temporary file beside it that replaces
// the file only once all of it is written, so a save that fails never costs the old file.
class SaveTarget {
public:
    // Opens at once, before the caller prepares anything: a file that cannot be made should
    // be reported before seconds are spent encoding. Throws SaveError naming the path.
    explicit SaveTarget(const QString& path);
    // Without commit() the temporary file is discarded and the target left as it was.
    ~SaveTarget();

    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Throws SaveError when the file takes fewer bytes than given.
    void write(const void* data, qint64 size);
    // Puts the written file in the target's place, after flushing it to the disk (QSaveFile
    // does), so that a crash just after a save finds the old file or the new one whole.
    // Throws SaveError when that fails.
    void commit();

private:
    QSaveFile m_file;
    bool m_committed = false;
};
