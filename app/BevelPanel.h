#pragma once

#include <QFrame>

// The toolbar's panel: the button face framed by a raised outer bevel and a lowered inner
// one, one pixel each.
class BevelPanel : public QFrame {
    Q_OBJECT
public:
    explicit BevelPanel(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
