/*
 * Settles which camera list a run uses and keeps a login given in argv from staying there. The
 * option is copied first, then argv is rewritten in place, and the copy decides between the stored
 * address and the drivers for the option. Either path can end in a null list with its reason in
 * `refusal`.
 */
#include "app/CameraChoice.h"

#include "app/CommandLine.h"
#include "capture/DriverChoice.h"
#include "capture/NetworkCamera.h"
#include "capture/NetworkStream.h"

#include <cstring>
#include <string_view>

namespace {
// A login in --camera is taken out of the process's own command line (what
// /proc/PID/cmdline and ps show) once read: the address stays, without it,
// and the bytes it leaves are zeros.
void HideCameraLogins(int argc, char* argv[])
{
    constexpr std::string_view prefix = "--camera=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.data(), prefix.size()) != 0)
            continue;
        char* const address = argv[i] + prefix.size();
        const std::size_t length = std::strlen(address);
        const AddressLogin login = FindAddressLogin(address);
        if (login.begin == login.end)
            continue;
        // With length 20 and a login from 7 to 11, rest is 9: bytes 11 to 19 move to 7 to 15, and
        // zeros fill 16 to 19, ending the shorter string.
        const std::size_t rest = length - login.end;
        std::memmove(address + login.begin, address + login.end, rest);
        std::memset(address + login.begin + rest, 0, login.end - login.begin);
    }
}
} // namespace

std::shared_ptr<DriverList> ChosenCamera(int argc, char* argv[], const StoredSettingsRead& read,
    const std::string& networkModule, std::string& refusal)
{
    const std::string option = OptionValue(argc, argv, "--camera=");
    // Must follow the copy above, which still needs the login.
    HideCameraLogins(argc, argv);
    const CameraSettings& stored = read.settings.camera;
    // An empty "--camera=" counts as no option, so the stored address applies.
    if (option.empty() && read.outcome == StoredSettingsRead::Outcome::Loaded && !stored.address.isEmpty()) {
        const std::string address = stored.address.toStdString();
        if (!IsNetworkCameraAddress(address)) {
            refusal = "torvelle: [CAMERA] Adresse=" + AddressWithoutLogin(address)
                + " : rtsp://..., http://... ou https://... attendu";
            return nullptr;
        }
        return std::make_shared<NetworkCameraList>(
            networkModule, address, stored.user.toStdString(), stored.password.toStdString());
    }
    std::shared_ptr<DriverList> drivers
        = DriversForCameraOption(option, OptionValue(argc, argv, "--test-camera-unplug="), networkModule);
    if (!drivers)
        refusal = UnknownCameraOptionText(option);
    return drivers;
}
