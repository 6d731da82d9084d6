/*
 * Hands out a new test camera as driver 0, each one asking a copy of the same plug, and refuses
 * other indexes or a plug that answers no.
 */
#include "capture/TestCameraList.h"

#include <utility>

TestCameraList::TestCameraList(TestCamera::Plug plug)
    : plug(std::move(plug))
{
}

std::string TestCameraList::Description() const
{
    return "la caméra de test intégrée";
}

std::unique_ptr<CaptureDriver> TestCameraList::Open(int index, std::string& error)
{
    if (index != 0) {
        error = "Pas de pilote de capture n° " + std::to_string(index);
        return nullptr;
    }
    if (plug && !plug()) {
        error = "Caméra de test Torvelle débranchée";
        return nullptr;
    }
    return std::make_unique<TestCamera>(plug);
}
