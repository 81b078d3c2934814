// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace talu::test {

// The JSON objects of a program's output or log, one a line; lines that are
// not one (an error line in a shared log) are left out.
inline std::vector<nlohmann::json> jsonLines(const std::string& text)
{
    std::istringstream in(text);
    std::vector<nlohmann::json> out;
    for (std::string l; std::getline(in, l);)
        if (l.starts_with("{")) out.push_back(nlohmann::json::parse(l, nullptr, false));
    return out;
}

}  // namespace talu::test
