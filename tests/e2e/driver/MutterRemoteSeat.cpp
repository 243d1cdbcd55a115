/*
 * Plays touches and pointer events into GNOME Shell through blocking D-Bus calls. start() makes a
 * remote desktop session, ties a screen cast to it by its id, records a monitor and only then
 * starts the session. It leaves behind two object paths: m_session, which send() addresses, and
 * m_stream, which gives positions their frame of reference. The input methods need both, so
 * start() must have succeeded first. They return the raw reply, for the caller to test with
 * failed().
 */
#include "MutterRemoteSeat.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

// Each name serves as both service and interface, and with ".Session" added as the interface of
// the session objects.
const QString kRemoteDesktop = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString kScreenCast = QStringLiteral("org.gnome.Mutter.ScreenCast");

// A reply without an object path as its first argument gives an empty string, not an error.
QString pathOf(const QDBusMessage& reply)
{
    return reply.arguments().value(0).value<QDBusObjectPath>().path();
}

} // namespace

// sessionBus() is one connection shared by the whole process, so every call comes from the
// connection that made the session. A call that times out returns an error message too, so
// failed() covers it.
QDBusMessage MutterRemoteSeat::call(const QString& service, const QString& path,
                                    const QString& interface, const QString& method,
                                    const QVariantList& arguments)
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // The shell answers slowly while it animates or draws a dialog on a loaded machine.
    return QDBusConnection::sessionBus().call(message, QDBus::Block, 60'000);
}

QString MutterRemoteSeat::start()
{
    const QDBusMessage created =
        call(kRemoteDesktop, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"), kRemoteDesktop,
             QStringLiteral("CreateSession"));
    if (failed(created))
        return QStringLiteral("no remote desktop session: ") + created.errorMessage();
    m_session = pathOf(created);
    const QDBusMessage id =
        call(kRemoteDesktop, m_session, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"),
             {kRemoteDesktop + QStringLiteral(".Session"), QStringLiteral("SessionId")});
    if (failed(id))
        return QStringLiteral("no session id: ") + id.errorMessage();
    QVariantMap castOptions;
    // Get wraps the property in a D-Bus variant. It is unwrapped here because the map wraps its
    // values again when sent, and mutter would otherwise find a variant inside a variant.
    castOptions.insert(QStringLiteral("remote-desktop-session-id"),
                       id.arguments().value(0).value<QDBusVariant>().variant());
    const QDBusMessage cast = call(kScreenCast, QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                                   kScreenCast, QStringLiteral("CreateSession"), {castOptions});
    if (failed(cast))
        return QStringLiteral("no screen cast session: ") + cast.errorMessage();
    // No connector: the primary monitor.
    const QDBusMessage stream =
        call(kScreenCast, pathOf(cast), kScreenCast + QStringLiteral(".Session"),
             QStringLiteral("RecordMonitor"), {QString(), QVariantMap()});
    if (failed(stream))
        return QStringLiteral("no stream: ") + stream.errorMessage();
    // Kept as a plain string, so it goes out as a D-Bus string and not as an object path.
    m_stream = pathOf(stream);
    // The stream is recorded before this, and only the remote desktop session is told to start.
    const QDBusMessage started = send(QStringLiteral("Start"));
    if (failed(started))
        return QStringLiteral("not started: ") + started.errorMessage();
    return {};
}

QDBusMessage MutterRemoteSeat::send(const QString& method, const QVariantList& arguments)
{
    return call(kRemoteDesktop, m_session, kRemoteDesktop + QStringLiteral(".Session"), method,
                arguments);
}

QDBusMessage MutterRemoteSeat::touchDown(unsigned slot, double x, double y)
{
    // The C++ types set the D-Bus signature, here "sudd": a signed slot would go out as "i" and no
    // longer match.
    return send(QStringLiteral("NotifyTouchDown"), {m_stream, slot, x, y});
}

QDBusMessage MutterRemoteSeat::touchMotion(unsigned slot, double x, double y)
{
    return send(QStringLiteral("NotifyTouchMotion"), {m_stream, slot, x, y});
}

QDBusMessage MutterRemoteSeat::touchUp(unsigned slot)
{
    // Lifting a finger has no position, so the stream is not named.
    return send(QStringLiteral("NotifyTouchUp"), {slot});
}

QDBusMessage MutterRemoteSeat::pointerMotion(double x, double y)
{
    return send(QStringLiteral("NotifyPointerMotionAbsolute"), {m_stream, x, y});
}

QDBusMessage MutterRemoteSeat::pointerButton(int button, bool down)
{
    // The button goes out signed, unlike a touch's slot.
    return send(QStringLiteral("NotifyPointerButton"), {button, down});
}
