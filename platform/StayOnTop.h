#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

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
class StayOnTop : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // `window` must be a top-level window with Qt::X11BypassWindowManagerHint.
    explicit StayOnTop(QWidget* window);
    ~StayOnTop() override;

    // Raises the window if a managed window lies over it; the X server's events call it.
    void restack();
    // How often the window had to be raised: for tests and benchmarks.
    int raises() const { return m_raises; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void raised();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRestack();

    QWidget* m_window;
    unsigned long m_root = 0;
    bool m_scheduled = false;
    int m_raises = 0;
};
