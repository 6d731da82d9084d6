#pragma once

#include "imaging/Bitmap.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

class TAVIRecorder;

// One picture as the compilation takes it, for the preview.
struct CompiledPicture {
    int number; // 1, 2, 3...
    const std::string& path;
    // The decoded picture, or null when its JPEG bytes go into the video as they
    // are (the copy path); valid only during the event.
    const Bitmap* decoded;
    // The file's bytes; valid only during the event.
    std::span<const uint8_t> jpegBytes;
};

// What a compilation tells its window (or terminal) while it runs; each is
// called only when set, on the caller's thread, from inside Toggle.
struct VideoCompilationEvents {
    // The button's new caption: "STOP" when a compilation starts, "CREER" back at idle.
    std::function<void(const std::string& caption)> OnButtonCaption;
    // A refused start: a message box with this text, this caption and OK.
    std::function<void(const std::string& text, const std::string& caption)> OnRefusal;
    // A picture has been read: show it.
    std::function<void(const CompiledPicture& picture)> OnPictureLoaded;
    // A frame has been added: "Image n° 0012".
    std::function<void(const std::string& text)> OnProgress;
    // Serve the pending window messages (once after every frame). A click on the
    // button served here calls Toggle again, nested in the running one.
    std::function<void()> OnServeMessages;
    // The video is complete (also after a stop): open it with the desktop.
    std::function<void(const std::string& videoPath)> OnVideoFinished;
};

// The compilation of a folder of numbered pictures (image_0001.jpg onwards) into
// video.avi in the same folder, through a recorder that the window owns and
// whose OnConfirmOverwrite and OnChooseCompression it sets. The window's button
// and a headless caller run the same Toggle.
//
// States: idle (Stopped, no loop running), compiling (not Stopped) and stopping
// (Stopped while the loop still runs, between a STOP click and the loop's end).
// A click while stopping is ignored, so no compilation ever starts inside
// another; the recorder holds one recording at a time.
class VideoCompilation {
public:
    enum class State { Idle, Compiling, Stopping };
    enum class Outcome {
        StopAsked, // the click asked the running compilation to stop
        Ignored, // the click came while a stopped compilation was still ending
        Refused, // no folder, or no first picture: the message was shown
        OverwriteDeclined, // the user kept the existing video.avi
        Finished, // the video is complete: every picture up to the first gap, or up to a stop
    };
    struct Result {
        Outcome outcome = Outcome::Ignored;
        std::string message; // the refusal's text
        std::string videoPath; // finished and overwriteDeclined
        int frames = 0; // finished: frames in the video
        bool stoppedByUser = false; // finished: ended by a STOP click rather than a gap
    };

    VideoCompilation(TAVIRecorder& recorder, VideoCompilationEvents events = {});

    // The button's click. Idle: starts a compilation of the folder named by
    // folderText ("/" added when missing) at framesPerSecond, compressed as the
    // user chooses, and returns when it has ended. Compiling: asks it to stop
    // before its next picture. Any error after the start (the recorder's, a
    // damaged picture) closes the recording keeping the frames written so far,
    // returns to idle, and goes on to the caller.
    Result Toggle(const std::string& folderText, uint8_t framesPerSecond);

    bool Stopped() const { return stopped; }
    State CurrentState() const;

    // When set and the chosen compressor is Motion JPEG, each picture whose JPEG
    // has exactly the video's frame size is copied into the video without being
    // decoded; the others go the usual way. Off by default.
    bool CopyJpeg() const { return copyJpeg; }
    void setCopyJpeg(bool value) { copyJpeg = value; }

    VideoCompilationEvents Events;

    static constexpr const char* CreateCaption = "CREER";
    static constexpr const char* StopCaption = "STOP";

private:
    Result Compile(const std::string& folderText, uint8_t framesPerSecond);
    void AddPicture(int number, const std::string& path);
    Result Refuse(const std::string& text);
    void ReturnToIdle();

    TAVIRecorder& recorder;
    bool stopped = true;
    bool running = false; // a compilation is on the stack, stopped or not
    bool copyJpeg = false;

    // The state of one compilation.
    Bitmap working; // W x H of the first picture; never cleared between pictures
    std::vector<uint8_t> lastCopied; // the last picture copied without decoding
    bool workingBehind = false; // lastCopied has not been drawn on `working` yet
};
