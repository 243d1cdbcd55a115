#include "PortalScreenshot.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

struct Answer {
    uint code = 0;
    QString uri;
};

[[noreturn]] void fail(const QString& why)
{
    throw std::runtime_error(
        QStringLiteral("Cannot take a picture of the screen: %1").arg(why).toStdString());
}

// Takes the portal's answer on a thread of its own. The asking thread is blocked, as the
// overlay's creation blocks the program, and must not run its event loop: the toolbar's timer
// would tick in the middle of that creation.
class ResponseCatcher : public QObject {
    Q_OBJECT
public:
    std::optional<Answer> waitFor(std::chrono::milliseconds time)
    {
        std::unique_lock lock(m_mutex);
        m_answered.wait_for(lock, time, [this] { return m_answer.has_value(); });
        return m_answer;
    }

public slots:
    void onResponse(uint code, const QVariantMap& results)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_answer = Answer{code, results.value(QStringLiteral("uri")).toString()};
        }
        m_answered.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::optional<Answer> m_answer;
};

// The catcher's thread, with the subscriptions to the request objects' Response signal.
class Responses {
public:
    explicit Responses(QDBusConnection bus) : m_bus(std::move(bus)), m_catcher(new ResponseCatcher)
    {
        m_catcher->moveToThread(&m_thread);
        // Destroyed in its own thread as that thread ends.
        QObject::connect(&m_thread, &QThread::finished, m_catcher, &QObject::deleteLater);
        m_thread.start();
    }
    ~Responses()
    {
        for (const QString& path : std::as_const(m_paths))
            m_bus.disconnect(kService, path, kRequest, QStringLiteral("Response"), m_catcher,
                             SLOT(onResponse(uint, QVariantMap)));
        m_thread.quit();
        m_thread.wait();
    }
    Responses(const Responses&) = delete;
    Responses& operator=(const Responses&) = delete;

    // Qt D-Bus connects signals by signature only through the string form.
    void listen(const QString& path)
    {
        if (m_bus.connect(kService, path, kRequest, QStringLiteral("Response"), m_catcher,
                          SLOT(onResponse(uint, QVariantMap))))
            m_paths << path;
    }
    std::optional<Answer> waitFor(std::chrono::milliseconds time)
    {
        return m_catcher->waitFor(time);
    }

private:
    QDBusConnection m_bus;
    QThread m_thread;
    ResponseCatcher* m_catcher;
    QStringList m_paths;
};

// The portal names the request object after our bus name and the token we choose, so the
// answer can be listened for before it is asked.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

void failOnError(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return;
    switch (QDBusError(reply).type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        fail(QStringLiteral("this desktop has no screenshot service (the Screenshot portal of "
                            "xdg-desktop-portal)"));
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        fail(QStringLiteral("the desktop's screenshot service did not answer in time"));
    default:
        fail(QStringLiteral("the desktop's screenshot service refused (%1)")
                 .arg(reply.errorMessage()));
    }
}

// Screenshots are opaque: a picture with an alpha channel is taken as it is, without a copy.
QImage opaque(QImage image)
{
    if (image.format() == QImage::Format_ARGB32 ||
        image.format() == QImage::Format_ARGB32_Premultiplied)
        image.reinterpretAsFormat(QImage::Format_RGB32);
    else if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    return image;
}

QImage readAndRemove(const QString& uri)
{
    const QUrl url(uri);
    if (!url.isLocalFile())
        fail(QStringLiteral("the desktop's screenshot service gave no file"));
    const QString path = url.toLocalFile();
    QImage image = QImageReader(path).read();
    // The picture was made for us alone: nothing of it is left behind.
    QFile::remove(path);
    if (image.isNull())
        fail(QStringLiteral("the picture the desktop made could not be read"));
    return opaque(std::move(image));
}

} // namespace

namespace PortalScreenshot {

QImage take(WId requester, std::chrono::milliseconds timeLimit)
{
    // A connection of our own: Qt holds back everything that arrives on its shared session
    // bus connection until the event loop first runs, and an answer held back there would
    // never come while the overlay's creation blocks the program.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                        QStringLiteral("quillora-screenshot"));
    if (!bus.isConnected())
        fail(QStringLiteral("there is no desktop session bus to ask for it"));
    static int requests = 0;
    const QString token = QStringLiteral("quillora%1").arg(++requests);
    const QString path = requestPath(bus, token);

    Responses responses(bus);
    responses.listen(path);
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
    call << QStringLiteral("x11:%1").arg(QString::number(requester, 16))
         << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("interactive"), false}};
    const auto start = std::chrono::steady_clock::now();
    const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeLimit.count()));
    failOnError(reply);
    // A portal older than handle_token names the request object itself.
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != path)
        responses.listen(handle);

    const auto left = timeLimit - std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start);
    const std::optional<Answer> answer = responses.waitFor(std::max(left, decltype(left)(0)));
    if (!answer)
        fail(QStringLiteral("the desktop's screenshot service did not answer within %1 seconds")
                 .arg(timeLimit.count() / 1000.0));
    if (answer->code == 1)
        fail(QStringLiteral("the desktop did not allow it"));
    if (answer->code != 0)
        fail(QStringLiteral("the desktop's screenshot service failed"));
    return readAndRemove(answer->uri);
}

} // namespace PortalScreenshot

#include "PortalScreenshot.moc"
