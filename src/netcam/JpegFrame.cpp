#include "netcam/JpegFrame.h"

#include <algorithm>
// libjpeg's header needs <cstdio>'s declarations before it.
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace {
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

// A warning about corrupt data (level -1) refuses the frame; trace messages
// (level >= 0) are ignored.
void JpegMessage(j_common_ptr info, int level)
{
    if (level < 0)
        std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}
} // namespace

// Only plain data lives in this frame between setjmp and a longjmp.
bool DecodeJpegFrame(
    const std::uint8_t* data, std::size_t size, NetworkPicture& picture, std::uint64_t maxPixels)
{
    jpeg_decompress_struct info;
    JpegFailure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = JpegError;
    failure.manager.emit_message = JpegMessage;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, const_cast<unsigned char*>(data), static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    const std::uint64_t pixels = std::uint64_t { info.image_width } * info.image_height;
    if (pixels == 0 || pixels > maxPixels) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    const std::size_t rowBytes = std::size_t { info.output_width } * 3;
    try {
        picture.bgr.resize(rowBytes * info.output_height);
    } catch (...) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[16];
        const JDIMENSION count = std::min<JDIMENSION>(16, info.output_height - info.output_scanline);
        for (JDIMENSION row = 0; row < count; ++row)
            rows[row] = picture.bgr.data() + (info.output_scanline + row) * rowBytes;
        jpeg_read_scanlines(&info, rows, count);
    }
    // At most 65535 each way: a JPEG's header has 16 bits for each.
    const int width = static_cast<int>(info.output_width);
    const int height = static_cast<int>(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    picture.width = width;
    picture.height = height;
    return true;
}
