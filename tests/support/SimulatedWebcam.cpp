/*
 * Makes and drives the files behind a simulated webcam: a node file that starts with a header
 * page, and one picture file for each mode with the bytes that mode sends. The header is the only
 * record of whether the webcam is plugged in, its brightness and its counters, so it is read
 * afresh for each question and changed one field at a time. Scenes are converted to YUYV or JPEG
 * and swapped in whole. The test pattern is drawn and measured from the same two functions, so
 * that both sides agree on every pixel.
 */
#include "SimulatedWebcam.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <linux/videodev2.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace {
using namespace SimulatedWebcamNode;

// Reads errno, so it has to be called before another system call can change it.
[[noreturn]] void Throw(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A file that cannot be opened gives an empty result, not an exception; InstallPlugin relies on
// this for a plugin that is not built or not installed yet.
std::vector<std::uint8_t> FileContent(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file at once (a new file renamed over it), so that the plugin,
// perhaps in another process, reads either the old bytes or the new ones.
void ReplaceFile(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode = 0644)
{
    // The temporary file lies in the same folder, since a rename replaces a file in one step only
    // within one file system.
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        Throw(temporary);
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Closing may change errno, so the value from the write is kept for Throw.
    const int errorNumber = errno;
    ::close(fd);
    errno = errorNumber;
    // The mode given to open is cut down by the process's umask; chmod sets it in full, which the
    // node needs to be writable by other users.
    if (!written || ::chmod(temporary.c_str(), mode) != 0
        || std::rename(temporary.c_str(), path.c_str()) != 0)
        Throw(path);
}

std::uint8_t Clamped(double value)
{
    // Rounding can pass the end of the range: the blue difference of pure blue is 127.5, and 128 +
    // 127.5 may round to 256, which would wrap to 0 without the clamp.
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

void CopyName(char* target, std::size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    // At most size - 1 bytes are copied, so the text ends with a zero; a longer text is cut.
    std::memcpy(target, text.data(), std::min(text.size(), size - 1));
}
} // namespace

std::vector<SimulatedWebcam::Mode> SimulatedWebcam::UvcModes()
{
    return { { V4L2_PIX_FMT_YUYV, 640, 480, 30 }, { V4L2_PIX_FMT_YUYV, 320, 240, 30 },
        { V4L2_PIX_FMT_MJPEG, 640, 480, 30 }, { V4L2_PIX_FMT_MJPEG, 1280, 720, 30 },
        { V4L2_PIX_FMT_MJPEG, 1920, 1080, 30 } };
}

SimulatedWebcam::SimulatedWebcam(std::string path, const Scene& scene, Options options)
    : path(std::move(path))
    , scenePrefix(this->path)
    , options(std::move(options))
{
    // The prefix must be shorter than its field, leaving room for the final zero: CopyName would
    // otherwise cut it and the plugin would look for the pictures under a wrong name.
    if (this->options.modes.empty() || this->options.modes.size() > MaxModes
        || this->scenePrefix.size() >= sizeof NodeHeader::scenePrefix)
        throw std::runtime_error("a simulated webcam needs 1 to 16 modes and a shorter path");
    // The pictures are written before the node, so that whoever finds the node finds its pictures
    // too.
    Show(scene);
    NodeHeader header;
    std::memcpy(header.magic, Magic, sizeof Magic);
    header.plugged = 1;
    header.generation = 1;
    header.firstFrameDelayMs = this->options.firstFrameDelayMs;
    header.modeCount = static_cast<std::uint32_t>(this->options.modes.size());
    std::copy(this->options.modes.begin(), this->options.modes.end(), header.modes);
    CopyName(header.card, sizeof header.card, this->options.card);
    CopyName(header.busInfo, sizeof header.busInfo, this->options.busInfo);
    CopyName(header.scenePrefix, sizeof header.scenePrefix, scenePrefix);
    // The header is padded with zeros to a full page, because the frame buffers start at
    // HeaderBytes.
    std::vector<std::uint8_t> page(HeaderBytes, 0);
    std::memcpy(page.data(), &header, sizeof header);
    // Read and written by the program under test too, whoever it runs as.
    ReplaceFile(this->path, page, 0666);
}

SimulatedWebcam::~SimulatedWebcam()
{
    // A destructor must not throw, so failures to remove are ignored. The node goes by its current
    // path, the pictures by the first one, as Plug moves only the node.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    for (const Mode& mode : options.modes)
        std::filesystem::remove(SceneFileName(scenePrefix.c_str(), mode), ignored);
}

void SimulatedWebcam::Show(const Scene& scene)
{
    for (const Mode& mode : options.modes) {
        Bitmap picture = scene(static_cast<int>(mode.width), static_cast<int>(mode.height));
        // Checked before this mode's file is touched, but the modes are replaced one by one: a
        // throw here leaves the earlier ones with the new scene.
        if (picture.width != static_cast<int>(mode.width) || picture.height != static_cast<int>(mode.height)
            || picture.format != PixelFormat::pf24bit)
            throw std::runtime_error("the scene is not rendered at " + ModeName(mode));
        ReplaceFile(SceneFileName(scenePrefix.c_str(), mode),
            mode.pixelFormat == V4L2_PIX_FMT_YUYV ? ToYuyv(picture) : ToUvcJpeg(picture));
    }
}

std::vector<std::uint8_t> SimulatedWebcam::SceneBytes(const Mode& mode) const
{
    return FileContent(SceneFileName(scenePrefix.c_str(), mode));
}

NodeHeader SimulatedWebcam::ReadHeader() const
{
    NodeHeader header;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Throw(path);
    const bool read = ::pread(fd, &header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    // A short read sets no errno, so the message is made without it.
    if (!read)
        throw std::runtime_error(path + ": no header");
    return header;
}

void SimulatedWebcam::WriteField(std::size_t offset, const void* value, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        Throw(path);
    // Only the field's own bytes are written. Writing back a whole header would undo counts the
    // plugin had raised in the meantime.
    const bool written = ::pwrite(fd, value, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
    ::close(fd);
    if (!written)
        Throw(path);
}

void SimulatedWebcam::Unplug()
{
    const std::uint32_t out = 0;
    WriteField(offsetof(NodeHeader, plugged), &out, sizeof out);
}

void SimulatedWebcam::Plug(const std::string& newPath)
{
    if (!newPath.empty() && newPath != path) {
        // A rename keeps the same file, so programs that had the node open still read this header
        // and see the new generation. The scene prefix in the header stays as it was, and the
        // pictures stay where they are.
        if (std::rename(path.c_str(), newPath.c_str()) != 0)
            Throw(newPath);
        path = newPath;
    }
    const std::uint32_t generation = ReadHeader().generation + 1;
    const std::int32_t brightness = BrightnessDefault;
    const std::uint32_t in = 1;
    // The order matters: the generation and brightness are written while the webcam is still out.
    // With plugged set first, a file opened before the unplugging would match the old generation
    // and work again for a moment.
    WriteField(offsetof(NodeHeader, generation), &generation, sizeof generation);
    WriteField(offsetof(NodeHeader, brightness), &brightness, sizeof brightness);
    WriteField(offsetof(NodeHeader, plugged), &in, sizeof in);
}

std::int32_t SimulatedWebcam::Brightness() const
{
    return ReadHeader().brightness;
}

std::uint32_t SimulatedWebcam::Opened() const
{
    return ReadHeader().opened;
}

std::uint32_t SimulatedWebcam::Dequeued() const
{
    return ReadHeader().dequeued;
}

std::optional<SimulatedWebcam::Mode> SimulatedWebcam::StreamedMode() const
{
    const NodeHeader header = ReadHeader();
    // The header holds the index plus one: 0 means no stream yet, and 3 means modes[2].
    if (header.streamedMode == 0 || header.streamedMode > header.modeCount)
        return std::nullopt;
    return header.modes[header.streamedMode - 1];
}

std::string SimulatedWebcam::InstalledPluginPath()
{
    // libv4l2 asks its plugins in the order of their names and stops at the
    // first that claims the file: this one comes before libv4l-mplane, which
    // prints a line on standard error for every file it cannot query.
    return TORVELLE_V4L2_PLUGIN_DIR "/00-torvelle-simulated-webcam.so";
}

std::string SimulatedWebcam::InstallPlugin()
{
    const std::string built = TORVELLE_WEBCAM_PLUGIN;
    const std::string installed = InstalledPluginPath();
    const std::vector<std::uint8_t> bytes = FileContent(built);
    if (bytes.empty())
        return "the simulated webcam's plugin is not built: " + built;
    // An up-to-date plugin is left alone, so write access to the folder is needed only when the
    // bytes differ.
    if (FileContent(installed) == bytes)
        return {};
    std::error_code error;
    // The error is not looked at here: without the folder, the open below fails and gives the
    // reason.
    std::filesystem::create_directories(TORVELLE_V4L2_PLUGIN_DIR, error);
    // A hidden temporary name, which libv4l2's "*.so" never matches, renamed
    // over the old plugin: a process loading it meanwhile sees a whole file.
    const std::string temporary
        = TORVELLE_V4L2_PLUGIN_DIR "/.torvelle-simulated-webcam." + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot install the simulated webcam into libv4l2's plugin folder (" + temporary + ": "
            + std::strerror(errno) + "); the tests run as root";
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!written || std::rename(temporary.c_str(), installed.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        std::filesystem::remove(temporary, error);
        return "cannot install " + installed + ": " + reason;
    }
    return {};
}

SimulatedWebcam::PatternSquare SimulatedWebcam::PatternSquareAt(int width, int height, int x, int y)
{
    // Squares of an eighth of the width, from an eighth of the height down,
    // at even columns: no YUYV pair straddles their edges.
    const int side = width / 8 / 2 * 2;
    const int top = height / 8;
    // At 640x480 the side is 80 and the top 60: the squares fill rows 60 to 139, red in columns 80
    // to 159 and blue in columns 480 to 559.
    if (y < top || y >= top + side)
        return PatternSquare::None;
    if (x >= side && x < 2 * side)
        return PatternSquare::Red;
    if (x >= width - 2 * side && x < width - side)
        return PatternSquare::Blue;
    return PatternSquare::None;
}

int SimulatedWebcam::PatternGrey(int width, int height, int x, int y, int shift)
{
    if (PatternSquareAt(width, height, x, y) != PatternSquare::None)
        return -1;
    // For a shift of 0 or more the greys run from 32 to 223. At (300, 200) with no shift, 700 %
    // 192 is 124, which gives 156. Shifts that differ by a multiple of 192 draw the same picture.
    return 32 + (x + 2 * y + shift) % 192;
}

double SimulatedWebcam::PatternError(
    int width, int height, const std::function<int(int x, int y)>& grey, int shift, int firstRow)
{
    double total = 0;
    long count = 0;
    for (int y = firstRow; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int expected = PatternGrey(width, height, x, y, shift);
            if (expected >= 0) {
                total += std::abs(grey(x, y) - expected);
                ++count;
            }
        }
    }
    // With no grey pixel compared, as when firstRow is past the last row, the answer is the
    // largest error, so that an empty comparison does not pass for a match.
    return count == 0 ? 255 : total / static_cast<double>(count);
}

Bitmap SimulatedWebcam::Pattern(int width, int height, int shift)
{
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* pixel = picture.ScanLine(y);
        for (int x = 0; x < width; ++x, pixel += 3) {
            switch (PatternSquareAt(width, height, x, y)) {
            case PatternSquare::Red:
                // The bytes of a pixel are in the order blue, green, red.
                pixel[0] = 0, pixel[1] = 0, pixel[2] = 255;
                break;
            case PatternSquare::Blue:
                pixel[0] = 255, pixel[1] = 0, pixel[2] = 0;
                break;
            case PatternSquare::None:
                pixel[0] = pixel[1] = pixel[2]
                    = static_cast<std::uint8_t>(PatternGrey(width, height, x, y, shift));
                break;
            }
        }
    }
    return picture;
}

std::vector<std::uint8_t> SimulatedWebcam::ToYuyv(const Bitmap& picture)
{
    std::vector<std::uint8_t> yuyv;
    yuyv.reserve(static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 2);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        // Pixels are taken in pairs that share their chroma; the last column of an odd width is
        // left out.
        for (int x = 0; x + 1 < picture.width; x += 2) {
            double luma[2];
            double blueDifference = 0;
            double redDifference = 0;
            for (int i = 0; i < 2; ++i) {
                const double b = row[(x + i) * 3];
                const double g = row[(x + i) * 3 + 1];
                const double r = row[(x + i) * 3 + 2];
                luma[i] = 0.299 * r + 0.587 * g + 0.114 * b;
                // Each pixel adds half of its difference, which makes the average of the pair. The
                // divisors, 2 * (1 - 0.114) and 2 * (1 - 0.299), bring the differences to within
                // 127.5 of zero. Two red pixels give the bytes 76, 85, 76, 255.
                blueDifference += (b - luma[i]) / 1.772 / 2;
                redDifference += (r - luma[i]) / 1.402 / 2;
            }
            yuyv.push_back(Clamped(luma[0]));
            yuyv.push_back(Clamped(128 + blueDifference));
            yuyv.push_back(Clamped(luma[1]));
            yuyv.push_back(Clamped(128 + redDifference));
        }
    }
    return yuyv;
}

std::vector<std::uint8_t> SimulatedWebcam::ToUvcJpeg(const Bitmap& picture)
{
    jpeg_compress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    // The library allocates the buffer and may replace it as it grows; out and outSize are final
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    // The defaults depend on the input colour space set above, and they create the tables and
    // sampling factors changed below, so this call stays between the two.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    // 4:2:2, as UVC webcams send it.
    cinfo.comp_info[0].h_samp_factor = 2;
    // The defaults also halve the chroma vertically; a factor of 1 keeps a chroma row for every
    // row of pixels.
    cinfo.comp_info[0].v_samp_factor = 1;
    // Without the Huffman tables (the standard ones, which a Motion JPEG
    // decoder knows): marked as sent, and only the tables not sent written.
    for (JHUFF_TBL* table : cinfo.dc_huff_tbl_ptrs) {
        if (table != nullptr)
            table->sent_table = TRUE;
    }
    for (JHUFF_TBL* table : cinfo.ac_huff_tbl_ptrs) {
        if (table != nullptr)
            table->sent_table = TRUE;
    }
    // FALSE keeps the marks set above; TRUE would clear them and write all the tables.
    jpeg_start_compress(&cinfo, FALSE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's type for a row is not const, but compressing only reads it.
        JSAMPROW row = const_cast<JSAMPROW>(picture.ScanLine(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> bytes(out, out + outSize);
    // Destroying the compressor does not release the output buffer; it belongs to the caller and
    // comes from malloc.
    std::free(out);
    return bytes;
}
