/*
 * Checks DiskFile against a file the test writes itself. A random mix of reads of many sizes,
 * absolute seeks and relative seeks must return the file's bytes and keep Tell in step. A file
 * that failed to open must refuse every call.
 */
#include <gtest/gtest.h>

#include <random>

#include "base/disk_file.h"
#include "engine_fixture.h"

using kivo_test::Bytes;

// Small reads come from a buffer and large ones straight from the file; any
// mix of reads and seeks must see the file as it is.
TEST(DiskFile, ReadsAndSeeksMatchTheFile) {
    kivo_test::TempDir dir;
    Bytes content = kivo_test::NoiseBytes(200000, 9);
    kivo_test::WriteFileBytes(dir / "f.bin", content);
    DiskFile file;
    file.Open(WidePath(dir / "f.bin").c_str(), kOpenReadExisting);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.size, static_cast<int64_t>(content.size()));

    std::mt19937 rng(5);
    int64_t at = 0;
    for (int step = 0; step < 5000; ++step) {
        switch (rng() % 4) {
        case 0:
        case 1: {
            // Sizes from 1 to 40000 bytes mix small buffered reads with large direct ones.
            uint32_t sizes[] = {1, 2, 20, 300, 5000, 9000, 40000};
            uint32_t n = sizes[rng() % 7];
            Bytes got(n);
            int32_t read = file.Read(n, got.data());
            // After a seek past the end, left clamps to 0 and the read must return 0 bytes.
            int64_t left = std::max<int64_t>(0, static_cast<int64_t>(content.size()) - at);
            int64_t expected = std::min<int64_t>(n, left);
            ASSERT_EQ(read, expected) << "step " << step;
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + read, content.begin() + at)) << "step " << step;
            at += read;
            break;
        }
        case 2: {
            // Targets up to 99 bytes past the end are allowed, and Seek must still succeed.
            int64_t target = static_cast<int64_t>(rng() % (content.size() + 100));
            ASSERT_TRUE(file.Seek(target, kSeekBegin));
            at = target;
            break;
        }
        default: {
            int64_t distance = static_cast<int64_t>(rng() % 4000) - 2000;
            // Relative moves are clamped so that the position never goes below 0.
            if (at + distance < 0) distance = -at;
            // SeekTo returns the new position, while Seek only reports success.
            ASSERT_EQ(file.SeekTo(distance, kSeekCurrent), at + distance);
            at += distance;
            break;
        }
        }
        ASSERT_EQ(file.Tell(), at) << "step " << step;
    }
}

TEST(DiskFile, UnopenedFileRefusesEverything) {
    DiskFile file;
    file.Open(u"/nonexistent/kivo/file", kOpenReadExisting);
    uint8_t byte;
    EXPECT_FALSE(file.IsOpen());
    // Failures show as -1 for Read and SeekTo and false for Write and Seek; Tell stays 0.
    EXPECT_EQ(file.Read(1, &byte), -1);
    EXPECT_FALSE(file.Write(&byte, 1));
    EXPECT_FALSE(file.Seek(0, kSeekBegin));
    EXPECT_EQ(file.SeekTo(0, kSeekBegin), -1);
    EXPECT_EQ(file.Tell(), 0);
}
