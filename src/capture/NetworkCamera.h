#pragma once

#include "capture/CaptureDriver.h"
#include "capture/DriverList.h"
#include "capture/NetworkStream.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

// Opens a network stream: the module's entry, or a test's own stream.
using NetworkStreamOpener = std::function<std::unique_ptr<NetworkStream>(const NetworkStreamRequest&)>;

// The opener of the module file at `path` (torvelle-netcam.so), loaded on the
// first call and kept for the life of the process; empty, with the reason
// (UTF-8), when it cannot be loaded.
NetworkStreamOpener LoadNetworkModule(const std::string& path, std::string& error);

// Whether the text is a network camera's address (rtsp://, http://, https://).
bool IsNetworkCameraAddress(const std::string& text);
// The address without the user name and password it may hold: how it is
// shown, in the journal, a box or a dialog.
std::string AddressWithoutLogin(const std::string& address);

// How old the newest frame may be at a grab before the camera counts as
// silent: two seconds, or two of the camera's frame intervals when longer.
int StaleFrameLimitMs(int frameIntervalMs);

// The decoder threads of an inter-coded stream on this machine: one on a
// board (four cores or fewer), two otherwise.
int NetworkDecoderThreads();

// A network camera as a capture driver: the stream is read on a thread of its
// own; a grab takes the newest frame (decoded then, as far as it had not
// been: see NetworkStream); a window whose frames
// nobody sees only keeps up (KeepUp) and decodes nothing. The camera fails
// (ReadFrame or KeepUp answer Failed) when the stream fails (refused, closed,
// silent), when its newest frame is older than StaleFrameLimitMs, or when no
// frame decodes for that long: a stale frame is never handed out. Its
// Reopener connects again in the background and gives the camera back once a
// frame came.
class NetworkCamera : public CaptureDriver {
public:
    // Starts connecting now; the first frame comes later (a grab waits for
    // it as for a webcam's first).
    NetworkCamera(NetworkStreamOpener open, NetworkStreamRequest request);
    // Over a stream already connected (a camera come back).
    NetworkCamera(NetworkStreamOpener open, NetworkStreamRequest request, std::unique_ptr<NetworkStream> stream);
    ~NetworkCamera() override;

    // The address without its login.
    std::string Name() const override;
    // The camera's own size, once known: the only one.
    std::vector<FrameSize> FrameSizes() override;
    FrameSize CurrentFrameSize() const override;
    // Only the size the camera sends is accepted.
    bool SetFrameSize(FrameSize size, std::string& error) override;
    std::vector<DriverControl> Controls() override;
    bool SetControl(std::uint32_t id, std::int32_t value, std::string& error) override;
    FrameResult ReadFrame(Bitmap& frame, int waitMs) override;
    FrameResult KeepUp(Bitmap& frame) override;
    // The stream keeps up by itself: KeepUp only judges it, twice a second.
    int KeepUpIntervalMs() const override;
    std::string FailureText() const override;
    DriverReopener Reopener() const override;
    void SetLookNow(std::function<void()> lookNow) override;

private:
    // Failed (with the failure noted) when the stream failed or went silent.
    bool Judge(const NetworkStreamStatus& status);

    NetworkStreamOpener open;
    NetworkStreamRequest request;
    std::unique_ptr<NetworkStream> stream;
    NetworkPicture picture;
    std::uint64_t taken = 0;
    // When the frame last handed out came (at the latest), or when the camera
    // was opened: how old the window's frame is while no newer one decodes.
    std::chrono::steady_clock::time_point heldFrameFrom;
    FrameSize size;
    bool failed = false;
    std::string failure;
    std::function<void()> lookNow;
};

// A network camera as the one driver of a capture window (index 0).
class NetworkCameraList : public DriverList {
public:
    // modulePath: where torvelle-netcam.so is; loaded at the first connection.
    NetworkCameraList(std::string modulePath, std::string address, std::string user = {}, std::string password = {});
    // Over a test's streams.
    NetworkCameraList(NetworkStreamOpener open, std::string address, std::string user = {}, std::string password = {});

    std::string Description() const override;
    std::unique_ptr<CaptureDriver> Open(int index, std::string& error) override;

private:
    std::string modulePath;
    NetworkStreamOpener open;
    NetworkStreamRequest request;
};
