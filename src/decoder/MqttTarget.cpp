// SPDX-License-Identifier: Apache-2.0
#include "decoder/MqttTarget.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace talu::decoder {

namespace {

int parsePort(const std::string& text)
{
    // Five digits at most, so std::stoi cannot overflow; signs and spaces are refused too.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("the port must be a number from 1 to 65535");
    const int port = std::stoi(text);
    if (port < 1 || port > 65535) throw std::invalid_argument("the port must be a number from 1 to 65535");
    return port;
}

// Splits HOST[:PORT] (HOST may be [IPv6]).
void parseAuthority(const std::string& authority, MqttTarget& target)
{
    if (authority.find('@') != std::string::npos)
        throw std::invalid_argument("no user or password in the URL: name a file with --mqtt-credentials");
    size_t colon = std::string::npos;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string::npos) throw std::invalid_argument("an unclosed [ in the host");
        // For "[::1]:1884", close is 4, the host becomes "::1" and colon is 5.
        target.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') throw std::invalid_argument("text after the host's ]");
            colon = close + 1;
        }
    } else {
        // The first colon ends the host, so an IPv6 address needs its brackets: a bare "::1"
        // leaves an empty host and is refused below.
        colon = authority.find(':');
        target.host = authority.substr(0, colon);
    }
    if (target.host.empty()) throw std::invalid_argument("no host");
    if (colon != std::string::npos) target.port = parsePort(authority.substr(colon + 1));
}

// Keeps a name within one topic level: "a/b" becomes "a_b", and no wildcard gets through.
std::string topicLevel(std::string text)
{
    for (char& c : text)
        if (c == '/' || c == '+' || c == '#') c = '_';
    return text.empty() ? std::string("default") : text;
}

}  // namespace

MqttTarget parseMqttUrl(const std::string& url)
{
    const std::string scheme = "mqtt://";
    if (!url.starts_with(scheme)) throw std::invalid_argument("the URL must begin with mqtt://");
    MqttTarget target;
    const std::string rest = url.substr(scheme.size());
    const size_t slash = rest.find('/');
    parseAuthority(rest.substr(0, slash), target);
    if (slash != std::string::npos) {
        std::string prefix = rest.substr(slash + 1);
        while (prefix.ends_with('/')) prefix.pop_back();
        if (prefix.find_first_of("+#") != std::string::npos)
            throw std::invalid_argument("no wildcard (+ or #) in the topic prefix");
        // A URL ending in bare slashes leaves nothing here, and the default prefix stands.
        if (!prefix.empty()) target.prefix = prefix;
    }
    return target;
}

MqttCredentials readMqttCredentials(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw std::runtime_error(path + ": " + std::generic_category().message(errno));
    // Judged on the file opened, not on the name, which could be swapped in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path + ": not a regular file");
    }
    // Any group or other bit refuses the file: 0640 fails, 0600 and 0400 pass.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        throw std::runtime_error(path + ": others can read or change it (mode " + mode
                                 + "); allow its owner only: chmod 600 " + path);
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0 && text.size() < 65536;) text.append(buf, size_t(n));
    ::close(fd);
    // Moves `at` past the newline. A last line without one leaves it at size + 1, which means no
    // line follows.
    const auto line = [&text](size_t& at) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::string l = text.substr(at, end - at);
        if (l.ends_with('\r')) l.pop_back();
        at = end + 1;
        return l;
    };
    size_t at = 0;
    MqttCredentials c;
    c.user = line(at);
    // Without this test a file of one unterminated line would make substr throw std::out_of_range.
    if (at <= text.size()) c.password = line(at);
    if (c.user.empty()) throw std::runtime_error(path + ": the first line (the user name) is empty");
    return c;
}

std::string eventTopic(const MqttTarget& target, const nlohmann::ordered_json& event, const std::string& line)
{
    std::string name = line;
    if (event.contains("line") && event["line"].is_string()) {
        name = event["line"].get<std::string>();
    } else if (event.contains("file") && event["file"].is_string()) {
        name = event["file"].get<std::string>();
        // "/rec/a.wav" gives "a.wav"; a path ending in a slash gives an empty name, which
        // topicLevel turns into "default".
        name = name.substr(name.rfind('/') + 1);  // npos + 1 is 0
    }
    // The prefix skips topicLevel because it may hold several levels.
    return target.prefix + "/" + topicLevel(name) + "/" + topicLevel(event.value("kind", std::string("event")));
}

}  // namespace talu::decoder
