#include "PortalScreenSource.h"

#include "PortalFile.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

#include <ctime>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");
// GNOME Shell asks its question through this name, with an object at the request's path for
// as long as the question is open.
const QString kShellQuestions = QStringLiteral("org.gnome.Shell.Portal");
const QString kQuestionInterface = QStringLiteral("org.freedesktop.impl.portal.Request");

QString callFailure(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
        return captureFailure(
            QStringLiteral("this desktop has no screenshot service (the Screenshot "
                           "portal of xdg-desktop-portal)"));
    case QDBusError::NoReply:
    case QDBusError::Timeout:
    case QDBusError::TimedOut:
        return captureUnanswered();
    default:
        return captureFailure(
            QStringLiteral("the desktop's screenshot service refused (%1)").arg(error.message()));
    }
}

// The portal names the request object after our bus name and the token we choose, so the
// answer can be listened for before it is asked.
QString requestPath(const QDBusConnection& bus, const QString& token)
{
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Whether the permission store holds a "no" to screenshots for programs outside a sandbox,
// as its Lookup answered.
bool storedRefusal(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const auto argument = reply.arguments().constFirst().value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String("a{sas}"))
        return false;
    QMap<QString, QStringList> permissions;
    argument >> permissions;
    return permissions.value(QString()).contains(QLatin1String("no"));
}

class PortalRequest : public PendingCapture {
    Q_OBJECT
public:
    PortalRequest(const PortalScreenSource::Limits& limits, PortalScreenSource::FileReader reader,
                  WId requester, const QRect& area, qint64 pictureLimit,
                  ScreenSource::Target target, CaptureDone done)
        : m_limits(limits), m_reader(std::move(reader)), m_requester(requester), m_area(area),
          m_pictureLimit(pictureLimit), m_target(std::move(target)), m_done(std::move(done)),
          m_bus(QDBusConnection::sessionBus())
    {
        m_since.start();
        // Asked from the event loop: the caller hears of every outcome there.
        QTimer::singleShot(0, this, &PortalRequest::ask);
    }
    ~PortalRequest() override
    {
        stopListening();
        // Withdrawn before the answer: the desktop may drop its question.
        if (!m_finished && !m_handle.isEmpty())
            m_bus.send(QDBusMessage::createMethodCall(kService, m_handle, kRequest,
                                                      QStringLiteral("Close")));
    }

private slots:
    void onResponse(uint code, const QVariantMap& results)
    {
        if (m_finished)
            return;
        stopListening();
        m_answerTimer.stop();
        switch (code) {
        case 0:
            takePicture(results.value(QStringLiteral("uri")).toString());
            return;
        case 1:
            finish(captureFailure(refusalOrMissingFolder()));
            return;
        default:
            askWhetherRefusalIsStored();
            return;
        }
    }

private:
    void ask()
    {
        if (!m_bus.isConnected()) {
            finish(captureFailure(QStringLiteral("there is no desktop session bus to ask for it")));
            return;
        }
        static int requests = 0;
        const QString token = QStringLiteral("quillora%1").arg(++requests);
        m_handle = requestPath(m_bus, token);
        listen(m_handle);
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("Screenshot"));
        call << QStringLiteral("x11:%1").arg(QString::number(m_requester, 16))
             << QVariantMap{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("interactive"), false}};
        ::clock_gettime(CLOCK_REALTIME, &m_asked);
        auto* watcher = new QDBusPendingCallWatcher(
            m_bus.asyncCall(call, static_cast<int>(m_limits.answer.count())), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                finish(callFailure(reply.error()));
                return;
            }
            // A portal older than handle_token names the request object itself.
            const QString handle = reply.value().path();
            if (!handle.isEmpty() && handle != m_handle && !m_finished) {
                m_handle = handle;
                listen(handle);
            }
        });
        m_answerTimer.setSingleShot(true);
        connect(&m_answerTimer, &QTimer::timeout, this, &PortalRequest::checkQuestion);
        m_answerTimer.start(m_limits.answer);
    }

    // Qt D-Bus connects signals by signature only through the string form.
    void listen(const QString& path)
    {
        if (m_bus.connect(kService, path, kRequest, kResponse, this,
                          SLOT(onResponse(uint, QVariantMap))))
            m_listening << path;
    }
    void stopListening()
    {
        for (const QString& path : std::as_const(m_listening))
            m_bus.disconnect(kService, path, kRequest, kResponse, this,
                             SLOT(onResponse(uint, QVariantMap)));
        m_listening.clear();
    }

    // No answer in time. The desktop's question may still be open, and its answer may still
    // come (or, once the portal has given up on it, nothing will); the failure is shown only
    // once the question is gone, where the user can see it.
    void checkQuestion()
    {
        if (m_finished)
            return;
        if (m_since.elapsed() >= m_limits.question.count()) {
            finishUnanswered();
            return;
        }
        const QDBusMessage call = QDBusMessage::createMethodCall(
            kShellQuestions, m_handle, QStringLiteral("org.freedesktop.DBus.Introspectable"),
            QStringLiteral("Introspect"));
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5'000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            const QDBusPendingReply<QString> reply = *watcher;
            if (!reply.isError() && reply.value().contains(kQuestionInterface))
                m_answerTimer.start(m_limits.questionCheck);
            else
                finishUnanswered();
        });
    }
    void finishUnanswered() { finish(captureUnanswered()); }

    // A desktop may answer 1 both for a refusal and for a picture it had nowhere to write.
    static QString refusalOrMissingFolder()
    {
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        if (!pictures.isEmpty() && !QDir(pictures).exists())
            return QStringLiteral("the desktop's screenshot service had nowhere to put the "
                                  "picture: it needs the folder %1, which does not exist")
                .arg(QDir::toNativeSeparators(pictures));
        return QStringLiteral("the desktop did not allow it");
    }

    // 2 is the answer to a refusal given now or stored from before (GNOME), as well as to
    // any other failure; only the permission store tells them apart.
    void askWhetherRefusalIsStored()
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
            QStringLiteral("/org/freedesktop/impl/portal/PermissionStore"),
            QStringLiteral("org.freedesktop.impl.portal.PermissionStore"),
            QStringLiteral("Lookup"));
        call << QStringLiteral("screenshot") << QStringLiteral("screenshot");
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 5'000), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
            watcher->deleteLater();
            if (storedRefusal(watcher->reply()))
                finish(captureFailure(QStringLiteral(
                    "the desktop did not allow it. It keeps that answer for later requests; "
                    "it can be changed in the desktop's privacy settings")));
            else
                finish(captureFailure(QStringLiteral("the desktop's screenshot service failed")));
        });
    }

    void takePicture(const QString& uri)
    {
        const QUrl url(uri);
        if (!url.isLocalFile()) {
            finish(captureFailure(QStringLiteral("the desktop's screenshot service gave no file")));
            return;
        }
        // Read on a thread of its own: a file on a filesystem that hangs would stop the event
        // loop, and with it the time limit. The thread outlives a request that gave up on it
        // and then delivers to no one.
        m_reading = std::make_shared<PortalRequest*>(this);
        std::weak_ptr<PortalRequest*> reader = m_reading;
        try {
            std::thread([reader, read = m_reader, path = url.toLocalFile(), asked = m_asked,
                         limit = m_pictureLimit] {
                try {
                    PortalFile::Taken taken = read(path, asked, limit);
                    QMetaObject::invokeMethod(
                        QCoreApplication::instance(),
                        [reader, taken = std::move(taken)] {
                            if (const std::shared_ptr<PortalRequest*> request = reader.lock())
                                (*request)->pictureRead(taken);
                        },
                        Qt::QueuedConnection);
                } catch (const std::bad_alloc&) {
                    // Nothing delivered: the time limit ends the request.
                }
            }).detach();
        } catch (const std::bad_alloc&) {
            pictureRead({PortalFile::Outcome::OutOfMemory, {}});
            return;
        } catch (const std::system_error&) {
            pictureRead({});
            return;
        }
        m_fileTimer.setSingleShot(true);
        connect(&m_fileTimer, &QTimer::timeout, this, [this] { finish(captureTooLate()); });
        m_fileTimer.start(m_limits.file);
    }

    void pictureRead(const PortalFile::Taken& taken)
    {
        if (m_finished)
            return;
        switch (taken.outcome) {
        case PortalFile::Outcome::OutOfMemory:
            finish(captureOutOfMemory());
            return;
        case PortalFile::Outcome::Unreadable:
            finish(
                captureFailure(QStringLiteral("the picture the desktop made could not be read")));
            return;
        case PortalFile::Outcome::Picture:
            break;
        }
        const QImage desktop = opaquePicture(taken.picture);
        if (desktop.isNull()) {
            // Qt's conversions give no other reason for a null copy.
            finish(captureOutOfMemory());
            return;
        }
        if (!placePicture(desktop, m_area, m_target())) {
            finish(captureFailure(QStringLiteral("the picture the desktop made does not show this "
                                                 "monitor")));
            return;
        }
        finish({});
    }

    void finish(const QString& why)
    {
        if (m_finished)
            return;
        m_finished = true;
        stopListening();
        m_answerTimer.stop();
        m_fileTimer.stop();
        m_reading.reset();
        // The caller may drop this request from its callback.
        const CaptureDone done = std::move(m_done);
        done({why.isEmpty(), why});
    }

    PortalScreenSource::Limits m_limits;
    PortalScreenSource::FileReader m_reader;
    WId m_requester;
    QRect m_area;
    qint64 m_pictureLimit;
    ScreenSource::Target m_target;
    CaptureDone m_done;
    QDBusConnection m_bus;
    QString m_handle;
    QStringList m_listening;
    QTimer m_answerTimer;
    QTimer m_fileTimer;
    QElapsedTimer m_since;
    timespec m_asked{};
    // What the reading thread delivers to, for as long as this request waits for it.
    std::shared_ptr<PortalRequest*> m_reading;
    bool m_finished = false;
};

} // namespace

PendingCaptureHandle PortalScreenSource::capture(const Monitor& monitor, WId requester,
                                                 Target target, CaptureDone done)
{
    // The portal's picture is of the whole desktop.
    QRect desktop = monitor.deviceGeometry;
    for (const Monitor& each : monitors())
        desktop |= each.deviceGeometry;
    return std::make_unique<PortalRequest>(m_limits, m_reader, requester, monitor.deviceGeometry,
                                           PortalFile::limitFor(desktop.size()), std::move(target),
                                           std::move(done));
}

#include "PortalScreenSource.moc"
