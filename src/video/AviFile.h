#pragma once

#include "video/FfmpegHandles.h"

#include <string>

// One AVI file being written by libavformat's AVI muxer, with one video stream.
// Calls answer 0 or FFmpeg's negative error code; the recorder turns those into
// its own messages. The file is closed when the object goes, finished or not.
class AviFile {
public:
    AviFile() = default;
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Creates (or truncates) the file at path and the muxer for it.
    int Create(const std::string& path);
    // Adds the video stream, framesPerSecond frames a second.
    int AddVideoStream(int framesPerSecond);
    // The stream added, for its codec parameters before WriteHeader.
    AVStream* Stream() const { return stream; }
    // Writes the file's header; uncompressed rows are declared bottom-up.
    int WriteHeader();
    // Writes one packet whose times count in frames (1 / framesPerSecond).
    int WritePacket(AVPacket* packet);
    // Writes the index and the final sizes, then closes the file. Without a
    // header written it only closes. Answers the first error met.
    int Finish();
    bool HeaderWritten() const { return headerWritten; }

private:
    int CloseFile();

    FormatContextPtr muxer;
    AVStream* stream = nullptr; // owned by muxer
    AVRational frameTime { 1, 1 };
    bool headerWritten = false;
};
