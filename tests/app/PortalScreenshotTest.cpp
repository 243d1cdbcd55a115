// The screenshot portal's client against a stand-in portal on a private session bus.

#include "PortalScreenshot.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the stand-in does with a request.
enum class Answer { Picture, NotAPicture, Declined, Failed, Never };

// The portal as xdg-desktop-portal is to a client: a request object named after the caller
// and its token, and the answer as that object's Response signal. It answers before the call
// returns, the harshest order for a client that subscribes late.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
public:
    // Set these three only while no request is being answered: the slot reads them in the portal's
    // thread without taking the mutex.
    Answer answer = Answer::Picture;
    QString folder;
    QImage picture;

    // Guards the three fields below, which the slot fills in the portal's thread and a test reads
    // from its own.
    std::mutex mutex;
    QString parentWindow;
    QVariantMap options;
    QString pictureFile;

public slots:
    QDBusObjectPath Screenshot(const QString& parent, const QVariantMap& requestOptions)
    {
        // A caller's unique bus name such as ":1.42" loses its colon and has its dots replaced,
        // giving "1_42". With the token "t" the request path then ends in "/request/1_42/t", which
        // a client can work out before it calls.
        QString sender = message().service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, requestOptions.value("handle_token").toString());
        // The name is fixed, so requests in one test share a file. It is recorded below even for
        // the answers that write nothing.
        QString file = folder + QStringLiteral("/out.png");
        {
            const std::lock_guard lock(mutex);
            parentWindow = parent;
            options = requestOptions;
            pictureFile = file;
        }
        // Stays 0 for both answers that write a file; the refusals set 1 or 2.
        uint code = 0;
        switch (answer) {
        case Answer::Picture:
            picture.save(file, "PNG");
            break;
        case Answer::NotAPicture: {
            QFile f(file);
            if (f.open(QIODevice::WriteOnly))
                f.write("not a picture");
            break;
        }
        case Answer::Declined:
            code = 1;
            break;
        case Answer::Failed:
            code = 2;
            break;
        case Answer::Never:
            // The call itself succeeds, but no Response follows, so only the client's time limit
            // can end its wait.
            return QDBusObjectPath(path);
        }
        QDBusMessage response = QDBusMessage::createSignal(
            path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        // The code must stay a uint: the signal's signature is "ua{sv}", and an int would change
        // it. The uri is sent with codes 1 and 2 as well, although no file was written for them.
        response << code
                 << QVariantMap{{QStringLiteral("uri"), QUrl::fromLocalFile(file).toString()}};
        connection().send(response);
        return QDBusObjectPath(path);
    }
};

// Filled by the environment's SetUp() and read by the fixture for its own connection to the same
// bus.
QString busAddress;

// A session bus of our own that can start no service, so that no real portal answers.
// Registered before main() runs, so its folder and process are made only in SetUp(), once
// the application object exists.
class PrivateBus : public ::testing::Environment {
public:
    // A fatal failure in an environment's SetUp() makes gtest skip the tests.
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
        // A started process may not be listening yet, so this polls for the socket: 500 turns of
        // 10 ms, about 5 seconds at most.
        for (int i = 0; i < 500 && !QFile::exists(socket); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(QFile::exists(socket)) << "the bus did not come up";
        // Before the client's first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
    }
    void TearDown() override
    {
        // Null when SetUp() stopped at the folder check. The daemon has to end before the folder
        // goes, since its socket lies in there.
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

// The variable exists for its initializer, which registers the environment. gtest owns the object
// and deletes it, so nothing here may.
[[maybe_unused]] ::testing::Environment* const privateBus =
    ::testing::AddGlobalTestEnvironment(new PrivateBus);

class PortalScreenshotTest : public ::testing::Test {
protected:
    // Puts the stand-in on the bus, in a thread of its own: the client blocks ours.
    void offerPortal()
    {
        portal.folder = folder.path();
        // Calls from the bus run in the thread the object belongs to. Left in the test's thread,
        // the slot would wait for the very thread that is blocked in the client. The folder is set
        // first, before the other thread can read it.
        portal.moveToThread(&thread);
        thread.start();
        // A named connection, separate from the client's. TearDown() asks for the same name and
        // gets this connection back.
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, "portal");
        ASSERT_TRUE(connection.registerService("org.freedesktop.portal.Desktop"));
        ASSERT_TRUE(connection.registerObject("/org/freedesktop/portal/desktop", &portal,
                                              QDBusConnection::ExportAllSlots));
    }
    void TearDown() override
    {
        // In a test that never offered the portal this opens a connection just to close it, and
        // quit() and wait() return at once. Otherwise the portal leaves the bus first, and waiting
        // for the thread ensures that no slot is running when the fixture destroys the portal.
        QDBusConnection connection = QDBusConnection::connectToBus(busAddress, "portal");
        connection.unregisterObject("/org/freedesktop/portal/desktop");
        connection.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("portal");
        thread.quit();
        thread.wait();
    }
    // The failure's message, or "" when there was none.
    std::string failureOf(std::chrono::milliseconds limit = 5s)
    {
        // The picture goes to `taken`, which keeps its earlier value when take() throws. The
        // window number 0x1e00003 is what the first test expects back as "x11:1e00003", in hex
        // without a prefix.
        try {
            taken = PortalScreenshot::take(0x1e00003, limit);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    QTemporaryDir folder;
    FakePortal portal;
    QThread thread;
    QImage taken;
};

} // namespace

TEST_F(PortalScreenshotTest, TakesThePictureAsksWithoutInteractionAndLeavesNoFile)
{
    // The source has an alpha channel, so the RGB32 check below does not pass merely because the
    // format was handed through. The picture must be complete before offerPortal() starts the
    // other thread.
    portal.picture = QImage(64, 40, QImage::Format_ARGB32);
    portal.picture.fill(qRgba(10, 200, 30, 255));
    ASSERT_NO_FATAL_FAILURE(offerPortal());
    EXPECT_EQ(failureOf(), "");
    EXPECT_EQ(taken.format(), QImage::Format_RGB32) << "screen pictures are opaque";
    EXPECT_EQ(taken.size(), QSize(64, 40));
    EXPECT_EQ(taken.pixel(5, 5), qRgb(10, 200, 30));

    const std::lock_guard lock(portal.mutex);
    EXPECT_EQ(portal.parentWindow, "x11:1e00003");
    // Compared as a variant, because toBool() would give false for a missing option too.
    EXPECT_EQ(portal.options.value("interactive"), QVariant(false));
    EXPECT_FALSE(QFile::exists(portal.pictureFile)) << "the portal's file was left behind";
}

TEST_F(PortalScreenshotTest, SaysWhyThereIsNoPicture)
{
    struct Case {
        const char* name;
        bool offered;
        Answer answer;
        const char* says;
    };
    // The row without a portal must come first: once offered, the portal stays on the bus until
    // TearDown(). That row's answer is never used.
    const Case cases[] = {
        {"no portal on the bus", false, Answer::Picture, "no screenshot service"},
        {"the user declines", true, Answer::Declined, "did not allow"},
        {"the portal fails", true, Answer::Failed, "service failed"},
        {"no answer in time", true, Answer::Never, "did not answer within 0.3 seconds"},
        {"a file that is no picture", true, Answer::NotAPicture, "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.answer = c.answer;
        // A running thread means an earlier row has already offered the portal; registering it
        // again would fail.
        if (c.offered && !thread.isRunning()) {
            ASSERT_NO_FATAL_FAILURE(offerPortal());
        }
        // The limit of 300 ms is what the fourth row expects to read as "0.3 seconds". It holds
        // for the other rows too, so their answers have to arrive within it.
        const std::string failure = failureOf(300ms);
        EXPECT_NE(failure.find("Cannot take a picture of the screen: "), std::string::npos)
            << failure;
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
        // This matters most in the last row, where the portal did write out.png: the client has to
        // remove the file even when it cannot read it as a picture.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList())
            << "the portal's file was left behind";
    }
}

#include "PortalScreenshotTest.moc"
