// SPDX-License-Identifier: Apache-2.0
#include "decoder/LinePlan.h"

#include "decoder/FileInput.h"
#include "decoder/InputError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace talu::decoder {

namespace {

const SourceInfo& sourceNamed(const std::string& device, const std::vector<SourceInfo>& sources)
{
    const auto found = std::find_if(sources.begin(), sources.end(), [&device](const SourceInfo& s) {
        return device.empty() ? s.isDefault : s.name == device;
    });
    if (found == sources.end()) throw InputError(missingSourceText(device.empty() ? "(the default)" : device));
    return *found;
}

DevicePlan planDevice(const std::string& device, int channel, const std::vector<SourceInfo>& sources)
{
    const SourceInfo& source = sourceNamed(device, sources);
    DevicePlan plan{device, std::max(source.channels, 1), source.channelMap, {}};
    if (channel == kAllChannels) {
        for (int c = 1; c <= plan.channels; ++c) plan.decoded.push_back(c);
    } else if (channel > plan.channels) {
        throw InputError((device.empty() ? std::string("the default source ") + source.name : "source " + device)
                         + ": no channel " + std::to_string(channel) + " (it has " + std::to_string(plan.channels)
                         + ")");
    } else {
        plan.decoded.push_back(channel);
    }
    return plan;
}

}  // namespace

std::optional<int> parseChannel(const std::string& text)
{
    if (text == "all") return kAllChannels;
    char* end = nullptr;
    errno = 0;
    const long channel = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || channel < 1 || channel > INT32_MAX)
        return std::nullopt;
    return int(channel);
}

std::string checkLineOptions(const std::vector<std::string>& devices, const std::vector<std::string>& inputs)
{
    if (!inputs.empty() && !devices.empty()) return "--device is for live capture, not for recordings";
    for (auto d = devices.begin(); d != devices.end(); ++d) {
        if (d->empty()) return "--device needs a source's name";
        if (std::find(devices.begin(), d, *d) != d) return "--device " + *d + " is named twice";
    }
    return "";
}

std::vector<DevicePlan> planDevices(const std::vector<std::string>& devices, std::optional<int> channel,
                                    const std::vector<SourceInfo>& sources)
{
    std::vector<std::string> named = devices;
    if (named.empty()) named.emplace_back();  // the default source
    std::vector<DevicePlan> plans;
    for (const std::string& device : named) {
        if (channel) {
            plans.push_back(planDevice(device, *channel, sources));
            continue;
        }
        // Some servers capture from another source when asked for one they
        // lack: it must be there before it is asked for.
        if (!device.empty()) sourceNamed(device, sources);
        plans.push_back({device, 1, "", {0}});
    }
    return plans;
}

}  // namespace talu::decoder
