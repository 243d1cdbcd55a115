// What a test needs done inside a KWin session, run there as the session's user, by the
// absolute path that its desktop entry names: KWin serves its screenshots and its fake input
// only to programs whose entries list them.
//
//   e2e_kwin_helper screenshot FILE      the screen as KWin composes it, as a PNG
//   e2e_kwin_helper seat FIFO            a touch screen and a pointer of KWin's own, driven
//                                        by the lines written to FIFO (SeatSteps.h), and
//                                        "cancel", which cancels every touch, until ended
//
// Exits 0 on success; says why on its standard error otherwise.

#include "KWinFakeInput.h"
#include "SeatSteps.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QImage>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

int failure(const QString& why)
{
    std::fprintf(stderr, "e2e_kwin_helper: %s\n", qPrintable(why));
    return 1;
}

int screenshot(const QString& file)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return failure(QStringLiteral("no pipe"));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.KWin"), QStringLiteral("/org/kde/KWin/ScreenShot2"),
        QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
    call << QVariantMap{{QStringLiteral("include-cursor"), false}}
         << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
    ::close(fds[1]);
    // KWin answers first and writes the pixels after.
    const QDBusReply<QVariantMap> reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, 60'000);
    call = QDBusMessage();
    QByteArray pixels;
    char chunk[65536];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        pixels.append(chunk, n);
    }
    ::close(fds[0]);
    if (!reply.isValid())
        return failure(reply.error().message());
    const QVariantMap about = reply.value();
    const int width = about.value(QStringLiteral("width")).toInt();
    const int height = about.value(QStringLiteral("height")).toInt();
    const int stride = about.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(about.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || stride <= 0 ||
        pixels.size() < static_cast<qsizetype>(stride) * height)
        return failure(QStringLiteral("KWin's picture is not whole"));
    const QImage picture(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride,
                         format);
    if (!picture.save(file, "PNG"))
        return failure(QStringLiteral("cannot write ") + file);
    return 0;
}

QString seatStep(KWinFakeInput& seat, const QStringList& words)
{
    const QString& verb = words.value(0);
    const auto number = [&](int i) { return words.value(i).toDouble(); };
    const auto slot = [&] { return words.value(1).toUInt(); };
    bool taken = false;
    if (verb == QLatin1String("down") && words.size() == 4)
        taken = seat.touchDown(slot(), number(2), number(3));
    else if (verb == QLatin1String("move") && words.size() == 4)
        taken = seat.touchMotion(slot(), number(2), number(3));
    else if (verb == QLatin1String("up") && words.size() == 2)
        taken = seat.touchUp(slot());
    else if (verb == QLatin1String("cancel") && words.size() == 1)
        taken = seat.touchCancel();
    else if (verb == QLatin1String("pointer") && words.size() == 3)
        taken = seat.pointerMotion(number(1), number(2));
    else if (verb == QLatin1String("button") && words.size() == 3)
        taken = seat.pointerButton(words.value(1).toUInt(), words.value(2) == QLatin1String("1"));
    else
        return QStringLiteral("no step ") + words.join(QLatin1Char(' '));
    return taken ? QString() : verb + QStringLiteral(": the compositor hung up");
}

int seat(int argc, char** argv, const QString& fifo)
{
    QGuiApplication app(argc, argv);
    KWinFakeInput input;
    if (const QString why = input.start(); !why.isEmpty())
        return failure(why);
    std::printf("started\n");
    std::fflush(stdout);
    return runSeatSteps(fifo, [&](const QStringList& words) { return seatStep(input, words); });
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "seat" && argc == 3)
        return seat(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (command == "screenshot" && argc == 3) {
        QCoreApplication app(argc, argv);
        if (!QDBusConnection::sessionBus().isConnected())
            return failure(QStringLiteral("no session bus"));
        return screenshot(QString::fromLocal8Bit(argv[2]));
    }
    return failure(QStringLiteral("usage: screenshot FILE | seat FIFO"));
}
