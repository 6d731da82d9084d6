#pragma once

#include "capture/V4l2Io.h"

#include <cstdint>
#include <linux/videodev2.h>
#include <string>
#include <vector>

// What the device nodes of a folder such as /dev are, shared by the list of
// webcams and by a driver looking for its webcam again.

// The "videoN" entries of a folder in the order of N, capture devices or not.
std::vector<std::string> VideoNodes(const std::string& folder);
// Opens the node at path just long enough to ask what it is, without a word
// on standard error; false when it does not open or answer.
bool QueryNode(V4l2Io& io, const std::string& path, v4l2_capability& capability);
// The capabilities of the opened device node: its own set where the device
// gives one, else those of the whole device.
std::uint32_t NodeCapabilities(const v4l2_capability& capability);
