#include "QuilloraApplication.h"

#include "MessageBoxes.h"

#include <QSettings>

QuilloraApplication::QuilloraApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quillora"));
    setApplicationDisplayName(QStringLiteral("Quillora"));
    // The toolbar's Exit ends the program, not the closing of the last window.
    setQuitOnLastWindowClosed(false);
    if (m_settings.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settings.path());
    }
}

QuilloraApplication::~QuilloraApplication() = default;

bool QuilloraApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        MessageBoxes::current().error(errorBoxText(error));
    }
    return false;
}
