#pragma once

#include <QImage>
#include <QString>

#include <ctime>

// The picture file a screenshot portal answered with. The answer may name any path, so the
// path is checked before it is believed. The file is read only when it is a regular file,
// opened so that nothing can make the read wait (no FIFO, device or socket, and a symbolic
// link is not followed), and only when it is the picture the portal made for this request:
// owned by this program's user, with one name only, last written no earlier than shortly before
// the request was sent, and no larger than a picture of the desktop may be. It is removed
// only when, besides, it decodes as a picture. Any other file is left as it was and gives no
// picture.
class PortalFile {
public:
    enum class Outcome { Picture, Unreadable, OutOfMemory };
    struct Taken {
        Outcome outcome = Outcome::Unreadable;
        QImage picture;
    };

    // `asked` is when the request was sent (CLOCK_REALTIME); `limitBytes` the most that the
    // file and its decoded picture may take. Safe to call on any thread; never throws.
    static Taken take(const QString& path, const timespec& asked, qint64 limitBytes);

    // The most a picture of a desktop of this size in device pixels may take decoded: 16 bits
    // a colour channel, and a compositor that scales Xwayland's screens by up to 2. Never less
    // than Qt's own default.
    static qint64 limitFor(const QSize& desktop);
};
