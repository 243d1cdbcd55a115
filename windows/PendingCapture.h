#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// How a picture of the screen ended. Not taken with no failure: an X11 grab the server
// refused, which leaves the target as it was and is not worth a message.
struct CaptureResult {
    bool taken = false;
    // For the user, when the desktop said why there is no picture.
    QString failure;
};

using CaptureDone = std::function<void(const CaptureResult&)>;

// A picture of the screen on its way. Destroying it withdraws the request: its callback never
// runs and its target is never written. A request answered at once gives none.
class PendingCapture : public QObject {
public:
    using QObject::QObject;
};

using PendingCaptureHandle = std::unique_ptr<PendingCapture>;
