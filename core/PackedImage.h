#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstddef>
#include <optional>

// A picture kept compressed (deflate) while nobody looks at it: a screen's snapshot, which
// is read again only when a drawing is erased. Pictures of a desktop shrink a
// hundredfold, so a 4K snapshot costs well under a megabyte instead of 33.
class PackedImage {
public:
    // The picture, packed; nothing when its packed bytes would exceed `limit` (a photograph
    // hardly shrinks) or memory runs short.
    static std::optional<PackedImage> pack(const QImage& picture, std::size_t limit);

    QSize size() const { return m_size; }
    QImage::Format format() const { return m_format; }
    std::size_t packedBytes() const { return static_cast<std::size_t>(m_bytes.size()); }

    // Writes the picture over `target`, which must have its size and format; false, with
    // `target` untouched, when it has not or no memory is left to unshare its pixels.
    bool unpackInto(QImage& target) const;
    // The picture in an image of its own; a null image when memory runs short.
    QImage unpacked() const;

private:
    QByteArray m_bytes;
    QSize m_size;
    QImage::Format m_format = QImage::Format_Invalid;
    qsizetype m_bytesPerLine = 0;
};
