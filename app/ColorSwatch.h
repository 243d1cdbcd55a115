#pragma once

#include <QWidget>

#include <cstdint>

// The colour patch laid over a toolbar button's picture: the pen colour filled into all but
// the last column and row, the rest left clear, and a press reported to the toolbar.
class ColorSwatch : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int brushColor READ brushColor WRITE setBrushColor)
    Q_PROPERTY(int tag READ tag WRITE setTag)

public:
    explicit ColorSwatch(QWidget* parent = nullptr);

    // Colour as 0x00BBGGRR: red in the lowest byte.
    std::int32_t brushColor() const { return m_brushColor; }
    void setBrushColor(std::int32_t color);

    // Which pen colour the swatch shows: 1 for the left button, 2 for the right.
    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

signals:
    void pressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::int32_t m_brushColor = 0;
    int m_tag = 1;
};
