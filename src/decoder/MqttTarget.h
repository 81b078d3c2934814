// SPDX-License-Identifier: Apache-2.0
#pragma once

// Where --mqtt publishes: the broker from the URL, the account from a file
// of its own (never from the command line, where every user of the machine
// can read it in the process list), and the topic of each event.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace talu::decoder {

struct MqttTarget {
    std::string host;
    int port = 1883;
    std::string prefix = "talu";  // topic prefix, without a trailing '/'
};

// mqtt://HOST[:PORT][/PREFIX], HOST a name, an IPv4 address or [IPv6]. The
// prefix may hold '/' levels but no wildcard. Throws std::invalid_argument
// saying what is wrong: another scheme, a user or password in the URL, no
// host, a bad port, a wildcard.
MqttTarget parseMqttUrl(const std::string& url);

struct MqttCredentials {
    std::string user;
    std::string password;
};

// The first line of the file is the user, the second the password (both
// without their line ends; the password may be absent). Throws
// std::runtime_error when the file cannot be read, is not a regular file,
// or can be read or written by anyone but its owner.
MqttCredentials readMqttCredentials(const std::string& path);

// PREFIX/LINE/KIND. The line is the event's own "line" field, else the
// base name of its file, else `line`; '/', '+' and '#' in it become '_' so
// that it stays one topic level.
std::string eventTopic(const MqttTarget& target, const nlohmann::ordered_json& event, const std::string& line);

}  // namespace talu::decoder
