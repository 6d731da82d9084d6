#pragma once

#include <string>

// FFmpeg's text for one of its error codes (a negative AVERROR value).
std::string FfmpegErrorText(int errorCode);
