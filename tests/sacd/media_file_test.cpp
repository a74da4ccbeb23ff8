// The file medium of the DSD readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "sacd/sacd_media_file.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(MediaFile, MissingFileFailsAndReportsNothing) {
    sacd_media_file_t m;
    EXPECT_FALSE(m.open("/nonexistent/dir/x.dsf"));
    const media_file_info_t info = m.get_file_info();
    EXPECT_EQ(info.size, 0);
    EXPECT_EQ(info.modified, 0);
    EXPECT_EQ(m.get_size(), 0);
    EXPECT_EQ(m.read(nullptr, 10), 0);
    EXPECT_TRUE(m.close());
    EXPECT_TRUE(m.close());
    EXPECT_EQ(m.skip(5), 5);
    EXPECT_EQ(m.get_position(), 0);
}

TEST(MediaFile, PositionFollowsReadsSeeksAndSkips) {
    temp_dir dir;
    bytes_t data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    write_file(dir / "a", data);
    sacd_media_file_t m;
    ASSERT_TRUE(m.open((dir / "a").c_str()));
    EXPECT_EQ(m.get_position(), 0);
    EXPECT_EQ(m.get_file_info().size, 100);
    EXPECT_NE(m.get_file_info().modified, 0);
    uint8_t buf[16];
    ASSERT_EQ(m.read(buf, 10), 10);
    EXPECT_EQ(m.get_position(), 10);
    EXPECT_EQ(buf[9], 9);
    EXPECT_TRUE(m.seek(50, 0));
    EXPECT_EQ(m.get_position(), 50);
    EXPECT_EQ(m.skip(-4), -4);
    EXPECT_EQ(m.get_position(), 46);
    ASSERT_EQ(m.read(buf, 1), 1);
    EXPECT_EQ(buf[0], 46);
    EXPECT_TRUE(m.seek(3, 1));
    ASSERT_EQ(m.read(buf, 1), 1);
    EXPECT_EQ(buf[0], 50);
    // Short read at the end, then nothing, position unchanged.
    m.seek(95, 0);
    EXPECT_EQ(m.read(buf, 16), 5);
    EXPECT_EQ(m.read(buf, 16), 0);
    EXPECT_EQ(m.get_position(), 100);
    // Reopening another path starts over.
    write_file(dir / "b", bytes_t(7, 1));
    ASSERT_TRUE(m.open((dir / "b").c_str()));
    EXPECT_EQ(m.get_position(), 0);
    EXPECT_EQ(m.get_size(), 7);
}

TEST(MediaFile, OffsetsBeyondFourGigabytesKeepAllBits) {
    temp_dir dir;
    const std::string path = dir / "sparse";
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        const uint8_t mark = 0xA5;
        ASSERT_EQ(::pwrite(fd, &mark, 1, (int64_t(5) << 30) + 3), 1);
        ::close(fd);
    }
    sacd_media_file_t m;
    ASSERT_TRUE(m.open(path.c_str()));
    const int64_t size = (int64_t(5) << 30) + 4;
    EXPECT_EQ(m.get_size(), size);
    EXPECT_EQ(m.get_file_info().size, size);
    m.seek(int64_t(5) << 30, 0);
    EXPECT_EQ(m.get_position(), int64_t(5) << 30);
    m.skip(3);
    uint8_t b = 0;
    ASSERT_EQ(m.read(&b, 1), 1);
    EXPECT_EQ(b, 0xA5);
    EXPECT_EQ(m.get_position(), size);
    m.skip(-(int64_t(1) << 32));
    EXPECT_EQ(m.get_position(), size - (int64_t(1) << 32));
}

// The read system calls this process has made (/proc/self/io).
long long read_calls() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    long long calls = -1;
    char name[32];
    long long value;
    while (f && std::fscanf(f, "%31s %lld", name, &value) == 2)
        if (std::strcmp(name, "syscr:") == 0) calls = value;
    if (f) std::fclose(f);
    return calls;
}

// Small reads come from a window read ahead of them: walking a megabyte 12
// bytes at a time, seeking to each header as the readers do, costs a system
// call per window, not one per header. While a stop is requested every read
// returns nothing, as at the end of the file.
TEST(MediaFile, SmallReadsAreServedFromAWindowAndAStopEndsThem) {
    temp_dir dir;
    bytes_t data(1 << 20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 251);
    write_file(dir / "a", data);
    sacd_media_file_t m;
    ASSERT_TRUE(m.open((dir / "a").c_str()));
    const long long before = read_calls();
    uint8_t header[12];
    bool same = true;
    for (int64_t at = 0; at + 12 <= int64_t(data.size()); at += 12) {
        m.seek(at, 0);
        same = same && m.read(header, 12) == 12 && std::memcmp(header, &data[size_t(at)], 12) == 0;
    }
    EXPECT_TRUE(same);
    if (before >= 0) {
        EXPECT_LE(read_calls() - before, int64_t(data.size()) / 65536 + 2);
    }
    relaxed<uint8_t> stop{0};
    m.set_stop(&stop);
    m.seek(0, 0);
    ASSERT_EQ(m.read(header, 12), 12);
    stop = 1;
    EXPECT_EQ(m.read(header, 12), 0);
    EXPECT_EQ(m.get_position(), 12);
}

TEST(MediaFile, OverlongPathIsRefused) {
    sacd_media_file_t m;
    const std::string path = "/tmp/" + std::string(600, 'a');
    EXPECT_FALSE(m.open(path.c_str()));
    EXPECT_EQ(m.get_file_info().size, 0);
}

}  // namespace
