#include "platform/ui/WorkingSet.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using talu::platform::ui::trimStartupPages;

namespace {

constexpr size_t kPages = 8;

// A file of kPages pages of 'A', removed again at the end.
class TempFile {
public:
    TempFile()
    {
        char name[] = "/tmp/talu-working-set-XXXXXX";
        m_fd = mkstemp(name);
        m_path = name;
        const std::vector<char> bytes(kPages * pageSize(), 'A');
        if (m_fd >= 0 && write(m_fd, bytes.data(), bytes.size()) != ssize_t(bytes.size())) m_fd = -1;
    }
    ~TempFile()
    {
        if (m_fd >= 0) close(m_fd);
        unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    static size_t pageSize() { return size_t(sysconf(_SC_PAGESIZE)); }

private:
    int m_fd = -1;
    std::string m_path;
};

// The resident kilobytes of the mapping that starts at start, from
// /proc/self/smaps; -1 when there is none.
long residentKb(const void* start)
{
    std::ifstream smaps("/proc/self/smaps");
    const unsigned long at = reinterpret_cast<unsigned long>(start);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        long kb = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(" kB") == std::string::npos)
            inside = from == at;  // a mapping's header line
        else if (inside && std::sscanf(line.c_str(), "Rss: %ld kB", &kb) == 1)
            return kb;
    }
    return -1;
}

// The untouched read-only mapping loses its resident pages and reads the
// same afterwards; the private mapping that was written and then made
// read-only, as the loader does with relocated data, keeps what was written.
TEST(WorkingSetTest, HandsBackFilePagesAndKeepsPrivateCopies)
{
    TempFile file;
    ASSERT_GE(file.fd(), 0);
    const size_t length = kPages * TempFile::pageSize();
    auto* clean = static_cast<char*>(mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd(), 0));
    auto* written = static_cast<char*>(mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, file.fd(), 0));
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(written, MAP_FAILED);
    volatile char sum = 0;
    for (size_t i = 0; i < length; i += TempFile::pageSize()) sum = char(sum + clean[i]);
    std::memset(written, 'B', length);
    ASSERT_EQ(mprotect(written, length, PROT_READ), 0);

    const long pageKb = long(length / 1024);
    ASSERT_EQ(residentKb(clean), pageKb);
    ASSERT_EQ(residentKb(written), pageKb);
    const auto trimmed = trimStartupPages();
    EXPECT_GE(trimmed.bytes, length) << "the clean mapping was counted";
    EXPECT_EQ(residentKb(clean), 0) << "the clean pages are no longer mapped here";
    EXPECT_EQ(residentKb(written), pageKb) << "the written pages are kept";

    for (size_t i = 0; i < length; ++i) {
        ASSERT_EQ(clean[i], 'A') << i;
        ASSERT_EQ(written[i], 'B') << i;
    }
    munmap(clean, length);
    munmap(written, length);
}

}  // namespace
