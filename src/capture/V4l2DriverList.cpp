/*
 * Lists webcams and opens one by its index, from either a folder or a single device path. Open,
 * and Description for a folder, start from DevicePaths, which queries a folder's nodes afresh and
 * stores nothing, so an index can mean another camera after one is plugged in or removed.
 */
#include "capture/V4l2DriverList.h"

#include "capture/V4l2Driver.h"
#include "capture/V4l2Nodes.h"

#include <linux/videodev2.h>
#include <utility>

V4l2DriverList::V4l2DriverList(std::string place, bool oneDevice, std::shared_ptr<V4l2Io> io)
    : place(std::move(place))
    , oneDevice(oneDevice)
    , io(std::move(io))
{
}

std::shared_ptr<V4l2DriverList> V4l2DriverList::Folder(const std::string& folder, std::shared_ptr<V4l2Io> io)
{
    // The constructor is private, so std::make_shared could not reach it.
    return std::shared_ptr<V4l2DriverList>(new V4l2DriverList(folder, false, std::move(io)));
}

std::shared_ptr<V4l2DriverList> V4l2DriverList::Device(const std::string& path, std::shared_ptr<V4l2Io> io)
{
    return std::shared_ptr<V4l2DriverList>(new V4l2DriverList(path, true, std::move(io)));
}

bool V4l2DriverList::IsCaptureDevice(const std::string& path) const
{
    v4l2_capability capability {};
    return QueryNode(*io, path, capability)
        && (NodeCapabilities(capability) & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

std::vector<std::string> V4l2DriverList::DevicePaths() const
{
    // The path is returned without a query, so a device that is away shows only when Open tries
    // it.
    if (oneDevice)
        return { place };
    std::vector<std::string> paths;
    for (const std::string& path : VideoNodes(place)) {
        if (IsCaptureDevice(path))
            paths.push_back(path);
    }
    return paths;
}

std::string V4l2DriverList::Description() const
{
    if (oneDevice)
        return "la webcam " + place;
    const std::vector<std::string> paths = DevicePaths();
    return paths.empty() ? "aucune webcam dans " + place : "la première webcam, " + paths.front();
}

std::unique_ptr<CaptureDriver> V4l2DriverList::Open(int index, std::string& error)
{
    const std::vector<std::string> paths = DevicePaths();
    // With two webcams, 0 and 1 pass; an empty list refuses every index.
    if (index < 0 || static_cast<std::size_t>(index) >= paths.size()) {
        error = "Pas de pilote de capture n° " + std::to_string(index);
        return nullptr;
    }
    return V4l2Driver::Open(io, paths[static_cast<std::size_t>(index)], error);
}
