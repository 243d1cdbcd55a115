#pragma once

#include "MessageBoxes.h"

#include <QStringList>

// Message boxes that record their texts instead of waiting for a person to close them.
class RecordingBoxes : public MessageBoxes {
public:
    void error(const QString& text) override { errors << text; }
    void plain(const QString& text) override { plains << text; }
    QStringList errors;
    QStringList plains;
};
