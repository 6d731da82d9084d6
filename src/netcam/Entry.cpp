#include "capture/NetworkStream.h"
#include "netcam/FfmpegNetworkStream.h"

// The module's one exported symbol (capture/NetworkStream.h).
extern "C" __attribute__((visibility("default"))) NetworkStream* TorvelleOpenNetworkStream(
    const NetworkStreamRequest& request)
{
    return OpenFfmpegNetworkStream(request).release();
}
