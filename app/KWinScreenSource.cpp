#include "KWinScreenSource.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>
#include <utility>

namespace {

const QString kService = QStringLiteral("org.kde.KWin");
const QString kPath = QStringLiteral("/org/kde/KWin/ScreenShot2");
const QString kInterface = QStringLiteral("org.kde.KWin.ScreenShot2");

// The errors after which the portal is asked instead: no KWin, no such interface, or a
// program KWin does not trust (its desktop entry missing or naming another executable).
bool servedElsewhere(const QDBusError& error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::UnknownObject:
    case QDBusError::UnknownInterface:
    case QDBusError::UnknownMethod:
    case QDBusError::AccessDenied:
        return true;
    default:
        return error.name() == QLatin1String("org.kde.KWin.ScreenShot2.Error.NoAuthorized");
    }
}

constexpr std::size_t kAlignment = alignof(std::max_align_t);

// The bytes of one picture, taken from the source's memory and given back when the last
// image made of them goes.
class PixelBuffer {
public:
    // Throws std::bad_alloc when the memory cannot hold them.
    PixelBuffer(std::pmr::memory_resource& memory, std::size_t size)
        : m_memory(memory), m_size(size), m_data(memory.allocate(size, kAlignment))
    {
    }
    ~PixelBuffer() { m_memory.deallocate(m_data, m_size, kAlignment); }
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    uchar* data() const { return static_cast<uchar*>(m_data); }

    // An image of the bytes that owns them from then on; a null image, and the bytes released,
    // when Qt cannot describe them.
    static QImage image(std::unique_ptr<PixelBuffer> buffer, int width, int height, int stride,
                        QImage::Format format)
    {
        QImage picture(
            buffer->data(), width, height, stride, format,
            [](void* owned) { delete static_cast<PixelBuffer*>(owned); }, buffer.get());
        if (!picture.isNull())
            buffer.release();
        return picture;
    }

private:
    std::pmr::memory_resource& m_memory;
    std::size_t m_size;
    void* m_data;
};

} // namespace

// One picture: the call, then the pixels KWin writes into a pipe after it has answered.
class KWinRequest : public PendingCapture {
public:
    KWinRequest(KWinScreenSource& source, const Monitor& monitor, WId requester,
                ScreenSource::Target target, CaptureDone done)
        : m_source(source), m_monitor(monitor), m_requester(requester), m_target(std::move(target)),
          m_done(std::move(done))
    {
        // Asked from the event loop: the caller hears of every outcome there.
        QTimer::singleShot(0, this, &KWinRequest::ask);
    }
    ~KWinRequest() override { closePipe(); }

private:
    void ask()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            finish(captureFailure(QStringLiteral("no pipe to receive it (%1)")
                                      .arg(QString::fromLocal8Bit(::strerror(errno)))));
            return;
        }
        m_readEnd = fds[0];
        ::fcntl(m_readEnd, F_SETFL, ::fcntl(m_readEnd, F_GETFL) | O_NONBLOCK);
        {
            QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                               QStringLiteral("CaptureWorkspace"));
            call << QVariantMap{{QStringLiteral("include-cursor"), false},
                                {QStringLiteral("native-resolution"), true}}
                 << QVariant::fromValue(QDBusUnixFileDescriptor(fds[1]));
            ::close(fds[1]);
            auto* watcher = new QDBusPendingCallWatcher(
                QDBusConnection::sessionBus().asyncCall(
                    call, static_cast<int>(m_source.m_limits.answer.count())),
                this);
            connect(watcher, &QDBusPendingCallWatcher::finished, this,
                    [this, watcher] { answered(watcher); });
            // The message's copy of the write end goes with it here, so that a writer that
            // stops early shows as the end of the pipe.
        }
        // Nothing is read before the answer says how much to expect: a writer that did not
        // stop would otherwise fill the memory.
    }

    void answered(QDBusPendingCallWatcher* watcher)
    {
        watcher->deleteLater();
        const QDBusPendingReply<QVariantMap> reply = *watcher;
        if (reply.isError()) {
            closePipe();
            if (servedElsewhere(reply.error())) {
                m_source.m_fallenBack = true;
                m_portal = m_source.m_fallback->capture(m_monitor, m_requester, std::move(m_target),
                                                        std::move(m_done));
                return;
            }
            const QDBusError::ErrorType type = reply.error().type();
            if (type == QDBusError::NoReply || type == QDBusError::Timeout ||
                type == QDBusError::TimedOut) {
                finish(captureUnanswered());
                return;
            }
            finish(captureFailure(QStringLiteral("the desktop's screenshot service refused (%1)")
                                      .arg(reply.error().message())));
            return;
        }
        const QVariantMap meta = reply.value();
        m_width = meta.value(QStringLiteral("width")).toInt();
        m_height = meta.value(QStringLiteral("height")).toInt();
        m_stride = meta.value(QStringLiteral("stride")).toInt();
        const int format = meta.value(QStringLiteral("format")).toInt();
        // Checked before Qt looks the format up in its table.
        const bool knownFormat = format > QImage::Format_Invalid && format < QImage::NImageFormats;
        m_format = knownFormat ? static_cast<QImage::Format>(format) : QImage::Format_Invalid;
        const qint64 size = qint64(m_stride) * m_height;
        if (!knownFormat || m_width <= 0 || m_height <= 0 || m_stride < qint64(m_width) * 4 ||
            size > (qint64(1) << 31) || QImage::toPixelFormat(m_format).bitsPerPixel() != 32) {
            closePipe();
            finish(
                captureFailure(QStringLiteral("the picture the desktop made could not be read")));
            return;
        }
        m_expected = size;
        try {
            m_pixels = std::make_unique<PixelBuffer>(*m_source.m_memory, std::size_t(size));
        } catch (const std::bad_alloc&) {
            closePipe();
            finish(captureOutOfMemory());
            return;
        }
        m_notifier = new QSocketNotifier(m_readEnd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &KWinRequest::readPixels);
        m_pixelsLimit.setSingleShot(true);
        connect(&m_pixelsLimit, &QTimer::timeout, this, [this] {
            closePipe();
            finish(captureTooLate());
        });
        m_pixelsLimit.start(m_source.m_limits.pixels);
        readPixels();
    }

    void readPixels()
    {
        if (m_readEnd < 0)
            return;
        while (m_read < m_expected) {
            // No more than the picture: what a writer sends beyond it stays in the pipe.
            const auto wanted = std::size_t(std::min<qint64>(m_expected - m_read, 1 << 20));
            const ssize_t got = ::read(m_readEnd, m_pixels->data() + m_read, wanted);
            if (got > 0) {
                m_read += got;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && errno == EAGAIN)
                return;
            // The writer stopped short, or the pipe failed.
            closePipe();
            finish(
                captureFailure(QStringLiteral("the picture the desktop made could not be read")));
            return;
        }
        closePipe();
        // The picture takes over the bytes read: the monitor's image may share them (one
        // monitor), and nothing is copied on the way.
        const QImage desktop = opaquePicture(
            PixelBuffer::image(std::move(m_pixels), m_width, m_height, m_stride, m_format));
        if (desktop.isNull()) {
            // Qt's images give no other reason for a null copy.
            finish(captureOutOfMemory());
            return;
        }
        if (!placePicture(desktop, m_monitor.deviceGeometry, m_target())) {
            finish(captureFailure(QStringLiteral("the picture the desktop made does not show this "
                                                 "monitor")));
            return;
        }
        finish({});
    }

    void closePipe()
    {
        m_pixelsLimit.stop();
        delete m_notifier;
        m_notifier = nullptr;
        if (m_readEnd >= 0)
            ::close(m_readEnd);
        m_readEnd = -1;
    }

    void finish(const QString& why)
    {
        CaptureResult result;
        result.taken = why.isEmpty();
        result.failure = why;
        if (!m_done)
            return;
        // The callback may drop this request.
        std::exchange(m_done, {})(result);
    }

    KWinScreenSource& m_source;
    Monitor m_monitor;
    WId m_requester;
    ScreenSource::Target m_target;
    CaptureDone m_done;
    int m_readEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_pixelsLimit;
    std::unique_ptr<PixelBuffer> m_pixels;
    qint64 m_expected = 0;
    qint64 m_read = 0;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    QImage::Format m_format = QImage::Format_Invalid;
    // The portal's request, when KWin sent us there.
    PendingCaptureHandle m_portal;
};

KWinScreenSource::KWinScreenSource(std::unique_ptr<ScreenSource> fallback)
    : KWinScreenSource(std::move(fallback), Limits())
{
}

KWinScreenSource::KWinScreenSource(std::unique_ptr<ScreenSource> fallback, Limits limits,
                                   std::pmr::memory_resource* memory)
    : m_fallback(std::move(fallback)), m_limits(limits), m_memory(memory)
{
}

KWinScreenSource::~KWinScreenSource() = default;

PendingCaptureHandle KWinScreenSource::capture(const Monitor& monitor, WId requester, Target target,
                                               CaptureDone done)
{
    if (m_fallenBack)
        return m_fallback->capture(monitor, requester, std::move(target), std::move(done));
    return std::make_unique<KWinRequest>(*this, monitor, requester, std::move(target),
                                         std::move(done));
}
