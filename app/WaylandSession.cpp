#include "WaylandSession.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace WaylandSession {

bool detected()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE")
                   .compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool desktopIs(const QString& desktop)
{
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(desktop, Qt::CaseInsensitive);
}

void preferXwayland()
{
    // The toolbar's stacking, transient hints and moves are X11's; Qt's Wayland platform,
    // where it is installed, would take the session over otherwise.
    if (detected() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
}

} // namespace WaylandSession
