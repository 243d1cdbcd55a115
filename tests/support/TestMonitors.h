#pragma once

#include "Monitors.h"

// A monitor at scale 1, where Qt's coordinates are device pixels; its work area is all of it
// unless given.
inline Monitor testMonitor(const QRect& geometry, const QRect& workArea = {},
                           const QString& name = QStringLiteral("test"))
{
    Monitor m;
    m.name = name;
    m.geometry = geometry;
    m.workArea = workArea.isNull() ? geometry : workArea;
    m.deviceGeometry = geometry;
    return m;
}
