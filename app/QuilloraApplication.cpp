#include "QuilloraApplication.h"

#include "MessageBoxes.h"

#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};

bool readNothing(QIODevice& /*device*/, QSettings::SettingsMap& /*map*/)
{
    return true;
}

bool writeNothing(QIODevice& /*device*/, const QSettings::SettingsMap& /*map*/)
{
    return true;
}

void onTerminationSignal(int)
{
    const char byte = 1;
    // Only async-signal-safe work here: the event loop reads the byte and quits.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

QuilloraApplication::QuilloraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quillora"));
    setApplicationDisplayName(QStringLiteral("Quillora"));
    // The toolbar's Exit ends the program, not the closing of the last window.
    setQuitOnLastWindowClosed(false);
    // Qt merges the moves of the mouse, a finger or a stylus that queue up while the program is
    // busy into the last one; every move the window system reports must become a segment. Set
    // before this object, the attribute does not hold: Qt's X11 platform turns the merging on
    // as it starts, and a fast stroke then lost a tenth of its moves.
    setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
    setAttribute(Qt::AA_CompressTabletEvents, false);
    keepNoSettings();
    // Ended by a signal (a logout, Ctrl+C), the program still leaves through the end of main:
    // the open windows and the dialogs close as on Exit.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [] {
            char byte = 0;
            [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
            QCoreApplication::quit();
        });
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGINT, SIGHUP})
            sigaction(sig, &action, nullptr);
    }
}

QuilloraApplication::~QuilloraApplication() = default;

void QuilloraApplication::keepNoSettings()
{
    // Settings in the default format go to a format that reads and writes nothing.
    const QSettings::Format nowhere =
        QSettings::registerFormat(QStringLiteral("nowhere"), readNothing, writeNothing);
    QSettings::setDefaultFormat(nowhere);
    // Qt's dialogs keep their state (custom colours, the last folder) in the native format
    // whatever the default is (measured: ~/.config/QtProject.conf). Every format's files go
    // under /dev/null, where no folder can be made: no file is read or written, and none
    // is left behind when the run is cut short.
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat, nowhere})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QStringLiteral("/dev/null"));
}

bool QuilloraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        MessageBoxes::current().error(errorBoxText(error));
    }
    return false;
}
