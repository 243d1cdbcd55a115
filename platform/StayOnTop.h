#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>

class QWidget;

// Keeps the toolbar above every other window, a focused full-screen one included, without
// ever taking the keyboard.
//
// Window managers put a focused full-screen window in a layer above "always on top", so no
// request to a manager can keep a managed toolbar over a presenter's slides. The toolbar is
// therefore an override-redirect window that no manager stacks, and this object restacks it
// itself, when the X server reports that a window among the root's children was mapped, moved
// or restacked and a managed window now lies over it. It raises only then: two windows that
// each raise themselves unconditionally lift each other without end, and the toolbar would
// cover its own tooltips and other programs' menus. Nothing runs while nothing changes.
//
// Another program that keeps its window on top the same way answers each of these raises with
// one of its own, and the two would restack each other hundreds of times a second, a good part
// of a core each and as much again in the X server, for as long as both run. After
// kRaisesPerSecond raises within a second the toolbar gives way for kGiveWay, then looks again.
class StayOnTop : public QObject {
    Q_OBJECT
public:
    static constexpr int kRaisesPerSecond = 10;
    static constexpr std::chrono::milliseconds kGiveWay{2000};

    // `window` must be a top-level window with Qt::X11BypassWindowManagerHint.
    explicit StayOnTop(QWidget* window);

    // Raises the window if a managed window lies over it, unless it is giving way; the X
    // server's events call it.
    void restack();
    // How often the window had to be raised: for tests and benchmarks.
    int raises() const { return m_raises; }

signals:
    void raised();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRestack();

    QWidget* m_window;
    bool m_scheduled = false;
    int m_raises = 0;
    QElapsedTimer m_clock;
    // When the last kRaisesPerSecond raises were, the oldest at m_raises % kRaisesPerSecond.
    std::array<qint64, kRaisesPerSecond> m_recentRaises{};
    QTimer m_giveWay;
};
