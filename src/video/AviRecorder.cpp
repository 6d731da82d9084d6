#include "video/AviRecorder.h"

#include "platform/Exception.h"
#include "video/AviCompressors.h"
#include "video/AviFile.h"
#include "video/DrawAtOrigin.h"
#include "video/FfmpegError.h"
#include "video/FileExists.h"
#include "video/FrameEncoder.h"
#include "video/JpegFrameHeader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <mutex>
#include <unistd.h>

namespace {
const char* const kNotCreatedForAdd = "Cannot add frame to AVI. AVI file not created.";
const char* const kNotCreatedForClose = "Cannot close AVI file. AVI file not created.";
const char* const kAddFrameError = "Add Frame Error";

// The recorder speaks through its exceptions; FFmpeg's own chatter (x264's
// statistics, format notes) would only clutter a terminal.
void QuietenFfmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

CompressionOptions DefaultsOf(const char* encoderName)
{
    const AviCompressor* found = FindAviCompressor(encoderName);
    if (found)
        return found->defaults;
    CompressionOptions options;
    options.encoderName = encoderName; // refused later as "No such compressor found"
    return options;
}
} // namespace

TAVIRecorder::TAVIRecorder()
{
    QuietenFfmpeg();
}

TAVIRecorder::~TAVIRecorder()
{
    if (recording)
        Release(false);
}

void TAVIRecorder::setWidth(int value)
{
    if (value <= 0 || value == width || recording)
        return;
    width = value / 8 * 8;
}

void TAVIRecorder::setHeight(int value)
{
    if (value <= 0 || value == height || recording)
        return;
    height = value / 8 * 8;
}

bool TAVIRecorder::OpenVideo()
{
    if (recording)
        Release(false);

    // An existing file is replaced only with the user's consent.
    if (FileExists(filename)) {
        if (!OnConfirmOverwrite || !OnConfirmOverwrite("Overwrite file " + filename + "?"))
            return false;
        // Not checked: a file that cannot be removed is truncated by the
        // creation below, or makes it fail with its own message.
        ::unlink(filename.c_str());
    }

    // The frame the pictures are drawn on; from here on a failure closes the
    // recording and deletes its file.
    frame = Bitmap(width, height);
    recording = true;
    recordingPath = filename;
    frameIndex = 0;
    options = CompressionOptions {};

    file = std::make_unique<AviFile>();
    if (file->Create(filename) < 0)
        FailOpen("Cannot create AVI file. Disk full or file in use?");

    // One video stream, FPS frames a second.
    if (file->AddVideoStream(fps) < 0)
        FailOpen("Cannot create AVI stream.");

    // The compression options; Cancel in the dialog leaves them empty.
    switch (compressor) {
    case acDefault:
        options = DefaultsOf("rawvideo");
        break;
    case acDivX:
        options = DefaultsOf("mpeg4");
        break;
    case acShowDialog:
        if (OnChooseCompression) {
            std::optional<CompressionOptions> chosen;
            try {
                chosen = OnChooseCompression();
            } catch (...) {
                Release(true);
                throw;
            }
            if (chosen)
                options = *chosen;
        }
        break;
    }

    encoder = std::make_unique<FrameEncoder>();
    const int opened = encoder->Open(options, width, height, fps);
    if (opened == AVERROR_ENCODER_NOT_FOUND)
        FailOpen("Cannot make compressed stream. No such compressor found");
    if (opened < 0)
        FailOpen("Cannot make compressed stream. ");

    // The stream's format, written with the file's header.
    if (encoder->DescribeStream(file->Stream()) < 0 || file->WriteHeader() < 0)
        FailOpen("AVIStreamSetFormat Error");

    return true;
}

void TAVIRecorder::FailOpen(const std::string& message)
{
    Release(true);
    throw Exception(message);
}

void TAVIRecorder::AddVideoFrame(const Bitmap& picture)
{
    if (!recording)
        throw Exception(kNotCreatedForAdd);
    DrawAtOrigin(picture, frame);
    if (encoder->Encode(frame, frameIndex, *file) < 0)
        throw Exception(kAddFrameError);
    ++frameIndex;
}

bool TAVIRecorder::CanCopyJpeg(const uint8_t* data, std::size_t size) const
{
    if (!recording || !encoder->IsMotionJpeg())
        return false;
    const std::optional<JpegFrameHeader> header = ReadJpegFrameHeader(data, size);
    return header && header->sequentialHuffman && header->precision == 8
        && (header->components == 1 || header->components == 3) && header->width == width
        && header->height == height;
}

void TAVIRecorder::AddJpegFrame(const uint8_t* data, std::size_t size)
{
    if (!recording)
        throw Exception(kNotCreatedForAdd);
    if (!CanCopyJpeg(data, size) || encoder->WriteJpeg(data, size, frameIndex, *file) < 0)
        throw Exception(kAddFrameError);
    ++frameIndex;
}

void TAVIRecorder::CloseVideo(bool deleteFile)
{
    if (!recording)
        throw Exception(kNotCreatedForClose);
    const int result = Release(deleteFile);
    if (result < 0 && !deleteFile)
        throw Exception("Cannot close AVI file. " + FfmpegErrorText(result));
}

int TAVIRecorder::Release(bool deleteFile)
{
    frame = Bitmap();
    int result = 0;
    if (file) {
        if (encoder && file->HeaderWritten())
            result = encoder->Flush(*file);
        const int finished = file->Finish();
        if (result >= 0)
            result = finished;
    }
    encoder.reset();
    file.reset();
    recording = false;
    // Not checked: after a failed creation there may be no file to delete.
    if (deleteFile)
        ::unlink(recordingPath.c_str());
    return result;
}
