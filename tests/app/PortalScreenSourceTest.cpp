// The screenshot portal's client against a stand-in portal on a private session bus.

#include "PortalScreenSource.h"
#include "FailingMemory.h"
#include "KWinScreenSource.h"
#include "TestMonitors.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

QString busAddress;

// What the stand-in does with a request: the codes xdg-desktop-portal answers with, or none;
// NamesAFile answers with a file the test made, as any program on the bus could.
enum class Answer { Picture, NotAPicture, NamesAFile, Cancelled, Other, Never, QuestionOpen };

// A request object, or the object a desktop shows its question through.
class RequestObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Request")
public:
    bool closed = false;
public slots:
    void Close() { closed = true; }
};

class QuestionObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.Request")
public slots:
    void Close() {}
};

// The portal as xdg-desktop-portal is to a client: a request object named after the caller
// and its token, and the answer as that object's Response signal. It answers before the call
// returns, the harshest order for a client that subscribes late.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    Answer answer = Answer::Picture;
    QString folder;
    QImage picture;

    QString parentWindow;
    QVariantMap options;
    QString pictureFile;
    QString requestPath;
    RequestObject request;
    QuestionObject question;

public slots:
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& requestOptions)
    {
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, requestOptions.value("handle_token").toString());
        parentWindow = parent;
        options = requestOptions;
        requestPath = path;
        if (answer != Answer::NamesAFile)
            pictureFile = folder + QStringLiteral("/out.png");
        connection().registerObject(
            path, answer == Answer::QuestionOpen ? static_cast<QObject*>(&question) : &request,
            QDBusConnection::ExportAllSlots);
        uint code = 0;
        switch (answer) {
        case Answer::Picture:
            picture.save(pictureFile, "PNG");
            break;
        case Answer::NotAPicture: {
            QFile f(pictureFile);
            if (f.open(QIODevice::WriteOnly))
                f.write("not a picture");
            break;
        }
        case Answer::NamesAFile:
            break;
        case Answer::Cancelled:
            code = 1;
            break;
        case Answer::Other:
            code = 2;
            break;
        case Answer::QuestionOpen:
        case Answer::Never:
            return QDBusObjectPath(path);
        }
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code
                 << QVariantMap{
                        {QStringLiteral("uri"), QUrl::fromLocalFile(pictureFile).toString()}};
        connection().send(response);
        return QDBusObjectPath(path);
    }
};

// The permission store, holding a "no" to screenshots for programs outside a sandbox, or
// nothing at all.
class FakePermissionStore : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.impl.portal.PermissionStore")
public:
    bool refusalStored = false;
public slots:
    void Lookup(const QString& table, const QString& id)
    {
        setDelayedReply(true);
        if (!refusalStored || table != "screenshot" || id != "screenshot") {
            connection().send(message().createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), "No entry"));
            return;
        }
        QDBusArgument permissions;
        permissions.beginMap(QMetaType::fromType<QString>(), QMetaType::fromType<QStringList>());
        permissions.beginMapEntry();
        permissions << QString() << QStringList{QStringLiteral("no")};
        permissions.endMapEntry();
        permissions.endMap();
        QDBusMessage reply = message().createReply();
        reply << QVariant::fromValue(permissions) << QVariant::fromValue(QDBusVariant(0));
        connection().send(reply);
    }
};

// KWin's own screenshot interface as KWin 5.27 serves it: the picture's size and format as the
// answer, then its pixels written into the caller's pipe.
class FakeKWin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.KWin.ScreenShot2")
public:
    enum class Serves {
        Picture,
        NotTheProgram,
        HalfThePixels,
        // No answer at all.
        Never,
        // The answer, then nothing in the pipe, which stays open.
        NoPixels,
        // The picture again and again into the pipe for as long as it is open, the answer
        // only when the test sends it.
        Flood,
    };
    Serves serves = Serves::Picture;
    QImage picture;
    // Said in place of the picture's own, where set.
    std::optional<int> format;
    std::optional<QSize> size;
    QVariantMap options;
    int calls = 0;
    // The flood's bytes so far, whether the pipe was full, and whether its reader went.
    qint64 flooded = 0;
    bool pipeFull = false;
    bool readerGone = false;

    ~FakeKWin() override { closePipe(); }

    void answerNow() { QDBusConnection::connectToBus(busAddress, "portal").send(m_reply); }
    // The bytes in the pipe that no one read.
    int unread() const
    {
        int bytes = -1;
        return ::ioctl(m_pipe, FIONREAD, &bytes) == 0 ? bytes : -1;
    }
    void closePipe()
    {
        delete m_writer;
        m_writer = nullptr;
        if (m_pipe >= 0)
            ::close(m_pipe);
        m_pipe = -1;
    }

public slots:
    QVariantMap CaptureWorkspace(const QVariantMap& requestOptions,
                                 const QDBusUnixFileDescriptor& pipe)
    {
        ++calls;
        options = requestOptions;
        setDelayedReply(true);
        if (serves == Serves::NotTheProgram) {
            connection().send(message().createErrorReply(
                QStringLiteral("org.kde.KWin.ScreenShot2.Error.NoAuthorized"),
                QStringLiteral("The process is not authorized to take a screenshot")));
            return {};
        }
        if (serves == Serves::Never)
            return {};
        const QSize said = size.value_or(picture.size());
        QDBusMessage reply = message().createReply();
        reply << QVariantMap{{"type", "raw"},
                             {"format", format.value_or(int(picture.format()))},
                             {"width", said.width()},
                             {"height", said.height()},
                             {"stride", size ? said.width() * 4 : int(picture.bytesPerLine())},
                             {"scale", 1.0}};
        if (serves == Serves::NoPixels || serves == Serves::Flood) {
            closePipe();
            m_pipe = ::fcntl(pipe.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
        }
        if (serves == Serves::Flood) {
            m_reply = reply;
            flooded = 0;
            pipeFull = readerGone = false;
            ::fcntl(m_pipe, F_SETFL, ::fcntl(m_pipe, F_GETFL) | O_NONBLOCK);
            m_writer = new QSocketNotifier(m_pipe, QSocketNotifier::Write, this);
            connect(m_writer, &QSocketNotifier::activated, this, &FakeKWin::flood);
            return {};
        }
        connection().send(reply);
        if (serves == Serves::NoPixels)
            return {};
        qint64 bytes = picture.sizeInBytes();
        if (serves == Serves::HalfThePixels)
            bytes /= 2;
        // Small enough for the pipe's buffer: written at once, after the answer.
        const auto* data = reinterpret_cast<const char*>(picture.constBits());
        for (qint64 written = 0; written < bytes;) {
            const ssize_t n = ::write(pipe.fileDescriptor(), data + written, bytes - written);
            if (n <= 0)
                break;
            written += n;
        }
        return {};
    }

private:
    void flood()
    {
        const auto* data = reinterpret_cast<const char*>(picture.constBits());
        const qint64 size = picture.sizeInBytes();
        for (;;) {
            const qint64 at = flooded % size;
            const ssize_t n = ::write(m_pipe, data + at, size - at);
            if (n > 0) {
                flooded += n;
                continue;
            }
            if (n < 0 && errno == EAGAIN) {
                pipeFull = true;
                return;
            }
            readerGone = n < 0 && errno == EPIPE;
            m_writer->setEnabled(false);
            return;
        }
    }

    int m_pipe = -1;
    QSocketNotifier* m_writer = nullptr;
    QDBusMessage m_reply;
};

// A session bus of our own that can start no service, so that no real portal answers.
// Registered before main() runs, so its folder and process are made only in SetUp(), once
// the application object exists.
class PrivateBus : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        const QString config = QStringLiteral(QUILLORA_TEST_BUS_CONFIG);
        const QString socket = m_dir->filePath("bus");
        busAddress = "unix:path=" + socket;
        m_daemon = std::make_unique<QProcess>();
        m_daemon->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile",
                                        "--address=" + busAddress});
        ASSERT_TRUE(m_daemon->waitForStarted()) << "no dbus-daemon";
        for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(QFile::exists(socket)) << "the bus did not come up";
        // Before the client's first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
        // The stand-in KWin learns of a closed pipe from its write's error.
        std::signal(SIGPIPE, SIG_IGN);
    }
    void TearDown() override
    {
        if (m_daemon) {
            m_daemon->terminate();
            m_daemon->waitForFinished();
        }
        m_daemon.reset();
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_daemon;
};

[[maybe_unused]] ::testing::Environment* const privateBus =
    ::testing::AddGlobalTestEnvironment(new PrivateBus);

// Reads the portal's file as one on a filesystem that stopped answering would: not at all
// until let go, then a picture of the whole desktop. The picture is known to be dealt with
// once its last copy is gone.
class HangingReader {
public:
    PortalScreenSource::FileReader reader() const
    {
        return [state = m_state](const QString&, const timespec&, qint64) {
            std::unique_lock lock(state->mutex);
            state->reading = true;
            state->changed.wait(lock, [&] { return state->released; });
            // Its own holder of the state, as the picture may outlive the reader.
            auto* pixels = new Pixels{state, std::vector<uint>(64 * 40, qRgb(200, 0, 0))};
            return PortalFile::Taken{PortalFile::Outcome::Picture,
                                     QImage(reinterpret_cast<uchar*>(pixels->data.data()), 64, 40,
                                            QImage::Format_RGB32, &Pixels::letGo, pixels)};
        };
    }
    bool reading() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->reading;
    }
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }
    bool pictureGone() const { return m_state->pictureGone; }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool reading = false;
        bool released = false;
        std::atomic<bool> pictureGone = false;
    };
    struct Pixels {
        std::shared_ptr<State> state;
        std::vector<uint> data;
        static void letGo(void* info)
        {
            auto* pixels = static_cast<Pixels*>(info);
            pixels->state->pictureGone = true;
            delete pixels;
        }
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Two monitors side by side; the second one's picture is asked for.
const Monitor kLeft = testMonitor({0, 0, 32, 40});
const Monitor kRight = testMonitor({32, 0, 32, 40}, {}, "RIGHT");

class PortalScreenSourceTest : public ::testing::Test {
protected:
    PortalScreenSourceTest()
    {
        // Where a desktop puts its pictures: ~/Pictures of a home of our own.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        QDir(home.path()).mkdir("Pictures");
    }
    void offer(const char* name, QObject* object, const QString& path)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, "portal");
        ASSERT_TRUE(connection.registerService(name)) << name;
        ASSERT_TRUE(connection.registerObject(path, object, QDBusConnection::ExportAllSlots));
        m_offered << name;
    }
    void offerPortal()
    {
        portal.folder = folder.path();
        offer("org.freedesktop.portal.Desktop", &portal, "/org/freedesktop/portal/desktop");
    }
    void TearDown() override
    {
        capture.reset();
        kwin.closePipe();
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, "portal");
        for (const QString& name : std::as_const(m_offered))
            connection.unregisterService(name);
        QDBusConnection::disconnectFromBus("portal");
    }
    // Asks for the right monitor's picture with short limits; the answer waits on `done`.
    void ask()
    {
        done.reset();
        target = QImage(kRight.deviceSize(), QImage::Format_RGB32);
        target.fill(Qt::white);
        PortalScreenSource::Limits limits;
        limits.answer = 300ms;
        limits.questionCheck = 50ms;
        limits.question = 20s;
        limits.file = fileLimit;
        capture = PortalScreenSource(limits, reader)
                      .capture(
                          kRight, 0x1e00003, [this]() -> QImage& { return target; },
                          [this](const CaptureResult& result) {
                              done = result;
                              ++answers;
                          });
    }
    void askThrough(ScreenSource& source)
    {
        done.reset();
        target = QImage(kRight.deviceSize(), QImage::Format_RGB32);
        target.fill(Qt::white);
        capture = source.capture(
            kRight, 0x1e00003, [this]() -> QImage& { return target; },
            [this](const CaptureResult& result) { done = result; });
    }
    // The failure's message once the answer came, or "" for a picture.
    std::string outcome()
    {
        if (!QTest::qWaitFor([&] { return done.has_value(); }, 20'000))
            return "(no answer)";
        EXPECT_EQ(done->taken, done->failure.isEmpty());
        return done->failure.toStdString();
    }

    QTemporaryDir home;
    QTemporaryDir folder;
    FakePortal portal;
    FakePermissionStore store;
    FakeKWin kwin;
    PortalScreenSource::FileReader reader = PortalFile::take;
    std::chrono::milliseconds fileLimit = 10s;
    PendingCaptureHandle capture;
    QImage target;
    std::optional<CaptureResult> done;
    int answers = 0;

private:
    QStringList m_offered;
};

} // namespace

TEST_F(PortalScreenSourceTest, TakesItsMonitorsPartAsksWithoutInteractionAndLeavesNoFile)
{
    portal.picture = QImage(64, 40, QImage::Format_ARGB32);
    portal.picture.fill(qRgba(10, 200, 30, 255));
    portal.picture.setPixel(32, 0, qRgba(1, 2, 3, 255));
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    ask();
    EXPECT_FALSE(done) << "the answer comes on the event loop, not before";
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(target.format(), QImage::Format_RGB32) << "screen pictures are opaque";
    EXPECT_EQ(target.size(), QSize(32, 40));
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3)) << "not the right monitor's part";
    EXPECT_EQ(target.pixel(31, 39), qRgb(10, 200, 30));

    EXPECT_EQ(portal.parentWindow, "x11:1e00003");
    EXPECT_EQ(portal.options.value("interactive"), QVariant(false));
    EXPECT_FALSE(QFile::exists(portal.pictureFile)) << "the portal's file was left behind";
}

TEST_F(PortalScreenSourceTest, EveryAnswerGetsItsOwnMessage)
{
    struct Case {
        const char* name;
        bool offered;
        Answer answer;
        bool refusalStored;
        bool picturesFolder;
        const char* says;
        // The portal's file left alone, since it is no picture.
        bool fileStays = false;
    };
    const Case cases[] = {
        {"no portal on the bus", false, Answer::Picture, false, true, "no screenshot service"},
        {"the user declines", true, Answer::Cancelled, false, true, "did not allow it"},
        {"no Pictures folder to write to", true, Answer::Cancelled, false, false,
         "Pictures, which does not exist"},
        {"refused now or before, and kept", true, Answer::Other, true, true,
         "did not allow it. It keeps that answer for later requests; it can be changed in the "
         "desktop's privacy settings"},
        {"the portal fails", true, Answer::Other, false, true, "service failed"},
        {"no answer, no question", true, Answer::Never, false, true, "did not answer"},
        {"a file that is no picture", true, Answer::NotAPicture, false, true, "could not be read",
         true},
    };
    bool storeOffered = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.answer = c.answer;
        store.refusalStored = c.refusalStored;
        if (c.offered && !storeOffered) {
            ASSERT_NO_FATAL_FAILURE(offerPortal());
            ASSERT_NO_FATAL_FAILURE(offer("org.freedesktop.impl.portal.PermissionStore", &store,
                                          "/org/freedesktop/impl/portal/PermissionStore"));
            storeOffered = true;
        }
        if (c.picturesFolder)
            QDir(home.path()).mkdir("Pictures");
        else
            QDir(home.path()).rmdir("Pictures");
        ask();
        const std::string failure = outcome();
        EXPECT_EQ(failure.rfind("Cannot take a picture of the screen: ", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
        EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)) << "the target was written";
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).join(' ').toStdString(),
                  c.fileStays ? "out.png" : "")
            << "the portal's file was left behind, or removed though no picture";
        QFile::remove(folder.filePath("out.png"));
    }
}

// The portal's answer names a file: only the picture made for this request is read and
// removed. Anything else is no picture, left as it was, and is never waited on.
TEST_F(PortalScreenSourceTest, OnlyThePictureMadeForTheRequestIsReadAndRemoved)
{
    QImage picture(64, 40, QImage::Format_RGB32);
    picture.fill(qRgb(40, 50, 60));
    const QDir dir(folder.path());
    const QString older = dir.filePath("older.png");
    ASSERT_TRUE(picture.save(older, "PNG"));
    QFile olderFile(older);
    ASSERT_TRUE(olderFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(olderFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                      QFileDevice::FileModificationTime));
    olderFile.close();

    struct Case {
        const char* name;
        std::function<QString()> make;
    };
    const Case cases[] = {
        {"a document of the user's",
         [&] {
             QFile document(dir.filePath("thesis.odt"));
             EXPECT_TRUE(document.open(QIODevice::WriteOnly));
             document.write("PK\3\4 chapter one");
             return document.fileName();
         }},
        {"a FIFO, which no one writes",
         [&] {
             const QString path = dir.filePath("fifo.png");
             EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
             return path;
         }},
        {"a symbolic link to a picture made for the request",
         [&] {
             EXPECT_TRUE(picture.save(dir.filePath("made.png"), "PNG"));
             EXPECT_TRUE(QFile::link(dir.filePath("made.png"), dir.filePath("link.png")));
             return dir.filePath("link.png");
         }},
        {"a picture of the user's made an hour before", [&] { return older; }},
        {"a picture with a second name",
         [&] {
             EXPECT_TRUE(picture.save(dir.filePath("kept.png"), "PNG"));
             EXPECT_EQ(::link(QFile::encodeName(dir.filePath("kept.png")).constData(),
                              QFile::encodeName(dir.filePath("second.png")).constData()),
                       0);
             return dir.filePath("second.png");
         }},
    };
    portal.answer = Answer::NamesAFile;
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.pictureFile = c.make();
        QFileInfo before(portal.pictureFile);
        const auto entries = [&] {
            return dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                .join(' ')
                .toStdString();
        };
        const std::string files = entries();
        ask();
        const std::string failure = outcome();
        EXPECT_NE(failure.find("the picture the desktop made could not be read"), std::string::npos)
            << failure;
        EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)) << "the target was written";
        EXPECT_EQ(entries(), files) << "a file was removed";
        before.refresh();
        EXPECT_EQ(QFileInfo(portal.pictureFile).size(), before.size());
    }
}

// A file whose reading hangs ends the request with the time limit; the picture that comes
// after that is dropped, whether or not the request is still kept.
TEST_F(PortalScreenSourceTest, AFileThatHangsEndsTheRequestAndItsLatePictureIsDropped)
{
    struct Case {
        const char* name;
        bool dropped;
    };
    const Case cases[] = {
        {"the request kept", false},
        {"the request dropped before the picture comes", true},
    };
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HangingReader hanging;
        reader = hanging.reader();
        fileLimit = 100ms;
        answers = 0;
        ask();
        const std::string failure = outcome();
        // The thread may start only after the limit on a busy machine.
        EXPECT_TRUE(QTest::qWaitFor([&] { return hanging.reading(); }, 20'000));
        EXPECT_NE(failure.find("the desktop's picture did not come in time"), std::string::npos)
            << failure;
        if (c.dropped)
            capture.reset();
        hanging.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return hanging.pictureGone(); }, 20'000))
            << "the late picture never came";
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)) << "the late picture was placed";
    }
}

// Five 4K monitors or one large one: more than Qt reads of a picture unless told otherwise.
TEST_F(PortalScreenSourceTest, APictureOfALargeDesktopLoads)
{
    portal.picture = QImage(6000, 6000, QImage::Format_RGB32);
    portal.picture.fill(qRgb(40, 50, 60));
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    const Monitor large = testMonitor({0, 0, 6000, 6000});
    target = QImage(large.deviceSize(), QImage::Format_RGB32);
    done.reset();
    capture = PortalScreenSource().capture(
        large, 0, [this]() -> QImage& { return target; },
        [this](const CaptureResult& result) { done = result; });
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(target.pixel(5999, 5999), qRgb(40, 50, 60));
    EXPECT_FALSE(QFile::exists(portal.pictureFile)) << "the portal's file was left behind";
}

// GNOME asks the user first, and the portal gives up on the question long before the user
// may: no failure shows while the question is open, behind it; once it goes, one does.
TEST_F(PortalScreenSourceTest, AnUnansweredRequestFailsOnlyOnceTheDesktopsQuestionIsGone)
{
    portal.answer = Answer::QuestionOpen;
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    ASSERT_NO_FATAL_FAILURE(offer("org.gnome.Shell.Portal", &portal.question, "/question"));
    ask();
    // Six times the answer's limit, with the question looked at every 50 ms meanwhile.
    QTest::qWait(1800);
    EXPECT_FALSE(done) << "failed while the question was still open: "
                       << done->failure.toStdString();

    QDBusConnection::connectToBus(busAddress, "portal").unregisterObject(portal.requestPath);
    EXPECT_NE(outcome().find("did not answer. The next try asks again."), std::string::npos);
}

TEST_F(PortalScreenSourceTest, DroppingTheRequestWithdrawsItAndItNeverAnswers)
{
    portal.answer = Answer::Never;
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    ask();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.requestPath.isEmpty(); }, 20'000));
    capture.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return portal.request.closed; }, 20'000))
        << "the portal's request was not closed";
    QTest::qWait(600);
    EXPECT_FALSE(done) << "a withdrawn request answered";
}

// KDE: KWin's own interface gives the picture without the pointer that KDE's portal always
// has KWin draw; a program KWin does not trust, or a KWin without it, gets the portal's.
TEST_F(PortalScreenSourceTest, KWinGivesTheMonitorsPartWithoutThePointer)
{
    kwin.picture = QImage(64, 40, QImage::Format_ARGB32_Premultiplied);
    kwin.picture.fill(qRgba(10, 200, 30, 255));
    kwin.picture.setPixel(32, 0, qRgba(1, 2, 3, 255));
    ASSERT_NO_FATAL_FAILURE(offer("org.kde.KWin", &kwin, "/org/kde/KWin/ScreenShot2"));
    KWinScreenSource source(std::make_unique<PortalScreenSource>());
    askThrough(source);
    EXPECT_FALSE(done) << "the answer comes on the event loop, not before";
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(target.format(), QImage::Format_RGB32);
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3)) << "not the right monitor's part";
    EXPECT_EQ(target.pixel(31, 39), qRgb(10, 200, 30));
    EXPECT_EQ(kwin.options.value("include-cursor"), QVariant(false));
    EXPECT_FALSE(source.fallenBack());

    // A monitor that is the whole picture shares KWin's bytes, which outlive the request.
    QImage whole(64, 40, QImage::Format_RGB32);
    std::optional<CaptureResult> wholeDone;
    PendingCaptureHandle wholeRequest = source.capture(
        testMonitor({0, 0, 64, 40}), 0, [&]() -> QImage& { return whole; },
        [&](const CaptureResult& result) { wholeDone = result; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return wholeDone.has_value(); }, 20'000));
    EXPECT_TRUE(wholeDone->taken);
    wholeRequest.reset();
    EXPECT_EQ(whole.pixel(32, 0), qRgb(1, 2, 3));
    EXPECT_EQ(whole.pixel(63, 39), qRgb(10, 200, 30));

    // Another 32-bit format keeps its colours.
    kwin.picture = kwin.picture.convertToFormat(QImage::Format_RGBA8888);
    askThrough(source);
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(31, 39), qRgb(10, 200, 30));

    // KWin's word on the pixels is checked before it is believed.
    kwin.serves = FakeKWin::Serves::HalfThePixels;
    askThrough(source);
    EXPECT_NE(outcome().find("could not be read"), std::string::npos);
    kwin.serves = FakeKWin::Serves::Picture;
    for (const int format : {9999, -5, int(QImage::Format_RGB16)}) {
        kwin.format = format;
        askThrough(source);
        EXPECT_NE(outcome().find("could not be read"), std::string::npos) << "format " << format;
    }
}

// A KWin that writes without end before it answers: the program waits for the answer to
// read, then reads the picture the answer describes and not a byte more.
TEST_F(PortalScreenSourceTest, KWinsPipeIsReadOnlyAfterItsAnswerAndOnlyThePicture)
{
    kwin.picture = QImage(64, 40, QImage::Format_RGB32);
    kwin.picture.fill(qRgb(10, 200, 30));
    kwin.picture.setPixel(32, 0, qRgb(1, 2, 3));
    kwin.serves = FakeKWin::Serves::Flood;
    ASSERT_NO_FATAL_FAILURE(offer("org.kde.KWin", &kwin, "/org/kde/KWin/ScreenShot2"));
    KWinScreenSource source(std::make_unique<PortalScreenSource>());
    askThrough(source);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kwin.pipeFull; }, 20'000));
    const qint64 beforeTheAnswer = kwin.flooded;
    // A reader of the pipe would have made room for more by now.
    for (int pass = 0; pass < 50; ++pass)
        QCoreApplication::processEvents();
    EXPECT_EQ(kwin.flooded, beforeTheAnswer) << "the pipe was read before KWin answered";
    EXPECT_FALSE(done);

    kwin.answerNow();
    EXPECT_EQ(outcome(), "");
    EXPECT_EQ(target.pixel(0, 0), qRgb(1, 2, 3));
    EXPECT_EQ(target.pixel(31, 39), qRgb(10, 200, 30));
    EXPECT_EQ(kwin.flooded - kwin.unread(), kwin.picture.sizeInBytes())
        << "not just the picture was read";
    EXPECT_TRUE(QTest::qWaitFor([&] { return kwin.readerGone; }, 20'000))
        << "the pipe was left open";
}

// KWin does not answer, or what it says it sends is more than comes, or more than the memory
// holds: the request ends all the same, with a message.
TEST_F(PortalScreenSourceTest, AKWinPictureThatCannotComeEndsTheRequest)
{
    struct Case {
        const char* name;
        FakeKWin::Serves serves;
        QSize size;
        bool memoryRunsOut;
        const char* says;
    };
    const Case cases[] = {
        {"no answer",
         FakeKWin::Serves::Never,
         {64, 40},
         false,
         "Cannot take a picture of the screen: the desktop's screenshot service did not answer"},
        {"the answer, then no pixels",
         FakeKWin::Serves::NoPixels,
         {64, 40},
         false,
         "Cannot take a picture of the screen: the desktop's picture did not come in time"},
        {"2 GiB of pixels, more than the memory holds",
         FakeKWin::Serves::NoPixels,
         {16384, 32768},
         true,
         "Out of memory"},
    };
    kwin.picture = QImage(64, 40, QImage::Format_ARGB32);
    ASSERT_NO_FATAL_FAILURE(offer("org.kde.KWin", &kwin, "/org/kde/KWin/ScreenShot2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kwin.serves = c.serves;
        kwin.size = c.size;
        FailingMemory memory;
        memory.fail = c.memoryRunsOut;
        KWinScreenSource::Limits limits;
        limits.answer = 200ms;
        limits.pixels = 200ms;
        KWinScreenSource source(std::make_unique<PortalScreenSource>(), limits, &memory);
        askThrough(source);
        const std::string failure = outcome();
        EXPECT_EQ(failure.rfind(c.says, 0), 0u) << failure;
        EXPECT_EQ(target.pixel(0, 0), qRgb(255, 255, 255)) << "the target was written";
        EXPECT_FALSE(source.fallenBack());
        capture.reset();
    }
}

TEST_F(PortalScreenSourceTest, WithoutKWinsTrustThePortalServesFromThenOn)
{
    portal.picture = QImage(64, 40, QImage::Format_RGB32);
    portal.picture.fill(qRgb(40, 50, 60));
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    for (const bool kwinThere : {false, true}) {
        SCOPED_TRACE(kwinThere ? "KWin refuses the program" : "no KWin on the bus");
        if (kwinThere) {
            kwin.serves = FakeKWin::Serves::NotTheProgram;
            ASSERT_NO_FATAL_FAILURE(offer("org.kde.KWin", &kwin, "/org/kde/KWin/ScreenShot2"));
        }
        KWinScreenSource source(std::make_unique<PortalScreenSource>());
        askThrough(source);
        EXPECT_EQ(outcome(), "");
        EXPECT_EQ(target.pixel(0, 0), qRgb(40, 50, 60));
        EXPECT_TRUE(source.fallenBack());
        const int asked = kwin.calls;
        askThrough(source);
        EXPECT_EQ(outcome(), "");
        EXPECT_EQ(kwin.calls, asked) << "KWin was asked again";
    }
}

#include "PortalScreenSourceTest.moc"
