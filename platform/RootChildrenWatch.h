#pragma once

#include <QObject>

#include <cstdint>

class QSocketNotifier;
struct xcb_connection_t;

// Reports when a window among the root's children is mapped, moved, resized or restacked,
// through an X connection of its own. Selected on Qt's connection, the root's substructure
// also brings Qt every message that a program sends the root about one of Qt's windows (the
// program's own requests for its frame or its state included), and Qt warns in the log about
// each one it has no use for; it would also take a child's configure event for a change of the
// root and read every screen again.
class RootChildrenWatch : public QObject {
    Q_OBJECT
public:
    // Watches the display of the application's X connection; does nothing off X11.
    explicit RootChildrenWatch(QObject* parent);
    ~RootChildrenWatch() override;

    bool watching() const { return m_connection != nullptr; }

signals:
    // Once per batch of events read together, however many windows changed.
    void changed();

private:
    void readEvents();

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
};
