#pragma once

#include <QWidget>

#include <cstdint>

// The colour patch laid over a toolbar button's picture: the pen colour filled into all but
// the last column and row, the rest left clear, and a press reported to the toolbar.
class ColorSwatch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int brushColor READ brushColor WRITE setBrushColor)

public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    // Colour as 0x00BBGGRR: red in the lowest byte.
    std::int32_t brushColor() const { return m_brushColor; }
    void setBrushColor(std::int32_t color);

signals:
    void pressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::int32_t m_brushColor = 0;
};
