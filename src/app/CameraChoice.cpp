#include "app/CameraChoice.h"

#include "app/CommandLine.h"
#include "capture/DriverChoice.h"
#include "capture/NetworkCamera.h"

std::shared_ptr<DriverList> ChosenCamera(
    int argc, char* argv[], const StoredSettingsRead& read, const std::string& networkModule, std::string& refusal)
{
    const std::string option = OptionValue(argc, argv, "--camera=");
    const CameraSettings& stored = read.settings.camera;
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
