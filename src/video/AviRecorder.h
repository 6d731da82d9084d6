#pragma once

#include "imaging/Bitmap.h"
#include "video/CompressionOptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class AviFile;
class FrameEncoder;

// Which compression OpenVideo uses: the recorder's default (uncompressed RGB 24),
// the compressor the user chooses (OnChooseCompression), or MPEG-4 part 2
// tagged DivX with that compressor's default options.
enum TAVICompressor { acDefault, acShowDialog, acDivX };

// How Width and Height are kept: multiples of 8 (value div 8 times 8).
enum TAVISizeRestriction { srForceBlock8x8 };

// Asked before an existing file is replaced; the question is "Overwrite file
// <full name>?". True (Yes) replaces the file, false (No) leaves it untouched.
using TConfirmOverwriteEvent = std::function<bool(const std::string& question)>;
// The compressor dialog: the options chosen (OK), or nothing (Cancel).
using TChooseCompressionEvent = std::function<std::optional<CompressionOptions>()>;

// Writes one AVI file of one video stream with libavformat's AVI muxer: frames
// of Width x Height pixels at FPS frames a second, compressed by one of
// AviCompressors(). One recording at a time. Errors are thrown as Exception
// with the texts the user sees.
class TAVIRecorder {
public:
    TAVIRecorder();
    // A recording still open is closed keeping its frames (errors are dropped).
    ~TAVIRecorder();
    TAVIRecorder(const TAVIRecorder&) = delete;
    TAVIRecorder& operator=(const TAVIRecorder&) = delete;

    // Frames per second (default 25); read by OpenVideo. 0 makes OpenVideo fail
    // with "Cannot create AVI stream.".
    uint8_t FPS() const { return fps; }
    void setFPS(uint8_t value) { fps = value; }
    // The frame size in pixels (default 320 x 200). A value of 0 or less, equal
    // to the current one, or given while a recording is open is ignored; any
    // other is stored reduced to a multiple of 8.
    int Width() const { return width; }
    void setWidth(int value);
    int Height() const { return height; }
    void setHeight(int value);
    // The AVI file's full name.
    const std::string& Filename() const { return filename; }
    void setFilename(const std::string& value) { filename = value; }
    TAVICompressor Compressor() const { return compressor; }
    void setCompressor(TAVICompressor value) { compressor = value; }
    TAVISizeRestriction SizeRestriction() const { return sizeRestriction; }
    void setSizeRestriction(TAVISizeRestriction value) { sizeRestriction = value; }

    // Set by the window: the overwrite confirmation (unset counts as No) and the
    // compressor dialog for acShowDialog (unset counts as Cancel).
    TConfirmOverwriteEvent OnConfirmOverwrite;
    TChooseCompressionEvent OnChooseCompression;

    // Starts a recording into Filename. An existing file is replaced only after
    // OnConfirmOverwrite says Yes; No answers false and changes nothing. Then the
    // file and its stream are made and the compression chosen by Compressor is
    // opened; Cancel in the dialog leaves no compressor chosen, which fails as
    // "Cannot make compressed stream. No such compressor found". Any failure
    // deletes the partial file and throws one of: "Cannot create AVI file. Disk
    // full or file in use?", "Cannot create AVI stream.", "Cannot make compressed
    // stream. " (+ "No such compressor found"), "AVIStreamSetFormat Error".
    // Answers true with a recording open at frame 0. A recording already open
    // is first closed, keeping its frames.
    bool OpenVideo();
    // Draws the picture (any form) at (0,0) on the recorder's frame, without
    // scaling and cut at the right and bottom (the frame keeps its previous
    // pixels where a smaller picture does not reach), and adds the frame as the
    // next one, a key frame where the compressor leaves the choice. Throws "Add
    // Frame Error" when it cannot be written, "Cannot add frame to AVI. AVI
    // file not created." without a recording.
    void AddVideoFrame(const Bitmap& picture);
    // Ends the recording: the compressor's last frames, the index, the file
    // closed; then deleted when deleteFile is set. Afterwards no recording is
    // open, whatever failed. Throws "Cannot close AVI file. AVI file not
    // created." without a recording, and "Cannot close AVI file. " + the
    // system's reason when a file to be kept could not be completed.
    void CloseVideo(bool deleteFile);

    // True between a successful OpenVideo and CloseVideo.
    bool Recording() const { return recording; }
    // The compression of the open (or last) recording.
    const CompressionOptions& Options() const { return options; }
    // Frames added to the open (or last) recording.
    int FrameCount() const { return frameIndex; }

    // True when these bytes can go into the open recording as they are: the
    // compressor is Motion JPEG and they are a whole sequential 8-bit JPEG file
    // (grey or colour) of exactly Width x Height pixels.
    bool CanCopyJpeg(const uint8_t* data, std::size_t size) const;
    // Adds those bytes as the next frame without decoding them. The recorder's
    // frame is left as it was. Throws "Add Frame Error" when CanCopyJpeg is
    // false or the frame cannot be written, "Cannot add frame to AVI. AVI file
    // not created." without a recording.
    void AddJpegFrame(const uint8_t* data, std::size_t size);

private:
    // Closes whatever is open; answers FFmpeg's first error, or 0.
    int Release(bool deleteFile);
    [[noreturn]] void FailOpen(const std::string& message);

    uint8_t fps = 25;
    int width = 320;
    int height = 200;
    std::string filename;
    TAVICompressor compressor = acDefault;
    TAVISizeRestriction sizeRestriction = srForceBlock8x8;

    bool recording = false;
    std::string recordingPath; // the file the open recording writes
    CompressionOptions options;
    Bitmap frame; // Width x Height, pf24bit
    std::unique_ptr<AviFile> file;
    std::unique_ptr<FrameEncoder> encoder;
    int frameIndex = 0;
};
