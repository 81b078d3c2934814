/*
 * Parses the kernel's per-mapping memory report into a list, then drops the resident pages of the
 * mappings that qualify. The list is complete before the first madvise, so the result counts come
 * from that earlier snapshot. An unreadable report gives an empty list, and only the heap is
 * trimmed.
 */
#include "platform/ui/WorkingSet.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace talu::platform::ui {

namespace {

struct Mapping {
    unsigned long start = 0, end = 0;
    bool candidate = false;  // private, read-only or executable, backed by a file
    size_t rss = 0, anonymous = 0;  // kB
};

// "start-end perms offset dev inode path": a new mapping's header line.
bool parseHeader(const std::string& line, Mapping& m)
{
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %*s %*s %*s %n", &m.start, &m.end, perms, &pathAt) < 3)
        return false;
    // Names such as [heap] are not files, so the path must start with a slash.
    const bool fromFile = pathAt > 0 && size_t(pathAt) < line.size() && line[size_t(pathAt)] == '/';
    m.candidate = fromFile && perms[1] == '-' && perms[3] == 'p';
    return true;
}

std::vector<Mapping> readMappings()
{
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    for (std::string line; std::getline(smaps, line);) {
        Mapping m;
        size_t kb = 0;
        if (std::sscanf(line.c_str(), "Rss: %zu kB", &kb) == 1 && !out.empty()) {
            out.back().rss = kb;
        } else if (std::sscanf(line.c_str(), "Anonymous: %zu kB", &kb) == 1 && !out.empty()) {
            out.back().anonymous = kb;
        } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && parseHeader(line, m)) {
            // Attribute names such as AnonHugePages also start with a hex digit; parseHeader
            // rejects them because no dash follows the A.
            out.push_back(m);
        }
    }
    return out;
}

}  // namespace

TrimResult trimStartupPages()
{
    TrimResult result;
    for (const Mapping& m : readMappings()) {
        // MADV_DONTNEED would discard private copies, so any anonymous kB rules the mapping out.
        if (!m.candidate || m.anonymous != 0 || m.rss == 0) continue;
        if (madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) != 0) continue;
        ++result.mappings;
        result.bytes += m.rss * 1024;
    }
    malloc_trim(0);
    return result;
}

}  // namespace talu::platform::ui
