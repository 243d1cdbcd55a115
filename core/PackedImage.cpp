#include "PackedImage.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Deflate's fastest level: a 4K desktop in tens of milliseconds, and already a
// hundredfold smaller. Higher levels take three times as long for half of that.
constexpr int kLevel = 1;
// zlib counts in 32-bit sizes: the pixels go in in pieces.
constexpr std::size_t kPiece = std::size_t(1) << 30;

} // namespace

std::optional<PackedImage> PackedImage::pack(const QImage& picture, std::size_t limit)
{
    if (picture.isNull())
        return std::nullopt;
    z_stream stream{};
    if (deflateInit(&stream, kLevel) != Z_OK)
        return std::nullopt;
    PackedImage packed;
    packed.m_size = picture.size();
    packed.m_format = picture.format();
    packed.m_bytesPerLine = picture.bytesPerLine();
    const auto* input = picture.constBits();
    std::size_t left = static_cast<std::size_t>(picture.sizeInBytes());
    bool ok = true;
    try {
        // Grown as the output comes, so that an incompressible picture stops at the limit
        // instead of costing a second picture's memory first.
        packed.m_bytes.resize(qsizetype(std::min<std::size_t>(limit, 1 << 16)));
        int status = Z_OK;
        while (status != Z_STREAM_END) {
            if (stream.avail_in == 0 && left > 0) {
                const std::size_t piece = std::min(left, kPiece);
                stream.next_in = const_cast<Bytef*>(input);
                stream.avail_in = static_cast<uInt>(piece);
                input += piece;
                left -= piece;
            }
            const std::size_t used = stream.total_out;
            if (used == static_cast<std::size_t>(packed.m_bytes.size())) {
                if (used >= limit) {
                    ok = false;
                    break;
                }
                packed.m_bytes.resize(qsizetype(std::min(limit, used * 2)));
            }
            stream.next_out = reinterpret_cast<Bytef*>(packed.m_bytes.data()) + used;
            stream.avail_out = static_cast<uInt>(
                std::min<std::size_t>(std::size_t(packed.m_bytes.size()) - used, kPiece));
            status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
            if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
                ok = false;
                break;
            }
        }
        if (ok)
            packed.m_bytes.resize(qsizetype(stream.total_out));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    deflateEnd(&stream);
    if (!ok)
        return std::nullopt;
    packed.m_bytes.squeeze();
    return packed;
}

bool PackedImage::unpackInto(QImage& target) const
{
    if (target.size() != m_size || target.format() != m_format ||
        target.bytesPerLine() != m_bytesPerLine)
        return false;
    // Null when the pixels were shared and no memory is left for a copy of their own.
    auto* output = target.bits();
    if (!output)
        return false;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    std::size_t room = static_cast<std::size_t>(target.sizeInBytes());
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m_bytes.constData()));
    stream.avail_in = static_cast<uInt>(m_bytes.size());
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.avail_out == 0) {
            const std::size_t piece = std::min(room, kPiece);
            stream.next_out = output;
            stream.avail_out = static_cast<uInt>(piece);
            output += piece;
            room -= piece;
        }
        status = inflate(&stream, Z_NO_FLUSH);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

QImage PackedImage::unpacked() const
{
    QImage picture(m_size, m_format);
    if (picture.isNull() || !unpackInto(picture))
        return {};
    return picture;
}
