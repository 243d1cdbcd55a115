/*
 * Makes saves fail for real causes, from a missing folder to a full disk, with both writers, and
 * checks the message, the files and the open descriptors afterwards. Each case first prepares its
 * target, then the test takes a snapshot, saves and compares. A last suite checks that a
 * successful save replaces the old file and leaves no other behind.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "BmpWriter.h"
#include "CaseName.h"
#include "JpegWriter.h"
#include "OutputTestSupport.h"
#include "SaveError.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <sys/mount.h>

namespace {

using outputtest::folderContents;
using outputtest::readFile;
using outputtest::writeFile;

enum class Writer { Bmp, Jpeg };

std::string caseNamePart(Writer writer)
{
    return writer == Writer::Bmp ? "Bmp" : "Jpeg";
}

// BMP is saved at 32 bits, which makes the 300 x 300 picture 360,054 bytes.
void save(Writer writer, const QImage& image, const QString& path)
{
    if (writer == Writer::Bmp)
        writeBmp(image, 32, path);
    else
        writeJpeg(image, path);
}

const char* extension(Writer writer)
{
    return writer == Writer::Bmp ? ".bmp" : ".jpg";
}

// Plain text that is no picture, so a file that later loads as an image must have been rewritten.
const QByteArray oldContent = "the picture saved last time";

// FailureCase needs this name for its callback, while the fixture needs FailureCase as its
// parameter; the forward declaration breaks the circle.
class SaveFailure;

// Counts the entries Linux lists for this process. Listing opens a descriptor of its own, which
// adds the same to both counts and cancels out. The System filter keeps links to pipes and
// sockets, whose targets do not exist as paths.
qsizetype openDescriptors()
{
    return QDir("/proc/self/fd")
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// The callback runs before the snapshot, so whatever it creates counts as part of the state to
// preserve.
struct FailureCase {
    const char* name;
    // Prepares the folder and returns the path to save to ("" when the case cannot be set up
    // here), given the folder and the writer's extension.
    std::function<QString(SaveFailure&, const QString& folder, const QString& extension)> target;
    const char* expectedError; // the system's words after the path, or the whole message
};

void PrintTo(const FailureCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(Writer writer, std::ostream* out)
{
    *out << (writer == Writer::Bmp ? "BMP" : "JPEG");
}

// Runs each cause with each writer. The fixture is handed to the callbacks so that one can mount a
// disk and have it removed after the test.
class SaveFailure : public testing::TestWithParam<std::tuple<FailureCase, Writer>> {
public:
    // A file system of 64 KiB inside the folder, to run out of room in. Needs the privilege
    // to mount; without it the case is skipped.
    QString smallDisk(const QString& folder)
    {
        const QString mountPoint = folder + "/small";
        QDir().mkpath(mountPoint);
        // Mounted inside the test folder so that the snapshots also cover the files on it.
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, "size=64k") !=
            0) {
            m_skipReason = std::string("cannot mount a small tmpfs: ") + std::strerror(errno);
            return {};
        }
        // Set only once the mount has succeeded, so TearDown does not unmount something that was
        // not mounted.
        m_mountPoint = mountPoint;
        return mountPoint;
    }

protected:
    // Runs before the members are destroyed, so the disk is gone when QTemporaryDir deletes the
    // folder. MNT_DETACH lets the unmount succeed even if a file on it is still open.
    void TearDown() override
    {
        if (!m_mountPoint.isEmpty())
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }

    QTemporaryDir m_folder;
    QString m_mountPoint;
    std::string m_skipReason;
};

TEST_P(SaveFailure, ReportsTheCauseAndLeavesEveryFileAsItWas)
{
    const auto& [c, writer] = GetParam();
    const QString path = c.target(*this, m_folder.path(), extension(writer));
    // An empty path means the setup was not possible, and GTEST_SKIP leaves the test here with the
    // reason recorded by smallDisk.
    if (path.isEmpty())
        GTEST_SKIP() << m_skipReason;
    // Both are taken after the setup and just before the save, so any difference later comes from
    // the save.
    const auto before = folderContents(m_folder.path());
    const qsizetype openFiles = openDescriptors();

    // Noise: large enough, as BMP and as JPEG, not to fit the small disk.
    const QImage image = outputtest::noiseImage(300, 300);
    // FAIL returns from the test if no exception comes. An exception of another type is not caught
    // here and fails the test through GoogleTest.
    try {
        save(writer, image, path);
        FAIL() << "the save succeeded";
    } catch (const SaveError& error) {
        // A failed write is reported without the path, so that text is compared whole. The other
        // causes get the path in front: Cannot create file "/tmp/a/missing/picture.bmp". No such
        // file or directory
        const std::string expected =
            std::string_view(c.expectedError).starts_with("Stream write error")
                ? c.expectedError
                : "Cannot create file \"" + path.toStdString() + "\". " + c.expectedError;
        EXPECT_EQ(std::string(error.what()), expected);
    }

    EXPECT_TRUE(folderContents(m_folder.path()) == before)
        << "the save added, removed or changed a file";
    EXPECT_EQ(openDescriptors(), openFiles) << "the failed save left a file open";
}

// Returns the path it was given so that a case can create the old file and name its target in one
// expression.
QString withExistingFile(const QString& path)
{
    writeFile(path, oldContent);
    return path;
}

// Seven causes with two writers give fourteen tests.
INSTANTIATE_TEST_SUITE_P(
    Causes, SaveFailure,
    testing::Combine(
        testing::Values(
            FailureCase{"ParentIsAFile",
                        [](SaveFailure&, const QString& folder, const QString& ext) {
                            // A regular file stands where the path needs a folder, which the
                            // system reports differently from a missing one.
                            writeFile(folder + "/notes", oldContent);
                            return folder + "/notes/picture" + ext;
                        },
                        "Not a directory"},
            FailureCase{"FolderDoesNotExist",
                        [](SaveFailure&, const QString& folder, const QString& ext) {
                            return folder + "/missing/picture" + ext;
                        },
                        "No such file or directory"},
            FailureCase{"FolderInsideProc",
                        [](SaveFailure&, const QString&, const QString& ext) {
                            return "/proc/quillora-test/x" + ext;
                        },
                        "No such file or directory"},
            FailureCase{"ExistingProcFolder",
                        // Refused at the first try, an unnamed temporary file.
                        [](SaveFailure&, const QString&, const QString& ext) {
                            return "/proc/self/x" + ext;
                        },
                        "Operation not permitted"},
            FailureCase{"TargetIsAFolder",
                        [](SaveFailure&, const QString& folder, const QString& ext) {
                            // The target name itself is taken by an empty folder. Snapshots list
                            // files only, so the folder does not appear in them.
                            QDir(folder).mkdir("picture" + ext);
                            return folder + "/picture" + ext;
                        },
                        "Is a directory"},
            FailureCase{"ReadOnlyTarget",
                        [](SaveFailure&, const QString& folder, const QString& ext) {
                            const QString path = withExistingFile(folder + "/picture" + ext);
                            // The folder stays writable, so renaming another file over this one
                            // would be allowed by the system. The case requires the mode of the
                            // file itself to be respected.
                            QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup |
                                                            QFile::ReadOther);
                            return path;
                        },
                        "Permission denied"},
            FailureCase{"DiskFull",
                        [](SaveFailure& test, const QString& folder, const QString& ext) {
                            // The old file is 27 bytes and fits in the 64 KiB, but the new picture
                            // does not. The old content must survive the failed write.
                            const QString disk = test.smallDisk(folder);
                            return disk.isEmpty() ? disk
                                                  : withExistingFile(disk + "/picture" + ext);
                        },
                        "Stream write error. No space left on device"}),
        testing::Values(Writer::Bmp, Writer::Jpeg)),
    caseName);

class SaveOver : public testing::TestWithParam<Writer> {};

// The target already exists, so this is the successful counterpart of the failure cases.
TEST_P(SaveOver, ReplacesAnExistingFileAndLeavesNothingElse)
{
    QTemporaryDir folder;
    const QString path =
        withExistingFile(folder.filePath(QString("picture") + extension(GetParam())));

    save(GetParam(), outputtest::noiseImage(8, 8), path);

    const auto after = folderContents(folder.path());
    // Checking the full list of names shows up a leftover temporary file, hidden or not, and
    // guarantees that first() below has an entry. The keys start with a slash.
    ASSERT_EQ(after.keys(), QStringList{QString("/picture") + extension(GetParam())});
    EXPECT_NE(after.first(), oldContent);
    // Different bytes alone could be a damaged file, so Qt must also be able to decode it.
    EXPECT_FALSE(QImage(path).isNull());
}

INSTANTIATE_TEST_SUITE_P(Writers, SaveOver, testing::Values(Writer::Bmp, Writer::Jpeg), caseName);

} // namespace
