// SPDX-License-Identifier: Apache-2.0
#include "decoder/SourceList.h"

#include "decoder/InputError.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/PulseContext.h"
#include "platform/audio/PulseMainloop.h"

#include <pulse/channelmap.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

namespace talu::decoder {

namespace {

using namespace talu::platform::audio;

// Asks the sound server for its sources and its default source, and writes a source as a text line
// or as JSON. listSources() makes the two requests one after the other and hands both callbacks
// the same Listing to fill. Each callback sets its own flag and signals the mainloop, where
// answered() waits for that flag. Once both answers are in, the default source is marked by its
// name.
struct Listing {
    const PulseMainloop* loop = nullptr;
    std::vector<SourceInfo> sources;
    std::string defaultSource;
    bool done = false;
    bool serverTold = false;
};

// The flag is set even when no info came, so that a failed request ends the wait at once; the
// default name then stays empty.
void onServer(pa_context*, const pa_server_info* info, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (info && info->default_source_name) l->defaultSource = info->default_source_name;
    l->serverTold = true;
    l->loop->signal();
}

// Runs one introspection request and waits for its answer (`done`).
bool answered(const PulseMainloop& loop, const PulseContext& context, pa_operation* op, const bool& done)
{
    // A null operation means the request was not made, so there is nothing to wait for. A lost
    // context ends the wait early too.
    const bool ok = op && loop.waitUntil([&] { return done || context.isGone(); }, PulseContext::kSetupTimeout);
    if (op) {
        pa_operation_cancel(op);  // a no-op once it is done; the callback must not run after this
        pa_operation_unref(op);
    }
    // Checks the flag again, because the wait also ends when the context is gone.
    return ok && done;
}

// Called once for each source and then a last time with eol set, when info must not be read. An
// error arrives through eol as well and ends the wait in the same way.
void onSource(pa_context*, const pa_source_info* info, int eol, void* data)
{
    auto* l = static_cast<Listing*>(data);
    if (eol || !info) {
        l->done = true;
        l->loop->signal();
        return;
    }
    char map[PA_CHANNEL_MAP_SNPRINT_MAX];
    pa_channel_map_snprint(map, sizeof map, &info->channel_map);
    // A null name or description becomes an empty string, since a std::string cannot be made from
    // null. A source that monitors no sink carries PA_INVALID_INDEX. The default mark starts as
    // false because the default's name comes only with the second request.
    l->sources.push_back({info->name ? info->name : "", info->description ? info->description : "",
                          int(info->sample_spec.channels), int(info->sample_spec.rate),
                          info->monitor_of_sink != PA_INVALID_INDEX, false, map});
}

}  // namespace

std::vector<SourceInfo> listSources()
{
    const auto loop = std::make_shared<PulseMainloop>();
    if (!loop->isRunning()) throw InputError("no sound server to list the sources of");
    uint32_t result = 0;
    const std::shared_ptr<PulseContext> context = PulseContext::start(loop, result);
    if (!context) throw InputError("no sound server to list the sources of");
    // Lives on this stack while callbacks hold a pointer to it, so no request may outlast this
    // function; answered() cancels each one before it returns.
    Listing listing;
    listing.loop = loop.get();
    {
        // The wait for the context is a wait on the mainloop's condition: under its lock.
        MainloopLock lock(*loop);
        if (context->waitUntilReady(PulseContext::kSetupTimeout) != kResultOk)
            throw InputError("no sound server to list the sources of");
        // The second request is made only after the first has been answered, so their callbacks
        // never fill the listing in turns.
        if (!answered(*loop, *context, pa_context_get_source_info_list(context->handle(), onSource, &listing),
                      listing.done)
            || !answered(*loop, *context, pa_context_get_server_info(context->handle(), onServer, &listing),
                         listing.serverTold))
            throw InputError("the sound server did not list its sources");
    }
    // If the server named no default, the name to compare with is empty and no source with a name
    // is marked.
    for (SourceInfo& s : listing.sources) s.isDefault = s.name == listing.defaultSource;
    return listing.sources;
}

std::string missingSourceText(const std::string& name)
{
    return "no source " + name + " on the sound server (see --list-devices)";
}

// Three columns parted by tabs, so that spaces in a description do not blur them: name, then "2
// ch, 48000 Hz, monitor", then description. Like sourceJson(), it leaves out isDefault.
std::string sourceLine(const SourceInfo& s)
{
    return s.name + "\t" + std::to_string(s.channels) + " ch, " + std::to_string(s.rateHz) + " Hz"
           + (s.monitor ? ", monitor" : "") + "\t" + s.description;
}

nlohmann::ordered_json sourceJson(const SourceInfo& s)
{
    return {{"name", s.name},
            {"description", s.description},
            {"channels", s.channels},
            {"rate_hz", s.rateHz},
            {"monitor", s.monitor}};
}

}  // namespace talu::decoder
