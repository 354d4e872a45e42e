#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/LargeMemory.h"

namespace {

using platform::GiveBackLarge;
using platform::TakeLarge;

constexpr std::size_t kKB = 1024;
constexpr std::size_t kMB = 1024 * kKB;
// Rooms of sizes off the steps they are cut in, as vectors ask for them.
constexpr std::size_t kSizes[] = {300 * kKB, kMB + 4, 2 * kMB, 5 * kMB + 17, 256 * kKB};

struct Taken {
    std::uint8_t* at;
    std::size_t bytes;
};

TEST(LargeMemoryTest, RoomsTakenTogetherAreWholeAndApart) {
    std::vector<Taken> rooms;
    for (int round = 0; round < 3; ++round) {
        for (const std::size_t bytes : kSizes) {
            rooms.push_back({static_cast<std::uint8_t*>(TakeLarge(bytes)), bytes});
        }
    }
    // Each filled with its own number, end to end, then all read back:
    // two rooms that overlapped would show the other's.
    for (std::size_t k = 0; k < rooms.size(); ++k) std::memset(rooms[k].at, static_cast<int>(k + 1), rooms[k].bytes);
    for (std::size_t k = 0; k < rooms.size(); ++k) {
        const Taken& room = rooms[k];
        EXPECT_EQ(room.at[0], k + 1) << k;
        EXPECT_EQ(room.at[room.bytes / 2], k + 1) << k;
        EXPECT_EQ(room.at[room.bytes - 1], k + 1) << k;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(room.at) % alignof(std::max_align_t), 0u) << k;
    }
    for (const Taken& room : rooms) GiveBackLarge(room.at, room.bytes);
}

TEST(LargeMemoryTest, RoomGivenBackServesTheSameSizeAgain) {
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    GTEST_SKIP() << "under the address sanitizer and on Windows large rooms are the usual allocator's";
#else
    void* const first = TakeLarge(kMB + 4);
    GiveBackLarge(first, kMB + 4);
    // Another size does not get it; the same size does.
    void* const other = TakeLarge(3 * kMB);
    void* const again = TakeLarge(kMB + 4);
    EXPECT_NE(other, first);
    EXPECT_EQ(again, first);
    GiveBackLarge(other, 3 * kMB);
    GiveBackLarge(again, kMB + 4);
#endif
}

TEST(LargeMemoryTest, MoreRoomsGivenBackThanAreKeptStillServe) {
    // Past what is kept, rooms go back to the system; those kept and new
    // ones must still be whole.
    constexpr std::size_t kRoom = 320 * kKB;
    constexpr int kRooms = 100;
    std::vector<Taken> rooms;
    rooms.reserve(kRooms);
    for (int k = 0; k < kRooms; ++k) rooms.push_back({static_cast<std::uint8_t*>(TakeLarge(kRoom)), kRoom});
    for (const Taken& room : rooms) GiveBackLarge(room.at, room.bytes);
    rooms.clear();
    for (int k = 0; k < kRooms; ++k) {
        auto* const at = static_cast<std::uint8_t*>(TakeLarge(kRoom));
        std::memset(at, k, kRoom);
        rooms.push_back({at, kRoom});
    }
    for (std::size_t k = 0; k < rooms.size(); ++k) EXPECT_EQ(rooms[k].at[kRoom - 1], k) << k;
    for (const Taken& room : rooms) GiveBackLarge(room.at, room.bytes);
}

TEST(LargeMemoryTest, ImpossibleSizeIsRefusedNotWrappedRound) {
    // A size whose rounding up would wrap round to a small room.
    EXPECT_THROW(TakeLarge(~std::size_t{0} - 10), std::bad_alloc);
}

TEST(LargeMemoryTest, VectorKeepsItsBytesAcrossTheLargeThreshold) {
    using Bytes = std::vector<std::uint8_t, platform::LargeAllocator<std::uint8_t>>;
    constexpr std::size_t kLeast = platform::LargeAllocator<std::uint8_t>::kLeast;
    // Grown from small rooms to large ones one byte at a time, and once
    // to exactly the threshold: each room is given back the way it was taken.
    Bytes bytes;
    for (std::size_t k = 0; k < 3 * kLeast; ++k) bytes.push_back(static_cast<std::uint8_t>(k * 7));
    for (std::size_t k = 0; k < bytes.size(); ++k) ASSERT_EQ(bytes[k], static_cast<std::uint8_t>(k * 7)) << k;
    Bytes exact;
    exact.reserve(kLeast);
    exact.assign(kLeast, 0x5A);
    Bytes below;
    below.reserve(kLeast - 1);
    below.assign(kLeast - 1, 0xA5);
    EXPECT_EQ(exact.back(), 0x5A);
    EXPECT_EQ(below.back(), 0xA5);
}

}  // namespace
