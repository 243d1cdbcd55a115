#include "SeatSteps.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QInputDevice>
#include <QScreen>
#include <QThread>

#include <fcntl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

bool hasTouchScreen()
{
    const auto devices = QInputDevice::devices();
    return std::any_of(devices.begin(), devices.end(), [](const QInputDevice* device) {
        return device->type() == QInputDevice::DeviceType::TouchScreen;
    });
}

QString waitForTouchScreen(const SeatStep& step)
{
    // Not at the screen's edges, whose touches the shells keep for their swipes, and where
    // nothing of the program is.
    const QString x = QStringLiteral("100");
    const QString y = QString::number(QGuiApplication::primaryScreen()->size().height() - 100);
    // At least one tap: KWin, whose touch screen is there from the start, now and then loses
    // the first touch that comes after it.
    QDeadlineTimer limit(60'000);
    do {
        if (limit.hasExpired())
            return QStringLiteral("the X server has no touch screen");
        for (const QStringList& tap :
             {QStringList{QStringLiteral("down"), QStringLiteral("0"), x, y},
              QStringList{QStringLiteral("up"), QStringLiteral("0")}})
            if (const QString why = step(tap); !why.isEmpty())
                return why;
        QDeadlineTimer listed(500);
        while (!listed.hasExpired() && !hasTouchScreen())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    } while (!hasTouchScreen());
    return {};
}

QString runStep(const QStringList& words, const SeatStep& step)
{
    if (words.value(0) == QLatin1String("done") && words.size() == 2) {
        std::printf("%s\n", qPrintable(words.value(1)));
        std::fflush(stdout);
        return {};
    }
    if (words.value(0) == QLatin1String("ready") && words.size() == 1)
        return waitForTouchScreen(step);
    const QString why = step(words);
    // Moves that come closer together are partly merged before a program reads them.
    QThread::msleep(20);
    return why;
}

} // namespace

int runSeatSteps(const QString& fifo, const SeatStep& step)
{
    // Kept open for writing too, so that the FIFO never ends: a reader that reopened it after
    // each writer would throw away the steps of a writer that came as it closed it.
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    FILE* input = fd >= 0 ? ::fdopen(fd, "r") : nullptr;
    if (!input) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(fifo));
        return 1;
    }
    char* text = nullptr;
    std::size_t size = 0;
    while (::getline(&text, &size, input) >= 0) {
        const QString line = QString::fromLocal8Bit(text).trimmed();
        if (line.isEmpty())
            continue;
        if (const QString why = runStep(line.split(QLatin1Char(' '), Qt::SkipEmptyParts), step);
            !why.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(why));
            std::free(text);
            std::fclose(input);
            return 1;
        }
    }
    std::free(text);
    std::fclose(input);
    std::fprintf(stderr, "cannot read %s\n", qPrintable(fifo));
    return 1;
}
