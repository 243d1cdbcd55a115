#pragma once

#include <QString>

#include <exception>

// The program's two message boxes: the event loop's error box and the plain box that
// reports a failed save. Tests install a presenter that records instead of showing.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Error icon, one "OK" button, caption "Quillora", centred on the screen; the real boxes
    // also write the text on standard error.
    virtual void error(const QString& text);
    // No icon, one "OK" button, caption "Quillora", centred on the screen.
    virtual void plain(const QString& text);

    static MessageBoxes& current();
    // Replaces the presenter (nullptr restores the real one); returns the previous one.
    static MessageBoxes* install(MessageBoxes* boxes);
};

// The error box's text for a failure: its message, "Out of memory" for std::bad_alloc, with a
// full stop appended when the last character sorts after ".".
QString errorBoxText(const std::exception& error);
