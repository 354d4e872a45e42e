// A file read through its read-ahead: whatever mix of takes, looks ahead
// and seeks a reader makes, the bytes are the file's, the same as those
// read from memory, also where a read crosses the edge of what was cached.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/TempWorkDir.h"
#include "voc2tzx/input/BinaryFile.h"
#include "voc2tzx/input/InputError.h"

namespace {

using voc2tzx::BinaryFile;

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

std::vector<std::uint8_t> Noise(std::size_t size) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// One step of a reader: take `count` bytes, or look at `count` bytes
// `ahead` of the reading position, or seek to `at`.
struct Step {
    enum Kind { take, peek, seek } kind;
    std::uint64_t count = 0;
    std::int64_t ahead = 0;
    std::uint64_t at = 0;
};

struct Pattern {
    const char* name;
    std::vector<Step> steps;
};

void PrintTo(const Pattern& pattern, std::ostream* out) { *out << pattern.name; }

std::vector<std::uint8_t> Walk(BinaryFile& file, const std::vector<Step>& steps) {
    std::vector<std::uint8_t> seen;
    for (const Step& s : steps) {
        std::vector<std::uint8_t> bytes(s.count);
        switch (s.kind) {
            case Step::take: file.Take(bytes.data(), bytes.size(), "a test"); break;
            case Step::peek:
                file.Peek(static_cast<std::uint64_t>(static_cast<std::int64_t>(file.offset()) + s.ahead),
                          bytes.data(), bytes.size(), "a test");
                break;
            case Step::seek: file.Seek(s.at); break;
        }
        seen.insert(seen.end(), bytes.begin(), bytes.end());
        // Where it stands counts too.
        const std::uint64_t offset = file.offset();
        for (int k = 0; k < 8; ++k) seen.push_back(static_cast<std::uint8_t>(offset >> (8 * k)));
    }
    return seen;
}

// A sound stored in blocks of 64 KB, as a reader walks it: a look at the
// next block's type, its header, a look at the block after it, its data.
std::vector<Step> Blocks(std::uint64_t count) {
    std::vector<Step> steps{{Step::take, 30}};
    for (std::uint64_t b = 0; b < count; ++b) {
        steps.push_back({Step::peek, 1, 0});
        steps.push_back({Step::take, 4});
        steps.push_back({Step::peek, 4, 65532});
        steps.push_back({Step::take, 65532});
    }
    return steps;
}

std::vector<Step> Random() {
    std::mt19937 random(11);
    std::vector<Step> steps;
    std::uint64_t at = 0;
    const std::uint64_t size = 3 * kMegabyte + 123;
    for (int i = 0; i < 400; ++i) {
        const auto pick = random() % 10;
        if (pick < 5) {
            // Small, block-sized and larger than a read ahead.
            const std::uint64_t sizes[] = {1, 4, 4095, 65536, 300000, kMegabyte + 17};
            const std::uint64_t count = std::min<std::uint64_t>(sizes[random() % 6], size - at);
            steps.push_back({Step::take, count});
            at += count;
        } else if (pick < 8) {
            const auto ahead = static_cast<std::int64_t>(random() % (kMegabyte + 4096));
            const auto back = static_cast<std::int64_t>(random() % 70000);
            const std::int64_t target = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(at) + (random() % 3 == 0 ? -back : ahead), 0,
                static_cast<std::int64_t>(size) - 1);
            const std::uint64_t most = size - static_cast<std::uint64_t>(target);
            steps.push_back({Step::peek, std::min<std::uint64_t>(1 + random() % 8, most),
                             target - static_cast<std::int64_t>(at)});
        } else {
            at = random() % size;
            steps.push_back({Step::seek, 0, 0, at});
        }
    }
    return steps;
}

class BinaryFileTest : public testsupport::TempWorkDir, public ::testing::WithParamInterface<Pattern> {};

TEST_P(BinaryFileTest, GivesTheBytesAMemoryCopyGives) {
    const std::vector<std::uint8_t> bytes = Noise(3 * kMegabyte + 123);
    WriteFile("noise.bin", std::string(bytes.begin(), bytes.end()));
    BinaryFile on_disk("noise.bin");
    BinaryFile in_memory("noise.bin", bytes);
    const std::vector<std::uint8_t> seen = Walk(on_disk, GetParam().steps);
    EXPECT_EQ(seen, Walk(in_memory, GetParam().steps));
    // Not a test of nothing: the steps read most of the file.
    EXPECT_GT(seen.size(), 2 * kMegabyte);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, BinaryFileTest,
    ::testing::Values(Pattern{"InBlocksOf64KB", Blocks(40)},
                      Pattern{"LargeTakesAcrossTheReadAhead",
                              {{Step::take, 1000}, {Step::take, kMegabyte}, {Step::peek, 3, -5},
                               {Step::take, kMegabyte + 5}, {Step::peek, 2, 40}, {Step::take, 300000}}},
                      Pattern{"LooksBackAndSeeksBetweenTakes",
                              {{Step::take, 10}, {Step::peek, 4, static_cast<std::int64_t>(kMegabyte)}, {Step::take, 70000},
                               {Step::seek, 0, 0, 5}, {Step::take, 2 * kMegabyte}, {Step::peek, 8, -2 * static_cast<std::int64_t>(kMegabyte)},
                               {Step::seek, 0, 0, 3 * kMegabyte + 100}, {Step::take, 23}}},
                      Pattern{"Random", Random()}),
    [](const ::testing::TestParamInfo<Pattern>& info) { return std::string(info.param.name); });

class BinaryFileCutTest : public testsupport::TempWorkDir {};

TEST_F(BinaryFileCutTest, AFileCutShortWhileItIsReadNamesItselfAndTheOffset) {
    const std::vector<std::uint8_t> bytes = Noise(2 * kMegabyte);
    WriteFile("cut.bin", std::string(bytes.begin(), bytes.end()));
    BinaryFile file("cut.bin");
    std::vector<std::uint8_t> out(kMegabyte + 10);
    file.Take(out.data(), 10, "a test");
    std::filesystem::resize_file("cut.bin", kMegabyte / 2);
    // What was read ahead before the cut is still given; past it, an error.
    try {
        file.Take(out.data(), out.size(), "a test");
        FAIL() << "no error";
    } catch (const voc2tzx::InputError& error) {
        const std::string what = error.what();
        EXPECT_NE(what.find("'cut.bin'"), std::string::npos) << what;
        EXPECT_NE(what.find("offset"), std::string::npos) << what;
    }
}

}  // namespace
