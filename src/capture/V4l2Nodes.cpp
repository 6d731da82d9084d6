/*
 * Finds a folder's videoN entries by name alone, without opening them, and asks a given node for
 * its capabilities. NodeCapabilities reads the structure that a successful QueryNode filled.
 */
#include "capture/V4l2Nodes.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

namespace {
// The number of a "videoN" entry, or -1 for any other name.
long DeviceNumber(const std::string& name)
{
    static const std::string prefix = "video";
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size());
    // At most six digits keeps std::stol in range: video10 gives 10, video1234567 gives -1.
    if (digits.size() > 6
        || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return -1;
    return std::stol(digits);
}
} // namespace

std::vector<std::string> VideoNodes(const std::string& folder)
{
    std::vector<std::pair<long, std::string>> found;
    std::error_code error;
    // A folder that cannot be opened gives an empty list.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const long number = DeviceNumber(entry->path().filename().string());
        if (number >= 0)
            found.emplace_back(number, entry->path().string());
    }
    // Ordering by number puts video2 before video10, which ordering by name would not.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

bool QueryNode(V4l2Io& io, const std::string& path, v4l2_capability& capability)
{
    return io.QueryCapability(path, capability) == 0;
}

std::uint32_t NodeCapabilities(const v4l2_capability& capability)
{
    // The whole device's set can include video capture even for a node that carries only metadata.
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? capability.device_caps
                                                                 : capability.capabilities;
}
