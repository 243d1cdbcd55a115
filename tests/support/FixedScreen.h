#pragma once

#include "ScreenSource.h"
#include "TestMonitors.h"

#include <QTimer>

#include <optional>

// Monitors set by the test, the primary first, and a picture that shows one colour over the
// monitor asked for (or fails, without a colour). Answered at once, as an X11 grab is, or,
// with `answerLater`, on the event loop's next turn, as the desktop's portal answers.
class FixedScreen : public ScreenSource {
public:
    explicit FixedScreen(std::vector<Monitor> monitors, std::optional<QRgb> colour = {})
        : list(std::move(monitors)), colour(colour)
    {
    }
    std::vector<Monitor> monitors() const override { return list; }
    PendingCaptureHandle capture(const Monitor& monitor, WId, Target target,
                                 CaptureDone done) override
    {
        ++requests;
        auto answer = [this, size = monitor.deviceSize(), target, done] {
            if (colour && failure.isEmpty()) {
                QImage& image = target();
                image = QImage(size, QImage::Format_RGB32);
                image.fill(*colour);
                done({true, {}});
            } else {
                done({false, failure});
            }
        };
        if (!answerLater) {
            answer();
            return nullptr;
        }
        auto pending = std::make_unique<PendingCapture>();
        QTimer::singleShot(0, pending.get(), answer);
        return pending;
    }
    // The picture as capture() writes it.
    QImage picture(const Monitor& monitor) const
    {
        QImage image(monitor.deviceSize(), QImage::Format_RGB32);
        image.fill(colour.value_or(0));
        return image;
    }

    std::vector<Monitor> list;
    std::optional<QRgb> colour;
    // A desktop's reason for giving no picture.
    QString failure;
    bool answerLater = false;
    int requests = 0;
};
