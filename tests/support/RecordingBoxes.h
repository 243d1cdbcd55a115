#pragma once

#include "MessageBoxes.h"

#include <QStringList>

#include <functional>

// Message boxes that record their texts instead of waiting for a person to close them.
class RecordingBoxes : public MessageBoxes {
public:
    void error(const QString& text) override
    {
        errors << text;
        // What the event loop would run while a real box waits for its OK.
        if (whileShown)
            whileShown();
    }
    void plain(const QString& text) override { plains << text; }
    std::function<void()> whileShown;
    QStringList errors;
    QStringList plains;
};
