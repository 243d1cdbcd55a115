// What a save does to each kind of target, run as root and as an unprivileged user: which
// file is left, whether it is the same file (inode, owner, mode, links) or a new one, and
// the message. Root is the case that matters most, since permission bits stop nothing for
// it: only the program's own rules keep a planted link or a device from being replaced.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "CaseName.h"
#include "OutputTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <pwd.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

enum class Saver { Root, Nobody };

std::string caseNamePart(Saver saver)
{
    return saver == Saver::Root ? "AsRoot" : "AsNobody";
}
// Who owns a file of the scene: the user who saves, root, or a third user that is neither
// (no account is needed for that).
enum class Who { Saver, Root, Stranger };
constexpr uid_t strangerId = 54321;

const QByteArray oldContent = "the picture saved last time";
// The picture save_as_user writes; as a 32-bit bitmap larger than the small disk.
const QImage picture = outputtest::noiseImage(300, 300);

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// What a file looks like from outside, content aside.
struct Identity {
    ino_t inode = 0;
    uid_t owner = 0;
    mode_t mode = 0; // type and permissions
    nlink_t links = 0;
    bool operator==(const Identity&) const = default;
};

std::optional<Identity> identityOf(const QString& path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return Identity{status.st_ino, status.st_uid, status.st_mode, status.st_nlink};
}

// Every entry below a folder, by path, with its identity, its bytes when it is a regular
// file and its target when it is a link. Never opens anything but a regular file, so that
// taking it cannot block on a named pipe.
struct Entry {
    Identity identity;
    QByteArray bytes;
    bool operator==(const Entry&) const = default;
};

void collect(const QString& folder, std::map<QString, Entry>& entries)
{
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden |
                                                     QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = folder + '/' + name;
        Entry entry{*identityOf(path), {}};
        const QByteArray native = QFile::encodeName(path);
        if (S_ISREG(entry.identity.mode)) {
            entry.bytes = outputtest::readFile(path);
        } else if (S_ISLNK(entry.identity.mode)) {
            char target[4096];
            const ssize_t length = ::readlink(native.constData(), target, sizeof target);
            entry.bytes = QByteArray(target, static_cast<qsizetype>(std::max<ssize_t>(length, 0)));
        } else if (S_ISDIR(entry.identity.mode)) {
            collect(path, entries);
        }
        entries.emplace(path, entry);
    }
}

std::map<QString, Entry> snapshot(const QString& folder)
{
    std::map<QString, Entry> entries;
    collect(folder, entries);
    return entries;
}

// The files of one case, in a folder of its own that root and nobody can both reach.
class Scene {
public:
    Scene(uid_t saver, gid_t saverGroup, const QString& base)
        : m_saver(saver), m_group(saverGroup), m_base(base)
    {
    }

    uid_t idOf(Who who) const
    {
        return who == Who::Saver ? m_saver : who == Who::Root ? 0 : strangerId;
    }

    QString folder(const QString& name, Who owner, mode_t mode)
    {
        const QString path = m_base + '/' + name;
        QDir().mkpath(path);
        own(path, owner, mode);
        return path;
    }
    QString file(const QString& path, Who owner, mode_t mode)
    {
        outputtest::writeFile(path, oldContent);
        own(path, owner, mode);
        return path;
    }
    void link(const QString& path, const QString& target, Who owner)
    {
        const QByteArray native = QFile::encodeName(path);
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), native.constData()), 0);
        ASSERT_EQ(::lchown(native.constData(), idOf(owner), gidOf(owner)), 0);
    }
    void hardLink(const QString& path, const QString& target)
    {
        ASSERT_EQ(
            ::link(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    }
    // A device node like /dev/null, or a named pipe; false (with skipReason) when the system
    // does not let us make it.
    bool special(const QString& path, mode_t mode, dev_t device)
    {
        if (::mknod(QFile::encodeName(path).constData(), mode, device) != 0)
            return cannot("make a special file", errno);
        own(path, Who::Saver, mode & 07777);
        return true;
    }
    bool socket(const QString& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        if (native.size() >= qsizetype(sizeof address.sun_path))
            return cannot("bind a socket at so long a path", ENAMETOOLONG);
        std::memcpy(address.sun_path, native.constData(), static_cast<size_t>(native.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound =
            fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        if (!bound)
            return cannot("make a socket", error);
        own(path, Who::Saver, 0666);
        return true;
    }
    // A file system of 64 KiB, to run out of room in.
    bool smallDisk(const QString& path) { return mount(path, "tmpfs", "size=64k"); }
    // A file system that cannot reserve room ahead of a write.
    bool withoutReservation(const QString& path) { return mount(path, "ramfs", ""); }

    ~Scene()
    {
        if (!m_mountPoint.isEmpty())
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }

    std::string skipReason;

private:
    gid_t gidOf(Who who) const
    {
        return who == Who::Saver ? m_group : who == Who::Root ? 0 : strangerId;
    }
    void own(const QString& path, Who owner, mode_t mode)
    {
        const QByteArray native = QFile::encodeName(path);
        ASSERT_EQ(::lchown(native.constData(), idOf(owner), gidOf(owner)), 0)
            << std::strerror(errno);
        ASSERT_EQ(::chmod(native.constData(), mode), 0) << std::strerror(errno);
    }
    // A new file system at the path, its top folder the saver's.
    bool mount(const QString& path, const char* type, const char* options)
    {
        QDir().mkpath(path);
        const QByteArray native = QFile::encodeName(path);
        if (::mount(type, native.constData(), type, 0, options) != 0)
            return cannot((std::string("mount a ") + type).c_str(), errno);
        m_mountPoint = path;
        own(path, Who::Saver, 0755);
        return true;
    }
    bool cannot(const char* what, int error)
    {
        skipReason = std::string("cannot ") + what + " here: " + std::strerror(error);
        return false;
    }

    uid_t m_saver;
    gid_t m_group;
    QString m_base;
    QString m_mountPoint;
};

// The paths of one case: where to save, and the file to look at afterwards.
struct Targets {
    QString save;
    QString inspect;
    QString link = {};        // the link a message names, when it is not the saved path
    qint64 fileSizeLimit = 0; // for save_as_user; 0 for none
    bool withoutUnnamedFiles = false;
};

enum class Left { NewPicture, OldContent, PartOfNewPicture };
enum class Identical { SameFile, NewFile };

struct Outcome {
    Left left;
    Identical identity;
    Who owner;
    mode_t mode;
    nlink_t links;
    // Empty when the save succeeds; {save} and {link} stand for the paths of the case.
    std::string message = {};
};

struct Row {
    const char* name;
    // Builds the case in the scene; nullopt, with the scene's skipReason, when it cannot.
    std::function<std::optional<Targets>(Scene&)> build;
    Outcome asRoot;
    std::optional<Outcome> asNobody = std::nullopt; // when it differs from root's
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

void PrintTo(Saver saver, std::ostream* out)
{
    *out << (saver == Saver::Root ? "root" : "nobody");
}

constexpr mode_t regular = S_IFREG;
const std::string notFollowed = "Cannot create file \"{save}\". It is a symbolic link of another "
                                "user in a shared folder (sticky, and writable by everyone); such "
                                "links are not followed";
const std::string diskFull = "Stream write error. No space left on device";

const Outcome replacedByNewFile{Left::NewPicture, Identical::NewFile, Who::Saver, regular | 0644,
                                1};

std::optional<Targets> ownFileBehindALink(Scene& scene, const QString& linkFolder, Who linkOwner)
{
    const QString mine = scene.folder("mine", Who::Saver, 0755);
    const QString file = scene.file(mine + "/picture.bmp", Who::Saver, 0644);
    scene.link(linkFolder + "/picture.bmp", file, linkOwner);
    return Targets{linkFolder + "/picture.bmp", file};
}

std::optional<Targets> specialFile(Scene& scene, mode_t mode, bool throughLink)
{
    const QString mine = scene.folder("mine", Who::Saver, 0755);
    const QString node = mine + "/node.bmp";
    if (!scene.special(node, mode, S_ISCHR(mode) ? makedev(1, 3) : 0))
        return std::nullopt;
    if (!throughLink)
        return Targets{node, node};
    scene.link(mine + "/picture.bmp", "node.bmp", Who::Saver);
    return Targets{mine + "/picture.bmp", node};
}

const Row rows[] = {
    {"NewFile",
     [](Scene& s) -> std::optional<Targets> {
         const QString path = s.folder("mine", Who::Saver, 0755) + "/picture.bmp";
         return Targets{path, path};
     },
     replacedByNewFile},
    {"OwnFileWithOneLink",
     [](Scene& s) -> std::optional<Targets> {
         const QString path =
             s.file(s.folder("mine", Who::Saver, 0755) + "/picture.bmp", Who::Saver, 0640);
         return Targets{path, path};
     },
     // The mode is the old file's, not the one new files get.
     {Left::NewPicture, Identical::NewFile, Who::Saver, regular | 0640, 1}},
    {"HardLinkedFile",
     [](Scene& s) -> std::optional<Targets> {
         const QString mine = s.folder("mine", Who::Saver, 0755);
         const QString path = s.file(mine + "/picture.bmp", Who::Saver, 0644);
         s.hardLink(mine + "/copy.bmp", path);
         return Targets{path, path};
     },
     {Left::NewPicture, Identical::SameFile, Who::Saver, regular | 0644, 2}},
    {"AnotherOwnersWritableFile",
     [](Scene& s) -> std::optional<Targets> {
         const QString path =
             s.file(s.folder("shared", Who::Root, 01777) + "/picture.bmp", Who::Stranger, 0666);
         return Targets{path, path};
     },
     {Left::NewPicture, Identical::SameFile, Who::Stranger, regular | 0666, 1}},
    {"WritableFileInReadOnlyFolder",
     [](Scene& s) -> std::optional<Targets> {
         const QString folder = s.folder("mine", Who::Saver, 0755);
         const QString path = s.file(folder + "/picture.bmp", Who::Saver, 0644);
         ::chmod(QFile::encodeName(folder).constData(), 0555);
         return Targets{path, path};
     },
     // Root may add files to any folder, so its own file is replaced as usual.
     replacedByNewFile,
     Outcome{Left::NewPicture, Identical::SameFile, Who::Saver, regular | 0644, 1}},
    {"OwnLinkInStickyFolder",
     [](Scene& s) {
         return ownFileBehindALink(s, s.folder("shared", Who::Root, 01777), Who::Saver);
     },
     replacedByNewFile},
    {"FolderOwnersLinkInStickyFolder",
     [](Scene& s) {
         return ownFileBehindALink(s, s.folder("theirs", Who::Stranger, 01777), Who::Stranger);
     },
     replacedByNewFile},
    {"StrangersLinkInOrdinaryFolder",
     [](Scene& s) {
         return ownFileBehindALink(s, s.folder("theirs", Who::Stranger, 0777), Who::Stranger);
     },
     replacedByNewFile},
    {"StrangersLinkInStickyFolder",
     [](Scene& s) -> std::optional<Targets> {
         const QString victim =
             s.file(s.folder("rootonly", Who::Root, 0700) + "/victim.txt", Who::Root, 0600);
         const QString planted = s.folder("shared", Who::Root, 01777) + "/evil.bmp";
         s.link(planted, victim, Who::Stranger);
         return Targets{planted, victim};
     },
     {Left::OldContent, Identical::SameFile, Who::Root, regular | 0600, 1, notFollowed}},
    {"OwnLinkToStrangersLinkInStickyFolder",
     [](Scene& s) -> std::optional<Targets> {
         const QString victim =
             s.file(s.folder("rootonly", Who::Root, 0700) + "/victim.txt", Who::Root, 0600);
         const QString planted = s.folder("shared", Who::Root, 01777) + "/evil.bmp";
         s.link(planted, victim, Who::Stranger);
         const QString mine = s.folder("mine", Who::Saver, 0755) + "/picture.bmp";
         s.link(mine, planted, Who::Saver);
         return Targets{mine, victim, planted};
     },
     {Left::OldContent, Identical::SameFile, Who::Root, regular | 0600, 1,
      replaced(notFollowed, "It is", "It leads through \"{link}\",")}},
    {"DanglingLink",
     // Saved where the link points, as opening the link for writing would.
     [](Scene& s) -> std::optional<Targets> {
         const QString mine = s.folder("mine", Who::Saver, 0755);
         s.link(mine + "/picture.bmp", "drawn.bmp", Who::Saver);
         return Targets{mine + "/picture.bmp", mine + "/drawn.bmp"};
     },
     replacedByNewFile},
    {"DeviceNode",
     [](Scene& s) { return specialFile(s, S_IFCHR | 0666, false); },
     {Left::OldContent, Identical::SameFile, Who::Saver, S_IFCHR | 0666, 1,
      "Cannot create file \"{save}\". It is a character device, not a regular file"}},
    {"LinkToDeviceNode",
     [](Scene& s) { return specialFile(s, S_IFCHR | 0666, true); },
     {Left::OldContent, Identical::SameFile, Who::Saver, S_IFCHR | 0666, 1,
      "Cannot create file \"{save}\". It links to a character device, not a regular file"}},
    {"NamedPipe",
     [](Scene& s) { return specialFile(s, S_IFIFO | 0666, false); },
     {Left::OldContent, Identical::SameFile, Who::Saver, S_IFIFO | 0666, 1,
      "Cannot create file \"{save}\". It is a named pipe, not a regular file"}},
    {"Socket",
     [](Scene& s) -> std::optional<Targets> {
         const QString path = s.folder("mine", Who::Saver, 0755) + "/picture.bmp";
         if (!s.socket(path))
             return std::nullopt;
         return Targets{path, path};
     },
     {Left::OldContent, Identical::SameFile, Who::Saver, S_IFSOCK | 0666, 1,
      "Cannot create file \"{save}\". It is a socket, not a regular file"}},
    {"FullDiskWhenReplacing",
     [](Scene& s) -> std::optional<Targets> {
         const QString disk = s.folder("mine", Who::Saver, 0755) + "/disk";
         if (!s.smallDisk(disk))
             return std::nullopt;
         const QString path = s.file(disk + "/picture.bmp", Who::Saver, 0644);
         return Targets{path, path};
     },
     {Left::OldContent, Identical::SameFile, Who::Saver, regular | 0644, 1, diskFull}},
    {"FullDiskInPlace",
     // Room is reserved before the first old byte is overwritten.
     [](Scene& s) -> std::optional<Targets> {
         const QString disk = s.folder("mine", Who::Saver, 0755) + "/disk";
         if (!s.smallDisk(disk))
             return std::nullopt;
         const QString path = s.file(disk + "/picture.bmp", Who::Saver, 0644);
         s.hardLink(disk + "/copy.bmp", path);
         return Targets{path, path};
     },
     {Left::OldContent, Identical::SameFile, Who::Saver, regular | 0644, 2, diskFull}},
    // A file system without unnamed files (vfat, say): the new picture is written under a
    // hidden name beside the target and renamed over it, and no hidden file stays behind.
    {"NewFileWithoutUnnamedFiles",
     [](Scene& s) -> std::optional<Targets> {
         const QString path = s.folder("mine", Who::Saver, 0755) + "/picture.bmp";
         return Targets{path, path, {}, 0, true};
     },
     replacedByNewFile},
    {"OwnFileWithoutUnnamedFiles",
     [](Scene& s) -> std::optional<Targets> {
         const QString path =
             s.file(s.folder("mine", Who::Saver, 0755) + "/picture.bmp", Who::Saver, 0640);
         return Targets{path, path, {}, 0, true};
     },
     {Left::NewPicture, Identical::NewFile, Who::Saver, regular | 0640, 1}},
    {"FullDiskWithoutUnnamedFiles",
     [](Scene& s) -> std::optional<Targets> {
         const QString disk = s.folder("mine", Who::Saver, 0755) + "/disk";
         if (!s.smallDisk(disk))
             return std::nullopt;
         const QString path = s.file(disk + "/picture.bmp", Who::Saver, 0644);
         return Targets{path, path, {}, 0, true};
     },
     {Left::OldContent, Identical::SameFile, Who::Saver, regular | 0644, 1, diskFull}},
    {"WriteFailsPartWayInPlace",
     // On a file system that cannot reserve room, a write that fails part way (the file size
     // limit stands in for a full disk) cuts a rewrite in place short, and the message says so.
     [](Scene& s) -> std::optional<Targets> {
         const QString disk = s.folder("mine", Who::Saver, 0755) + "/disk";
         if (!s.withoutReservation(disk))
             return std::nullopt;
         const QString path = s.file(disk + "/picture.bmp", Who::Saver, 0644);
         s.hardLink(disk + "/copy.bmp", path);
         return Targets{path, path, {}, 4096};
     },
     {Left::PartOfNewPicture, Identical::SameFile, Who::Saver, regular | 0644, 2,
      "Stream write error. File too large. \"{save}\" was being rewritten in place and now "
      "holds only part of the new picture"}},
};

std::string whyNobodyCannotSave()
{
    if (QStandardPaths::findExecutable("runuser", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"})
            .isEmpty())
        return "runuser is not installed";
    if (::getpwnam("nobody") == nullptr)
        return "there is no user nobody";
    // Every folder above the scenes must let nobody through.
    for (QString folder = QDir::tempPath(); folder != "/"; folder = QFileInfo(folder).path()) {
        struct stat status {};
        if (::stat(QFile::encodeName(folder).constData(), &status) != 0 ||
            (status.st_mode & S_IXOTH) == 0)
            return "nobody cannot enter " + folder.toStdString();
    }
    return {};
}

class SaveTargetKinds : public testing::TestWithParam<std::tuple<Row, Saver>> {
public:
    // save_as_user, copied where nobody may run it: the build tree may be out of its reach.
    static void SetUpTestSuite()
    {
        s_helperFolder = new QTemporaryDir();
        const QString helper = s_helperFolder->filePath("save_as_user");
        if (QFile::copy(SAVE_AS_USER, helper) &&
            ::chmod(QFile::encodeName(s_helperFolder->path()).constData(), 0755) == 0 &&
            ::chmod(QFile::encodeName(helper).constData(), 0755) == 0)
            s_helper = helper;
    }
    static void TearDownTestSuite()
    {
        delete s_helperFolder;
        s_helperFolder = nullptr;
        s_helper.clear();
    }

protected:
    static QTemporaryDir* s_helperFolder;
    static QString s_helper;
};

QTemporaryDir* SaveTargetKinds::s_helperFolder = nullptr;
QString SaveTargetKinds::s_helper;

TEST_P(SaveTargetKinds, LeavesTheRightFileAndNamesTheCause)
{
    const auto& [row, saver] = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: the cases give files to other users";
    ASSERT_FALSE(s_helper.isEmpty()) << "cannot copy save_as_user";

    QString program = s_helper;
    QStringList arguments;
    uid_t saverId = 0;
    gid_t saverGroup = 0;
    if (saver == Saver::Nobody) {
        if (const std::string why = whyNobodyCannotSave(); !why.empty())
            GTEST_SKIP() << why;
        const passwd* nobody = ::getpwnam("nobody");
        saverId = nobody->pw_uid;
        saverGroup = nobody->pw_gid;
        program = "runuser";
        arguments = {"-u", "nobody", "--", s_helper};
    }

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    Scene scene(saverId, saverGroup, folder.path());
    const std::optional<Targets> targets = row.build(scene);
    if (HasFatalFailure())
        return;
    if (!targets)
        GTEST_SKIP() << scene.skipReason;
    const Outcome& expected = saver == Saver::Nobody && row.asNobody ? *row.asNobody : row.asRoot;
    const std::optional<Identity> old = identityOf(targets->inspect);
    const auto before = snapshot(folder.path());

    if (targets->withoutUnnamedFiles)
        arguments << "--no-unnamed-files";
    arguments << targets->save;
    if (targets->fileSizeLimit > 0)
        arguments << QString::number(targets->fileSizeLimit);
    QProcess process;
    process.setWorkingDirectory(folder.path());
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "the save blocked";
    }
    const std::string message = process.readAllStandardOutput().trimmed().toStdString();
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << errors;
    EXPECT_EQ(process.exitCode(), expected.message.empty() ? 0 : 1) << errors;
    EXPECT_EQ(message, replaced(replaced(expected.message, "{save}", targets->save.toStdString()),
                                "{link}", targets->link.toStdString()));

    const std::optional<Identity> now = identityOf(targets->inspect);
    ASSERT_TRUE(now) << "the file is gone";
    EXPECT_EQ(now->owner, scene.idOf(expected.owner));
    EXPECT_EQ(now->mode, expected.mode) << std::oct << now->mode << " instead of " << expected.mode;
    EXPECT_EQ(now->links, expected.links);
    if (expected.identity == Identical::SameFile) {
        ASSERT_TRUE(old);
        EXPECT_EQ(now->inode, old->inode) << "the file was replaced by another";
    } else {
        EXPECT_TRUE(!old || now->inode != old->inode) << "the file was not replaced";
    }

    if (S_ISREG(now->mode)) {
        const QByteArray bytes = outputtest::readFile(targets->inspect);
        switch (expected.left) {
        case Left::NewPicture:
            EXPECT_TRUE(QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32) == picture)
                << "the file does not hold the new picture";
            break;
        case Left::OldContent:
            EXPECT_EQ(bytes, oldContent);
            break;
        case Left::PartOfNewPicture:
            EXPECT_EQ(bytes.size(), targets->fileSizeLimit);
            EXPECT_TRUE(bytes.startsWith("BM"));
            break;
        }
    }

    // Nothing else changed: no temporary file left, no link replaced, no other file touched.
    // Another link to the saved file shares its fate.
    const auto after = snapshot(folder.path());
    std::map<QString, Entry> all = before;
    all.insert(after.begin(), after.end());
    for (const auto& [path, entry] : all) {
        const auto then = before.find(path);
        const auto later = after.find(path);
        if (path == targets->inspect ||
            (later != after.end() && later->second.identity.inode == now->inode))
            continue;
        EXPECT_TRUE(then != before.end() && later != after.end() && then->second == later->second)
            << path.toStdString()
            << (then == before.end()   ? " appeared"
                : later == after.end() ? " vanished"
                                       : " changed");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, SaveTargetKinds,
                         testing::Combine(testing::ValuesIn(rows),
                                          testing::Values(Saver::Root, Saver::Nobody)),
                         caseName);

} // namespace
