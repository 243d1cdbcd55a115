#include "MessageBoxes.h"

#include "DialogPlacement.h"
#include "SaveError.h"

#include <QMessageBox>

#include <cstdio>
#include <new>

namespace {

MessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

// Centred on the screen, frame and all: the box belongs to no window.
class CentredBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override
    {
        // The box takes its final size here.
        QMessageBox::showEvent(event);
        DialogPlacement::place(this, DialogPlacement::mainScreen(), 0.5);
    }
};

void showBox(QMessageBox::Icon icon, const QString& text)
{
    // Also where a log or a terminal keeps it, on one line.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    std::fprintf(stderr, "quillora: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
    CentredBox box(icon, QStringLiteral("Quillora"), text, QMessageBox::Ok);
    // Above the full-screen overlay, which stays on top.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

} // namespace

void MessageBoxes::error(const QString& text)
{
    showBox(QMessageBox::Critical, text);
}

void MessageBoxes::plain(const QString& text)
{
    showBox(QMessageBox::NoIcon, text);
}

MessageBoxes& MessageBoxes::current()
{
    return installed ? *installed : realBoxes;
}

MessageBoxes* MessageBoxes::install(MessageBoxes* boxes)
{
    MessageBoxes* previous = installed;
    installed = boxes;
    return previous;
}

QString errorBoxText(const std::exception& error)
{
    QString text = dynamic_cast<const std::bad_alloc*>(&error) ? SaveError::outOfMemory().message()
                                                               : QString::fromUtf8(error.what());
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}
