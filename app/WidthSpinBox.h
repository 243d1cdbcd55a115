#pragma once

#include <QFrame>

#include <cstdint>

class QLineEdit;
class QToolButton;

// The pen width field of the toolbar: a text field that takes digits, signs and the decimal
// separator as typed, arrows that step the width within 1..15, and a number out of that range
// brought into it when the user leaves the field.
class WidthSpinBox : public QFrame {
    Q_OBJECT

public:
    static constexpr std::int32_t minimumValue = 1;
    static constexpr std::int32_t maximumValue = 15;

    explicit WidthSpinBox(QWidget* parent = nullptr);

    // The width the text reads as, unbounded; reading leaves the text alone.
    std::int32_t value() const;
    QString text() const;
    void setText(const QString& text);

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tells the user a key was refused.
    virtual void beep();

private:
    void step(int direction);
    bool isAcceptedKey(const QKeyEvent& event) const;
    void boundNumber();

    QLineEdit* m_edit = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
};
