// The room an update needs on the volume: whole clusters, the margin, sums that cannot wrap, and
// the volume's free space as the system tells it.
#include <gtest/gtest.h>

#include <limits>

#include "disk_room.h"
#include "install_test_util.h"

using namespace insttest;

namespace {

const uint64_t kMax = std::numeric_limits<uint64_t>::max();

TEST(DiskRoom, FiguresAndDecision) {
    const struct {
        uint64_t size, onVolume;
    } files[] = {{0, 0}, {1, 4096}, {4095, 4096}, {4096, 4096}, {4097, 8192}, {5ull << 32, 5ull << 32},
                 {kMax - 4094, kMax}, {kMax, kMax}};
    for (const auto& f : files) EXPECT_EQ(OnVolume(f.size), f.onVolume) << f.size;
    EXPECT_EQ(OnVolume(std::vector<uint64_t>{}), 0u);
    EXPECT_EQ(OnVolume(std::vector<uint64_t>{1, 4096, 4097, 0}), 4096u + 4096 + 8192);
    EXPECT_EQ(OnVolume(std::vector<uint64_t>{kMax / 2, kMax / 2, 4096}), kMax);
    EXPECT_EQ(AddBytes(kMax, 1), kMax);

    const struct {
        uint64_t needed, free;
        bool fits;
    } decisions[] = {
        {0, kDiskRoomMargin, true},
        {0, kDiskRoomMargin - 1, false},
        {100u << 20, (100u << 20) + kDiskRoomMargin, true},
        {100u << 20, (100u << 20) + kDiskRoomMargin - 1, false},
        {6ull << 30, 5ull << 30, false},  // beyond 32 bits
        {kMax, kMax, false},              // the margin does not wrap the sum
        {kMax - kDiskRoomMargin, kMax, true},
    };
    for (const auto& d : decisions) EXPECT_EQ(RoomSuffices(d.needed, d.free), d.fits) << d.needed << " " << d.free;
}

// The volume's free space for this user: what GetDiskFreeSpaceExW says; a folder whose volume
// cannot be read is not refused (its writes fail as they would).
TEST(DiskRoom, FreeSpaceOfTheFolder) {
    const std::wstring folder = FreshFolder(L"disk_room") + L"\\";
    ULARGE_INTEGER available = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr));
    uint64_t free = 0;
    EXPECT_TRUE(HasRoomFor(folder, 0, &free));
    EXPECT_EQ(free, 0u);  // untouched when there is room
    EXPECT_FALSE(HasRoomFor(folder, kMax / 2, &free));
    // Other programs write to the same disk meanwhile: within 64 MiB of the figure read above.
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(available.QuadPart), 64.0 * (1 << 20));
    EXPECT_TRUE(HasRoomFor(folder + L"not\\there\\", kMax / 2, &free));
}

}  // namespace
