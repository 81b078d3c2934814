// SPDX-License-Identifier: Apache-2.0
#include "decoder/DispatchSetup.h"

#include "decoder/CommandLine.h"
#include "decoder/MqttTarget.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace talu::decoder {

namespace {

using Report = std::function<void(const std::string&)>;

// Checks the command-line options and turns them into actions on the Dispatch, stopping at the
// first failure with one error line. setUpDispatch() sets the output and the silence watch, then
// the recording folder, the broker and last the command. Each of the last three is stored only
// after its own checks pass, but what was stored earlier stays, so after a false result the
// Dispatch may be partly set up.
bool setUpMqtt(const DispatchOptions& options, Dispatch& dispatch, const Report& error)
{
    if (options.mqtt.empty()) {
        if (options.mqttCredentials.empty()) return true;
        error("--mqtt-credentials is for --mqtt (see --help)");
        return false;
    }
    MqttSettings mqtt;
    // Neither exception type derives from the other, so the type alone picks the message:
    // invalid_argument is reported against the URL, runtime_error against the credentials.
    try {
        mqtt.target = parseMqttUrl(options.mqtt);
        if (!options.mqttCredentials.empty()) mqtt.credentials = readMqttCredentials(options.mqttCredentials);
    } catch (const std::invalid_argument& e) {
        // A URL that holds a password is never echoed into a log.
        const bool secret = options.mqtt.find('@') != std::string::npos;
        error("--mqtt " + (secret ? std::string("URL") : options.mqtt) + ": " + e.what());
        return false;
    } catch (const std::runtime_error& e) {
        error(std::string("--mqtt-credentials ") + e.what());
        return false;
    }
    if (!options.device.empty()) mqtt.line = options.device;
    dispatch.setMqtt(std::make_unique<MqttPublisher>(std::move(mqtt), error));
    return true;
}

bool setUpRecord(const DispatchOptions& options, Dispatch& dispatch, const Report& error)
{
    if (options.record.empty()) return true;
    std::error_code ec;
    // With an error_code, is_directory() returns false instead of throwing, so a missing folder
    // gets the same message as one that cannot be written.
    if (!std::filesystem::is_directory(options.record, ec) || ::access(options.record.c_str(), W_OK) != 0) {
        error("--record: " + options.record + " is not a folder this program can write to");
        return false;
    }
    dispatch.setRecord({options.record, options.recordSilence, options.recordMax});
    return true;
}

}  // namespace

bool setUpDispatch(const DispatchOptions& options, Dispatch& dispatch, const Report& print, const Report& error)
{
    dispatch.setOutput(options.json, print, error);
    // Minutes become seconds: 5 gives 300. Zero leaves the watch unset.
    if (options.watchSilence > 0) dispatch.setWatchSilence(options.watchSilence * 60.0);
    if (!setUpRecord(options, dispatch, error) || !setUpMqtt(options, dispatch, error)) return false;
    // The flag is tested, not the text, so an empty command goes on to the checks below instead of
    // passing for no command at all.
    if (!options.execGiven) return true;
    ExecSettings exec;
    try {
        exec.argv = splitCommand(options.exec);
    } catch (const std::invalid_argument& e) {
        error(std::string("--exec: ") + e.what() + " (see --help)");
        return false;
    }
    if (findProgram(exec.argv.front()).empty()) {
        error("--exec: no program " + exec.argv.front() + " to run");
        return false;
    }
    // Seconds become whole milliseconds, rounded to the nearest: 2.5 gives 2500.
    exec.timeout = std::chrono::milliseconds(std::llround(options.execTimeout * 1000.0));
    exec.queueCapacity = options.execQueue;
    dispatch.setExec(std::make_unique<ExecAction>(std::move(exec), error));
    return true;
}

}  // namespace talu::decoder
