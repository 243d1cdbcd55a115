#include "WidthSpinBox.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include "WidthReader.h"

#include <algorithm>

namespace {

constexpr int arrowColumnWidth = 11;

QToolButton* makeArrow(QWidget* parent, Qt::ArrowType arrow, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(arrow);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(400);
    button->setAutoRepeatInterval(100);
    return button;
}

} // namespace

WidthSpinBox::WidthSpinBox(QWidget* parent)
    : QFrame(parent), m_edit(new QLineEdit(QStringLiteral("3"), this)),
      m_up(makeArrow(this, Qt::UpArrow, QStringLiteral("up"))),
      m_down(makeArrow(this, Qt::DownArrow, QStringLiteral("down")))
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_edit);

    m_edit->setFrame(false);
    // An input method would hand over committed text without key events, past the filter.
    m_edit->setAttribute(Qt::WA_InputMethodEnabled, false);
    m_edit->installEventFilter(this);

    // The arrows take no focus themselves; a press on one puts the keyboard in the field.
    for (QToolButton* arrow : {m_up, m_down})
        connect(arrow, &QToolButton::pressed, this, [this] { m_edit->setFocus(); });
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });

    resize(sizeHint());
}

std::int32_t WidthSpinBox::value() const
{
    return readWidth(m_edit->text());
}

QString WidthSpinBox::text() const
{
    return m_edit->text();
}

void WidthSpinBox::setText(const QString& text)
{
    m_edit->setText(text);
}

QSize WidthSpinBox::sizeHint() const
{
    return {35, 23};
}

bool WidthSpinBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit)
        return QFrame::eventFilter(watched, event);

    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            step(key->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
        if (!isAcceptedKey(*key)) {
            beep();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Only focus moving to another control of the toolbar brings the number into range. A
        // context menu opening over the field is no leaving it, and neither is the toolbar
        // losing the focus to another window: the press that starts a stroke on a drawing
        // window does that, and the stroke must be drawn with the width as typed.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            boundNumber();
    }
    return false;
}

void WidthSpinBox::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    const QRect area = contentsRect();
    const int arrowX = area.right() + 1 - arrowColumnWidth;
    const int upHeight = area.height() / 2;
    m_edit->setGeometry(area.left(), area.top(), arrowX - area.left(), area.height());
    m_up->setGeometry(arrowX, area.top(), arrowColumnWidth, upHeight);
    m_down->setGeometry(arrowX, area.top() + upHeight, arrowColumnWidth, area.height() - upHeight);
}

void WidthSpinBox::beep()
{
    QApplication::beep();
}

void WidthSpinBox::step(int direction)
{
    // 64 bits: the width read may be the largest 32-bit number.
    const std::int64_t next = std::int64_t{value()} + direction;
    setText(QString::number(std::clamp<std::int64_t>(next, minimumValue, maximumValue)));
}

bool WidthSpinBox::isAcceptedKey(const QKeyEvent& event) const
{
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        return false;
    // Shortcuts such as paste, cut and undo; their text is not typed.
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return true;

    const QString text = event.text();
    if (text.isEmpty() || !text.front().isPrint())
        return true;
    if (text == QLocale().decimalPoint())
        return true;
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'; });
}

void WidthSpinBox::boundNumber()
{
    const std::optional<std::int32_t> number = readWholeNumber(m_edit->text());
    if (number && (*number < minimumValue || *number > maximumValue))
        setText(QString::number(std::clamp(*number, minimumValue, maximumValue)));
}
