#include "JpegWriter.h"

#include "SaveError.h"
#include "SaveTarget.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <cstdlib>
#include <memory>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr int quality = 90;

struct JumpingErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jumpBack;
};

[[noreturn]] void jumpBackOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JumpingErrorManager*>(info->err)->jumpBack, 1);
}

// Warnings and trace output would go to stderr of a program that has no console to show them.
void dropMessage(j_common_ptr, int) {}
void dropOutput(j_common_ptr) {}

struct EncodeJob {
    const uchar* pixels; // RGB, three bytes a pixel, top row first
    qsizetype bytesPerLine;
    int width;
    int height;
    JpegFault fault;
    unsigned char** encoded; // set by libjpeg: malloc()ed, the caller frees it on every path
    unsigned long* encodedSize;
};

// Every libjpeg call happens in here, with only plain C data in the frame: libjpeg reports
// an error by jumping back to the setjmp below, which would skip any destructor on the way.
// Returns false, with libjpeg's msg_code in errorCode, when libjpeg gave up.
bool encode(const EncodeJob& job, int* errorCode)
{
    jpeg_compress_struct info{};
    JumpingErrorManager errors{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jumpBackOnError;
    errors.manager.emit_message = dropMessage;
    errors.manager.output_message = dropOutput;
    volatile bool destinationReady = false; // read after the jump, so kept out of registers
    if (setjmp(errors.jumpBack)) {
        *errorCode = errors.manager.msg_code;
        // The memory destination tells where its buffer is only when it finishes; once the
        // buffer has grown, the pointer handed out at the start is already freed.
        if (destinationReady)
            info.dest->term_destination(&info);
        jpeg_destroy_compress(&info);
        return false;
    }

    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, job.encoded, job.encodedSize);
    destinationReady = true;
    info.image_width = static_cast<JDIMENSION>(job.width);
    info.image_height = static_cast<JDIMENSION>(job.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    info.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < job.height; ++y) {
        if (y == job.fault.afterRows) {
            info.err->msg_code = job.fault.messageCode;
            info.err->error_exit(reinterpret_cast<j_common_ptr>(&info));
        }
        JSAMPROW row = const_cast<JSAMPROW>(job.pixels + y * job.bytesPerLine);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

struct FreeDeleter {
    void operator()(unsigned char* buffer) const { std::free(buffer); }
};

} // namespace

void writeJpeg(const QImage& image, const QString& path)
{
    writeJpeg(image, path, JpegFault{});
}

void writeJpeg(const QImage& image, const QString& path, const JpegFault& fault)
{
    SaveTarget target(path);

    unsigned char* encodedBuffer = nullptr;
    unsigned long encodedSize = 0;
    std::unique_ptr<unsigned char, FreeDeleter> encoded;
    try {
        // Qt keeps red, green, blue in that byte order in RGB888, as libjpeg wants them.
        QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull() && !image.isNull())
            throw std::bad_alloc();

        int code = 0;
        const bool done = encode({rgb.constBits(), rgb.bytesPerLine(), rgb.width(), rgb.height(),
                                  fault, &encodedBuffer, &encodedSize},
                                 &code);
        encoded.reset(encodedBuffer);
        if (!done && code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        if (!done)
            throw SaveError::jpeg(code);
    } catch (const std::bad_alloc&) {
        throw SaveError::outOfMemory();
    }

    target.write(encoded.get(), static_cast<qint64>(encodedSize));
    target.commit();
}
