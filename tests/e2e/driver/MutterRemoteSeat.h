#pragma once

#include <QDBusMessage>
#include <QString>
#include <QVariantList>

// A touch screen and a pointer of GNOME Shell's own, as a touch board and a mouse reach the
// desktop: a session of mutter's remote desktop on the session bus, linked to a screen cast
// of the monitor whose stream places them in screen coordinates (the screen cast needs
// PipeWire running). mutter makes its touch screen at the first touch, which is lost. The
// session lasts as long as the connection that made it.
class MutterRemoteSeat {
public:
    // What went wrong, or nothing.
    QString start();

    // The remote desktop session's method with its arguments; waits for the answer.
    QDBusMessage send(const QString& method, const QVariantList& arguments = {});
    QDBusMessage touchDown(unsigned slot, double x, double y);
    QDBusMessage touchMotion(unsigned slot, double x, double y);
    QDBusMessage touchUp(unsigned slot);
    QDBusMessage pointerMotion(double x, double y);
    // The evdev code: 272 is the left button.
    QDBusMessage pointerButton(int button, bool down);

    // A method of the session bus's `service`; waits for the answer as long as a loaded
    // machine's shell may take.
    static QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                             const QString& method, const QVariantList& arguments = {});
    static bool failed(const QDBusMessage& reply)
    {
        return reply.type() == QDBusMessage::ErrorMessage;
    }

private:
    QString m_session;
    QString m_stream;
};
