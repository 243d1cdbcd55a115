#pragma once

#include <QObject>

class QWidget;

// Shows the tips of a window's controls whether or not the window is active: the toolbar is
// shown without taking the focus, and a drawing window usually has it, yet the tips are the
// only labels of its picture buttons. Each tip goes after a fixed time.
class ToolTips : public QObject {
    Q_OBJECT
public:
    static constexpr int shownMs = 2500;

    // Covers the controls that have a tip now; the helper belongs to the window.
    static void install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ToolTips(QWidget* window);
};
