#pragma once

#include "capture/NetworkStream.h"

#include <memory>

// A network camera read over FFmpeg (capture/NetworkStream.h): RTSP (over
// TCP), HTTP multipart Motion JPEG, and HTTP single pictures (fetched again
// and again), with basic and digest logins.
std::unique_ptr<NetworkStream> OpenFfmpegNetworkStream(const NetworkStreamRequest& request);

// The address with the user name and password put into it, percent-encoded,
// as FFmpeg reads them (user and password replace any already there); the
// address unchanged when both are empty.
std::string AddressWithLogin(const std::string& address, const std::string& user, const std::string& password);
