#include "imaging/Jpeg.h"

#include "imaging/FileBytes.h"
#include "imaging/PictureFileSize.h"
#include "platform/Exception.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {
// libjpeg reports a fatal error by calling error_exit, which must not return.
// Ours keeps libjpeg's message and jumps back to the call that set `jump`; the
// C++ side then releases everything and throws. No C++ object with a destructor
// lives in the frames that the jump crosses.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void JpegErrorExit(j_common_ptr cinfo)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Level -1 is a warning about corrupt data (a truncated file, a bad Huffman
// code); libjpeg would go on and make up the missing pixels. We stop instead.
// Trace messages (level >= 0) are dropped rather than printed.
extern "C" void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        JpegErrorExit(cinfo);
}

extern "C" void JpegOutputMessage(j_common_ptr) { }

void InstallErrors(JpegErrors& errors)
{
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegErrorExit;
    errors.manager.emit_message = JpegEmitMessage;
    errors.manager.output_message = JpegOutputMessage;
    errors.message[0] = '\0';
}

// Runs libjpeg's compressor over the rows; false with errors.message set on a
// libjpeg error. *out is libjpeg's malloc'd buffer, freed by the caller.
bool Compress(JpegErrors& errors, jpeg_compress_struct& cinfo, const Bitmap& bitmap, int quality,
    unsigned char** out, unsigned long* outSize)
{
    InstallErrors(errors);
    cinfo.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = static_cast<JDIMENSION>(bitmap.width);
    cinfo.image_height = static_cast<JDIMENSION>(bitmap.height);
    cinfo.input_components = 3;
    // Our rows are blue-green-red; the conversion to YCbCr is the same as for
    // red-green-blue input, so the output is that of cjpeg on the same picture.
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(bitmap.ScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Reads the header and, for a picture of at most maxPixels, starts the
// decompression, so that cinfo's output size is known before the pixels are
// allocated; false on a libjpeg error or a larger picture. The bound comes
// before jpeg_start_decompress, which takes the memory of a multi-scan
// picture's coefficients at once.
bool ReadHeader(JpegErrors& errors, jpeg_decompress_struct& cinfo, const uint8_t* data, std::size_t size,
    std::uint64_t maxPixels)
{
    InstallErrors(errors);
    cinfo.err = &errors.manager;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const std::uint64_t pixels = std::uint64_t { cinfo.image_width } * cinfo.image_height;
    if (pixels > maxPixels) {
        std::snprintf(errors.message, sizeof errors.message,
            "the picture of %u x %u pixels is larger than the largest read (%llu pixels)", cinfo.image_width,
            cinfo.image_height, static_cast<unsigned long long>(maxPixels));
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // libjpeg turns colour and greyscale pictures into blue-green-red rows
    // itself; it refuses CMYK ones with its own message.
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    return true;
}

// Reads every row, top-down, rowBytes each, into `rows` and ends the
// decompression; false on a libjpeg error. The struct is destroyed whatever
// happens. `rows` grows with the rows decoded (from a first guess of
// `expected` bytes), so a damaged header that claims a huge picture in
// Huffman-coded data runs out of data before it has taken the memory it
// claims. Arithmetic-coded data cannot end early in a way the decoder sees:
// its encoder leaves out its last zero bytes, and the decoder puts zero bits in
// their place, legitimately, for as many rows as they would have covered. Such
// a picture is decoded to its last row, as djpeg does, within the pixel bound.
bool ReadRows(JpegErrors& errors, jpeg_decompress_struct& cinfo, std::vector<uint8_t>& rows,
    std::size_t rowBytes, std::size_t expected)
{
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const std::size_t total = rowBytes * cinfo.output_height;
    while (cinfo.output_scanline < cinfo.output_height) {
        const std::size_t at = static_cast<std::size_t>(cinfo.output_scanline) * rowBytes;
        if (at + rowBytes > rows.size()) {
            try {
                rows.resize(std::min(total, std::max({ at + rowBytes, 2 * rows.size(), expected })));
            } catch (...) {
                jpeg_destroy_decompress(&cinfo);
                throw;
            }
        }
        JSAMPROW row = rows.data() + at;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

[[noreturn]] void ThrowJpegError(const std::string& name, const char* message)
{
    throw Exception("JPEG \"" + name + "\": " + message + ".");
}
} // namespace

std::vector<uint8_t> EncodeJpeg(const Bitmap& source, int quality)
{
    source.CheckLayout();
    if (source.Empty())
        return {};
    Bitmap converted;
    const Bitmap& bitmap = In24Bit(source, converted);

    JpegErrors errors;
    jpeg_compress_struct cinfo {};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok = Compress(errors, cinfo, bitmap, quality, &out, &outSize);
    std::vector<uint8_t> bytes;
    if (ok && out)
        bytes.assign(out, out + outSize);
    std::free(out);
    if (!ok)
        throw Exception(std::string("JPEG encoding failed: ") + errors.message + ".");
    return bytes;
}

void WriteJpegFile(const std::string& path, const Bitmap& bitmap, int quality)
{
    const std::vector<uint8_t> bytes = EncodeJpeg(bitmap, quality);
    WriteFileBytes(path, bytes.data(), bytes.size());
}

Bitmap DecodeJpeg(const uint8_t* data, std::size_t size, const std::string& name, std::uint64_t maxPixels)
{
    if (size == 0)
        ThrowJpegError(name, "the file is empty");

    JpegErrors errors;
    jpeg_decompress_struct cinfo {};
    if (!ReadHeader(errors, cinfo, data, size, maxPixels))
        ThrowJpegError(name, errors.message);

    // libjpeg limits a picture to 65500 pixels a side, so the size fits an int.
    const int width = static_cast<int>(cinfo.output_width);
    const int height = static_cast<int>(cinfo.output_height);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // A first guess of the picture's bytes: camera pictures compress about ten to one.
    const std::size_t expected = std::max<std::size_t>(std::size_t { 1 } << 20, 64 * size);
    Bitmap bitmap;
    if (!ReadRows(errors, cinfo, bitmap.pixels, rowBytes, expected))
        ThrowJpegError(name, errors.message);
    bitmap.width = width;
    bitmap.height = height;
    return bitmap;
}

std::vector<uint8_t> ReadJpegFileBytes(const std::string& path)
{
    return ReadFileBytes(path, LargestJpegFileSize);
}

Bitmap DecodeJpegFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadJpegFileBytes(path);
    return DecodeJpeg(bytes.data(), bytes.size(), path);
}
