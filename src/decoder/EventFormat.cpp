// SPDX-License-Identifier: Apache-2.0
#include "decoder/EventFormat.h"

#include "calls/CallTexts.h"
#include "decoder/NameText.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace talu::decoder {

namespace {

// Turns an event and its origin into a text line or a JSON object, along with the names and times
// both need. textLine() and toJson() each branch on whether the origin is live: a live event gets
// a wall-clock time from eventTime(), a recorded one its offset from the start of the input. The
// clock functions share localTime(), which splits a time point into calendar fields and
// milliseconds. Details that a cut call never settled are left out of both forms, not printed as
// zeros. Nothing here keeps state between calls.
std::string fixed1(double x)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.1f", x);
    return buf;
}

std::string twoDigits(int32_t n)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", int(n));
    return buf;
}

// The separator goes in only once something has been written, so there is none at either end:
// "TALU" and "SR34sip1" with "/" give "TALU/SR34sip1", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& parts, const char* sep)
{
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : sep) + p;
    return out;
}

std::tm localTime(std::chrono::system_clock::time_point t, int& millis)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
    // Integer division rounds toward zero, so times before the epoch are shifted to round down.
    // This keeps millis in 0..999: -1 ms gives second -1 and 999 ms, where plain division would
    // give second 0 and -1 ms.
    const std::time_t secs = std::time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    millis = int(ms - int64_t(secs) * 1000);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

// The clearing tone a catalog variant names: mode 0's by that mode's name,
// the one the other modes share as "other".
const calls::ModeTone* clearingTone(const std::string& variant)
{
    const calls::CallModeRow& first = calls::kCallModes[0];
    if (variant == calls::ModeName(first)) return first.clearing;
    if (variant == "other") return &calls::kCodeClearing;
    // A variant that matches neither name, such as an empty one, gives null, and identityText()
    // then prints the kind alone.
    return nullptr;
}

}  // namespace

std::string liveLineName(const std::string& device, int channel)
{
    // Channel 0 means the mono mix and adds no suffix: an empty device gives "default", and with
    // channel 2 "default:2".
    const std::string name = device.empty() ? std::string("default") : device;
    return channel > 0 ? name + ":" + std::to_string(channel) : name;
}

std::string fileLineName(const std::string& path, int channel)
{
    return utf8Replaced(path.substr(path.rfind('/') + 1)) + ":" + std::to_string(channel);  // npos + 1 is 0
}

std::string prefixed(const EventOrigin& origin, const std::string& text)
{
    return origin.prefix.empty() ? text : origin.prefix + ": " + text;
}

std::chrono::system_clock::time_point eventTime(const Event& e, const EventOrigin& o)
{
    // The offset is a floating-point number of seconds, so it has to be cast to the clock's own
    // integer duration before the sum fits the return type. The cast drops any fraction of a clock
    // tick.
    return o.startTime
           + std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(e.startSeconds));
}

std::string identityText(const Event& e)
{
    const CallIdentity& id = e.identity;
    std::string s = kindName(e.kind);
    switch (e.kind) {
    case EventKind::PairCall:
        s.append(" ").append(joined(id.modes, "/"));
        // Button 0 means the call was cut before its button was known, so only the modes are
        // printed. The number is padded to two digits: 5 becomes 05.
        if (id.button > 0)
            s.append(" button ").append(twoDigits(id.button)).append(" \"").append(id.caption).append("\"");
        break;
    case EventKind::GridCall:
        s += " DTIV";
        if (id.column > 0) s.append(" \"").append(id.caption).append("\"");
        break;
    case EventKind::CircularCall:
        s += " DTIV";
        if (!id.circular.empty()) s.append(" ").append(id.circular);
        break;
    case EventKind::RoleTone:
        if (!id.role.empty()) s.append(" ").append(id.role).append("-").append(std::to_string(id.roleFrequency));
        if (e.pilotMix) s.append(" +").append(calls::PilotText());
        break;
    case EventKind::ClearingTone:
        if (const calls::ModeTone* tone = clearingTone(id.variant)) s.append(" ").append(calls::ClearingText(*tone));
        break;
    case EventKind::KeyDown: s.append(" ").append(calls::KeyDownTones()); break;
    case EventKind::KeyUp: s.append(" ").append(calls::KeyUpTones()); break;
    case EventKind::Pilot: s.append(" ").append(calls::PilotText()); break;
    case EventKind::Tone: break;
    }
    return s;
}

std::string offsetText(double seconds)
{
    // Rounding to whole milliseconds comes before the split, so a carry reaches every field:
    // 59.9996 s becomes 60000 ms and prints 00:01:00.000. Negative offsets print as zero. Hours
    // are not wrapped, so 100 hours print as 100:00:00.000.
    const int64_t ms = std::llround(std::max(0.0, seconds) * 1000.0);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000));
    return buf;
}

std::string isoTime(std::chrono::system_clock::time_point t)
{
    int millis = 0;
    const std::tm tm = localTime(t, millis);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &tm);
    // The UTC offset in minutes. The sign is printed apart from the digits because the hour part
    // can be zero: -30 minutes must give -00:30, and -210 gives -03:30.
    const long off = tm.tm_gmtoff / 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s.%03d%c%02ld:%02ld", date, millis, off < 0 ? '-' : '+', std::labs(off) / 60,
                  std::labs(off) % 60);
    return buf;
}

std::string dateText(std::chrono::system_clock::time_point t)
{
    int millis = 0;
    const std::tm tm = localTime(t, millis);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

std::string clockText(std::chrono::system_clock::time_point t)
{
    int millis = 0;
    const std::tm tm = localTime(t, millis);
    char buf[32];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    char ms[8];
    std::snprintf(ms, sizeof ms, ".%03d", millis);
    return std::string(buf) + ms;
}

std::string textLine(const Event& e, const EventOrigin& o)
{
    const std::string when = o.live ? clockText(eventTime(e, o)) : offsetText(e.startSeconds);
    std::string freqs;
    // Tones keep the order of the event and are joined by a slash with one decimal: 440 and 3300
    // Hz give "440.0/3300.0".
    for (const ToneHeard& t : e.tones) freqs.append(freqs.empty() ? "" : "/").append(fixed1(t.frequencyHz));
    std::string line = when + "  " + identityText(e) + "  " + freqs + " Hz  " + fixed1(e.lengthMs) + " ms  "
                       + fixed1(e.levelDbfs) + " dBFS  SNR " + fixed1(e.snrDb) + " dB";
    if (!e.complete) line += " cut";
    return line;
}

nlohmann::ordered_json toJson(const Event& e, const EventOrigin& o)
{
    // An ordered_json keeps its keys in the order they are inserted, so the order of the
    // assignments below is the order scripts and logs see.
    nlohmann::ordered_json j;
    j["kind"] = kindName(e.kind);
    j["line"] = o.line;
    if (o.live) {
        j["time"] = isoTime(eventTime(e, o));
    } else {
        // Bad bytes are replaced because dump() throws by default on a string that is not valid
        // UTF-8.
        j["file"] = utf8Replaced(o.file);
        // JSON strings are Unicode: a name that is not UTF-8 is also given
        // as its bytes, so that a script can open the very file.
        if (!isUtf8(o.file)) j["file_bytes"] = std::vector<uint8_t>(o.file.begin(), o.file.end());
        // Rounded to the millisecond: 1.23456 becomes 1.235.
        j["offset_s"] = std::round(e.startSeconds * 1000.0) / 1000.0;
    }
    j["length_ms"] = e.lengthMs;
    j["complete"] = e.complete;
    // Started as an explicit array so that an event without tones gives [] and not null.
    nlohmann::ordered_json tones = nlohmann::ordered_json::array();
    for (const ToneHeard& t : e.tones) tones.push_back({{"frequency_hz", t.frequencyHz}, {"length_ms", t.lengthMs}});
    j["tones"] = tones;
    j["level_dbfs"] = e.levelDbfs;
    j["snr_db"] = e.snrDb;
    const CallIdentity& id = e.identity;
    switch (e.kind) {
    case EventKind::PairCall:
        j["modes"] = id.modes;
        // The same test as in identityText(): for an unknown button both keys are absent, so a
        // script must check for them before reading.
        if (id.button > 0) {
            j["button"] = id.button;
            j["caption"] = id.caption;
        }
        break;
    case EventKind::GridCall:
        if (id.column > 0) {
            j["column"] = id.column;
            j["row"] = id.row;
            j["caption"] = id.caption;
        }
        break;
    case EventKind::CircularCall:
        if (!id.circular.empty()) j["circular"] = id.circular;
        break;
    case EventKind::RoleTone:
        if (!id.role.empty()) j["role"] = id.role;
        // Written even when false, unlike the text line, which mentions the pilot on a role tone
        // only when it was heard.
        j["pilot_mix"] = e.pilotMix;
        break;
    case EventKind::ClearingTone:
        if (!id.variant.empty()) j["variant"] = id.variant;
        j["pilot_mix"] = e.pilotMix;
        break;
    // Key-down, key-up, pilot and plain tone events have no fields beyond the common ones above.
    default: break;
    }
    return j;
}

}  // namespace talu::decoder
