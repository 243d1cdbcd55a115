// What a test needs done inside a GNOME Shell session, run there as the session's user: its
// bus admits no one else, and some of it (the remote desktop's keys) lasts only as long as the
// connection that asked for it.
//
//   e2e_gnome_helper window RRGGBB       a native Wayland window of one colour, fullscreen,
//                                        until ended
//   e2e_gnome_helper screenshot FILE     the screen as the shell composes it, as a PNG
//   e2e_gnome_helper keys KEYSYM...      keys pressed and let go in turn, as the user's
//                                        keyboard would (Tab, Return, Escape)
//   e2e_gnome_helper requests            the shell's open portal requests, one object path
//                                        a line: the questions it shows
//   e2e_gnome_helper permission          the stored answer to the screenshot question for
//                                        programs outside a sandbox: yes, no, or nothing
//   e2e_gnome_helper forget              deletes that answer
//   e2e_gnome_helper seat FIFO           a touch screen and a pointer of the shell's own,
//                                        driven by the lines written to FIFO (SeatSteps.h),
//                                        until ended
//
// Exits 0 on success; says why on its standard error otherwise.

#include "MutterRemoteSeat.h"
#include "SeatSteps.h"

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMap>
#include <QPainter>
#include <QRasterWindow>
#include <QStringList>
#include <QThread>
#include <QXmlStreamReader>

#include <cstdio>
#include <map>
#include <string>

namespace {

const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kShellPortal = QStringLiteral("org.gnome.Shell.Portal");
const QString kRequests = QStringLiteral("/org/freedesktop/portal/desktop/request");
const QString kStore = QStringLiteral("org.freedesktop.impl.portal.PermissionStore");
const QString kStorePath = QStringLiteral("/org/freedesktop/impl/portal/PermissionStore");

int failure(const QString& why)
{
    std::fprintf(stderr, "e2e_gnome_helper: %s\n", qPrintable(why));
    return 1;
}

QDBusMessage call(const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {})
{
    return MutterRemoteSeat::call(service, path, interface, method, arguments);
}

bool failed(const QDBusMessage& reply)
{
    return MutterRemoteSeat::failed(reply);
}

class Fill : public QRasterWindow {
public:
    explicit Fill(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(QPoint(), size()), m_colour);
    }

private:
    QColor m_colour;
};

int window(int argc, char** argv, const QString& colour)
{
    QGuiApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return failure(QStringLiteral("runs on %1, not on Wayland").arg(app.platformName()));
    Fill fill(QColor(QLatin1Char('#') + colour));
    fill.showFullScreen();
    return app.exec();
}

int screenshot(const QString& file)
{
    // The shell takes pictures only for the few names it knows; this is the one of GNOME's
    // own screenshot tool.
    if (!QDBusConnection::sessionBus().registerService(QStringLiteral("org.gnome.Screenshot")))
        return failure(QStringLiteral("cannot own org.gnome.Screenshot"));
    const QDBusMessage reply = call(kShell, QStringLiteral("/org/gnome/Shell/Screenshot"),
                                    QStringLiteral("org.gnome.Shell.Screenshot"),
                                    QStringLiteral("Screenshot"), {false, false, file});
    if (failed(reply) || !reply.arguments().value(0).toBool())
        return failure(QStringLiteral("the shell took no picture: ") + reply.errorMessage());
    return 0;
}

// As if from the user's own keyboard, through a remote desktop session of mutter's, which
// lasts as long as the connection that made it.
int keys(const QStringList& names)
{
    static const std::map<QString, uint> keysyms{{QStringLiteral("Tab"), 0xff09},
                                                 {QStringLiteral("Return"), 0xff0d},
                                                 {QStringLiteral("Escape"), 0xff1b}};
    for (const QString& name : names)
        if (!keysyms.contains(name))
            return failure(QStringLiteral("no key ") + name);
    const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
    const QDBusMessage created = call(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                      service, QStringLiteral("CreateSession"));
    if (failed(created))
        return failure(QStringLiteral("no remote desktop session: ") + created.errorMessage());
    const QString session = created.arguments().value(0).value<QDBusObjectPath>().path();
    const auto sessionCall = [&](const QString& method, const QVariantList& arguments = {}) {
        return call(service, session, service + QStringLiteral(".Session"), method, arguments);
    };
    QDBusMessage reply = sessionCall(QStringLiteral("Start"));
    for (const QString& name : names)
        for (const bool down : {true, false})
            if (!failed(reply))
                reply = sessionCall(QStringLiteral("NotifyKeyboardKeysym"),
                                    {QVariant::fromValue(keysyms.at(name)), down});
    if (failed(reply))
        return failure(QStringLiteral("the keys did not go through: ") + reply.errorMessage());
    sessionCall(QStringLiteral("Stop"));
    return 0;
}

// The object paths under `path` on the shell's portal that carry the request interface.
void findRequests(const QString& path, QStringList& found)
{
    const QDBusMessage reply =
        call(kShellPortal, path, QStringLiteral("org.freedesktop.DBus.Introspectable"),
             QStringLiteral("Introspect"));
    if (failed(reply))
        return;
    QXmlStreamReader xml(reply.arguments().value(0).toString());
    int depth = 0;
    QStringList children;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == QLatin1String("interface") &&
                xml.attributes().value(QLatin1String("name")) ==
                    QLatin1String("org.freedesktop.impl.portal.Request"))
                found << path;
            else if (depth == 2 && xml.name() == QLatin1String("node"))
                children << xml.attributes().value(QLatin1String("name")).toString();
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    for (const QString& child : std::as_const(children))
        findRequests(path + QLatin1Char('/') + child, found);
}

int requests()
{
    QStringList found;
    findRequests(kRequests, found);
    for (const QString& path : std::as_const(found))
        std::printf("%s\n", qPrintable(path));
    return 0;
}

int permission()
{
    const QDBusMessage reply = call(kStore, kStorePath, kStore, QStringLiteral("Lookup"),
                                    {QStringLiteral("screenshot"), QStringLiteral("screenshot")});
    // No table or no entry: nothing was ever stored.
    if (failed(reply))
        return reply.errorName() == QLatin1String("org.freedesktop.portal.Error.NotFound")
                   ? 0
                   : failure(reply.errorMessage());
    QMap<QString, QStringList> byApp;
    reply.arguments().value(0).value<QDBusArgument>() >> byApp;
    // Programs outside a sandbox have no application id.
    std::printf("%s\n", qPrintable(byApp.value(QString()).join(QLatin1Char(','))));
    return 0;
}

int forget()
{
    const QDBusMessage reply = call(kStore, kStorePath, kStore, QStringLiteral("Delete"),
                                    {QStringLiteral("screenshot"), QStringLiteral("screenshot")});
    if (failed(reply) &&
        reply.errorName() != QLatin1String("org.freedesktop.portal.Error.NotFound"))
        return failure(reply.errorMessage());
    return 0;
}

// What seat() does with one step (see SeatSteps.h).
QString seatStep(MutterRemoteSeat& seat, const QStringList& words)
{
    const QString& verb = words.value(0);
    const auto number = [&](int i) { return words.value(i).toDouble(); };
    const auto slot = [&] { return words.value(1).toUInt(); };
    QDBusMessage reply;
    if (verb == QLatin1String("down") && words.size() == 4)
        reply = seat.touchDown(slot(), number(2), number(3));
    else if (verb == QLatin1String("move") && words.size() == 4)
        reply = seat.touchMotion(slot(), number(2), number(3));
    else if (verb == QLatin1String("up") && words.size() == 2)
        reply = seat.touchUp(slot());
    else if (verb == QLatin1String("pointer") && words.size() == 3)
        reply = seat.pointerMotion(number(1), number(2));
    else if (verb == QLatin1String("button") && words.size() == 3)
        reply = seat.pointerButton(words.value(1).toInt(), words.value(2) == QLatin1String("1"));
    else
        return QStringLiteral("no step ") + words.join(QLatin1Char(' '));
    if (failed(reply))
        return verb + QStringLiteral(" did not go through: ") + reply.errorMessage();
    return {};
}

int seat(int argc, char** argv, const QString& fifo)
{
    QGuiApplication app(argc, argv);
    if (!QDBusConnection::sessionBus().isConnected())
        return failure(QStringLiteral("no session bus"));
    MutterRemoteSeat remote;
    // The screen cast needs PipeWire, which may still be starting.
    QString why;
    QDeadlineTimer limit(60'000);
    while (!(why = remote.start()).isEmpty() && !limit.hasExpired())
        QThread::msleep(200);
    if (!why.isEmpty())
        return failure(why);
    std::printf("started\n");
    std::fflush(stdout);
    return runSeatSteps(fifo, [&](const QStringList& words) { return seatStep(remote, words); });
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "window" && argc == 3)
        return window(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (command == "seat" && argc == 3)
        return seat(argc, argv, QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(2);
    if (!QDBusConnection::sessionBus().isConnected())
        return failure(QStringLiteral("no session bus"));
    if (command == "screenshot" && arguments.size() == 1)
        return screenshot(arguments.front());
    if (command == "keys" && !arguments.isEmpty())
        return keys(arguments);
    if (command == "requests" && arguments.isEmpty())
        return requests();
    if (command == "permission" && arguments.isEmpty())
        return permission();
    if (command == "forget" && arguments.isEmpty())
        return forget();
    return failure(QStringLiteral("usage: window RRGGBB | screenshot FILE | keys KEYSYM... | "
                                  "requests | permission | forget | seat FIFO"));
}
