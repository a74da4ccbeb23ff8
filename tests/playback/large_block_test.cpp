// Blocks for whole files: sizes, large pages, growing blocks.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "playback/large_block.hpp"

namespace {

TEST(LargeBlock, BlocksOfEverySizeHoldTheirBytesAndGoBack)
{
    const size_t two_mib = size_t(2) << 20;
    for (const size_t size : {size_t(1), size_t(1000), two_mib - 64, two_mib, 5 * two_mib + 3}) {
        uint8_t* block = allocate_large_block(size);
        ASSERT_NE(block, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u) << size;
        for (size_t i = 0; i < size; ++i)
            block[i] = uint8_t(i * 7 + 1);
        size_t wrong = 0;
        for (size_t i = 0; i < size; ++i)
            wrong += block[i] != uint8_t(i * 7 + 1);
        EXPECT_EQ(wrong, 0u) << size;
        release_large_block(block);
    }
    release_large_block(nullptr);
}

// Kilobytes of `field` ("AnonHugePages", "Rss") in the mapping that holds `p`.
long smaps_kb_at(const void* p, const char* field)
{
    std::FILE* f = std::fopen("/proc/self/smaps", "r");
    char line[512];
    bool inside = false;
    long kb = -1;
    while (f && std::fgets(line, sizeof line, f)) {
        unsigned long start = 0, end = 0;
        // Only a mapping's first line starts with its address range.
        if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {
            inside = uintptr_t(p) >= start && uintptr_t(p) < end;
            continue;
        }
        const size_t n = std::strlen(field);
        if (inside && std::strncmp(line, field, n) == 0 && line[n] == ':' &&
            std::sscanf(line + n + 1, " %ld kB", &kb) == 1)
            break;
    }
    if (f)
        std::fclose(f);
    return kb;
}

long huge_kb_at(const void* p)
{
    return smaps_kb_at(p, "AnonHugePages");
}

// What a forked child reports on its standard output.
std::string in_child(std::string (*body)())
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string r = body();
        if (write(fds[1], r.data(), r.size()) < 0)
            _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

// The player locks its future memory, which fills every new mapping at
// once: the block must be marked for large pages before that happens.
TEST(LargeBlock, LockedMemoryStillGetsLargePages)
{
#ifdef TESSALY_SANITIZE_ADDRESS
    GTEST_SKIP() << "AddressSanitizer answers mlockall with success and locks nothing";
#endif
    const std::string r = in_child([]() -> std::string {
        const size_t size = size_t(16) << 20;
        // Control: can this machine give a plain marked mapping large pages?
        void* plain = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (plain == MAP_FAILED)
            return "skip: no mapping";
        madvise(plain, size, MADV_HUGEPAGE);
        std::memset(plain, 1, size);
        const long control_kb = huge_kb_at(plain);
        munmap(plain, size);
        if (control_kb <= 0)
            return "skip: no large pages here";
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_MEMLOCK, &unlimited);
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
            return "skip: memory cannot be locked";
        uint8_t* block = allocate_large_block(size);
        if (block == nullptr)
            return "allocation failed";
        return huge_kb_at(block) > 0 ? "large pages" : "small pages";
    });
    if (r.rfind("skip", 0) == 0)
        GTEST_SKIP() << r;
    EXPECT_EQ(r, "large pages");
}

// A growing block under locked memory: only what is opened is filled, and
// opening more keeps the data where it is.
TEST(LargeBlock, GrowingBlockFillsOnlyWhatIsOpened)
{
#if defined(TESSALY_SANITIZE_ADDRESS) || defined(TESSALY_SANITIZE_THREAD)
    GTEST_SKIP() << "the sanitizers answer mlockall with success and lock nothing";
#endif
    const std::string r = in_child([]() -> std::string {
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_MEMLOCK, &unlimited);
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
            return "skip: memory cannot be locked";
        const size_t mib = size_t(1) << 20;
        uint8_t* block = allocate_growing_block(64 * mib, mib);
        if (block == nullptr)
            return "allocation failed";
        std::memset(block, 7, mib);
        const long at_first = smaps_kb_at(block, "Rss");
        if (!extend_large_block(block, 20 * mib) || !extend_large_block(block, 10 * mib))
            return "extension failed";
        const long opened = smaps_kb_at(block, "Rss");
        std::memset(block + mib, 9, 19 * mib);
        for (size_t i = 0; i < 20 * mib; ++i)
            if (block[i] != (i < mib ? 7 : 9))
                return "data moved at " + std::to_string(i);
        release_large_block(block);
        // Filled: the first large page, then the pages up to 20 MiB (and
        // the header), never the 64 MiB.
        if (at_first > 4096 || opened < 20 * 1024 || opened > 24 * 1024)
            return "filled " + std::to_string(at_first) + " then " + std::to_string(opened) + " KiB";
        return "ok";
    });
    if (r.rfind("skip", 0) == 0)
        GTEST_SKIP() << r;
    EXPECT_EQ(r, "ok");
}

}  // namespace
