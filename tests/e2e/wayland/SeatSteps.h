#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The steps tests write to a seat helper's FIFO, a line each, for as long as the helper runs: "down
// SLOT X Y", "move SLOT X Y", "up SLOT" for fingers, "pointer X Y" and "button BUTTON 1|0" (the
// evdev code: 272 is the left button) for the pointer, and those of the seat's own, which `step`
// sends; here, "ready" waits until the X server of the session has the touch screen, tapping near
// the screen's bottom left corner at least once (a touch screen may come only at the first touch,
// which is lost), and "done TAG" writes TAG on the standard output once all before it has been
// sent. Needs a QGuiApplication on the session's X server; returns the helper's exit code once a
// step fails.
using SeatStep = std::function<QString(const QStringList& words)>;
int runSeatSteps(const QString& fifo, const SeatStep& step);
