#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>

#include <new>

namespace {

MessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

void showBox(QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QStringLiteral("Quillora"), text, QMessageBox::Ok);
    // Above the full-screen overlay, which stays on top.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (icon == QMessageBox::NoIcon) {
        box.adjustSize();
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            box.move(screen->geometry().center() - box.rect().center());
    }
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
    QString text = dynamic_cast<const std::bad_alloc*>(&error) ? QStringLiteral("Out of memory")
                                                               : QString::fromUtf8(error.what());
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text += QLatin1Char('.');
    return text;
}
