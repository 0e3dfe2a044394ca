#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "OffsetSearch.h"
#include "WideCandidates.h"

namespace stereomend {
namespace {

// A coarse level of 24 x 24 pixels searched 6 pixels from its sides, below a
// finer level of 48 x 48 that may take 2.5 pixels up or down and 25 to
// either side.
constexpr int kCoarseSize = 24;
constexpr int kFinerSize = 48;
constexpr SearchArea kCoarseArea{6, 17, 6, 17};
constexpr OffsetBox kFinerReach{-5, 5, -50, 50};

struct Offset {
    int k;
    int l;
};
using OffsetsOfCoarsePixel = Offset (*)(int x, int y);

OffsetMap MakeCoarseMap(OffsetsOfCoarsePixel offsetAt) {
    OffsetMap map(kCoarseSize, kCoarseSize);
    for (int y = 0; y < kCoarseSize; ++y) {
        for (int x = 0; x < kCoarseSize; ++x) {
            map.vertical[map.Index(x, y)] = offsetAt(x, y).k;
            map.horizontal[map.Index(x, y)] = offsetAt(x, y).l;
        }
    }
    return map;
}

RefineLevel MakeLevel(const OffsetMap& coarser, const RefineReach& refine, const OffsetBox& reach = kFinerReach) {
    return {kFinerSize, kFinerSize, reach, refine, &coarser, kCoarseArea, nullptr};
}

using Boxes = std::vector<OffsetBox>;

// The boxes of pixel (x, y), with the flags the search gives the map.
Boxes BoxesOf(OffsetsOfCoarsePixel offsetAt, const RefineReach& refine, int x, int y, int* count = nullptr,
              const OffsetBox& reach = kFinerReach) {
    const OffsetMap coarser = MakeCoarseMap(offsetAt);
    RefineLevel level = MakeLevel(coarser, refine, reach);
    const LargeVector<std::uint8_t> flags = CoarseFlags(level, 1);
    level.flags = flags.data();
    OffsetBox boxes[kMaxPixelBoxes];
    const int found = RefineBoxesOfPixel(level, x, y, boxes);
    if (count)
        *count = found;
    return found < 0 ? Boxes{} : Boxes(boxes, boxes + found);
}

std::string Text(const Boxes& boxes) {
    std::ostringstream text;
    for (const OffsetBox& box : boxes)
        text << "{" << box.kFirst << "," << box.kLast << "," << box.lFirst << "," << box.lLast << "} ";
    return text.str();
}

// One coarse offset per column and row, so that a box shows which
// neighbour it came from.
Offset ColumnShifts(int x, int) { return {0, x - 6}; }
Offset RowShifts(int, int y) { return {y - 6, 0}; }

struct NeighbourCase {
    const char* name;
    OffsetsOfCoarsePixel offsetAt;
    RefineReach refine;
    int x;
    int y;
    Boxes expected;  // neighbours above to below, each row left to right
};

void PrintTo(const NeighbourCase& c, std::ostream* out) { *out << c.name; }

// The figures the README gives: levels above the finest look 7 pixels to
// either side of each doubled coarse offset, 1.5 pixels up or down of the
// pixel's own and half a pixel of its neighbours'; the finest level 3 pixels
// to either side and half a pixel up or down of each. Neighbours past the
// coarse area's sides repeat its edge pixels.
class RefineBoxes : public ::testing::TestWithParam<NeighbourCase> {};

TEST_P(RefineBoxes, AreThoseAroundTheDoubledOffsetsOfTheCoarseNeighbours) {
    const NeighbourCase& c = GetParam();
    EXPECT_EQ(Text(BoxesOf(c.offsetAt, c.refine, c.x, c.y)), Text(c.expected));
}

// Pixel (12, 20) lies below the coarse area's first column, (20, 12) below
// its first row.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefineBoxes,
    ::testing::Values(NeighbourCase{"CoarserLevelAtTheLeftSide", ColumnShifts, kWideRefineCoarser, 12, 20,
                                    {{-1, 1, -14, 14}, {-1, 1, -14, 14}, {-1, 1, -12, 16},
                                     {-1, 1, -14, 14}, {-3, 3, -14, 14}, {-1, 1, -12, 16},
                                     {-1, 1, -14, 14}, {-1, 1, -14, 14}, {-1, 1, -12, 16}}},
                      NeighbourCase{"FinestLevelAtTheLeftSide", ColumnShifts, kWideRefineFinest, 12, 20,
                                    {{-1, 1, -6, 6}, {-1, 1, -6, 6}, {-1, 1, -4, 8},
                                     {-1, 1, -6, 6}, {-1, 1, -6, 6}, {-1, 1, -4, 8},
                                     {-1, 1, -6, 6}, {-1, 1, -6, 6}, {-1, 1, -4, 8}}},
                      NeighbourCase{"CoarserLevelAtTheTop", RowShifts, kWideRefineCoarser, 20, 12,
                                    {{-1, 1, -14, 14}, {-1, 1, -14, 14}, {-1, 1, -14, 14},
                                     {-1, 1, -14, 14}, {-3, 3, -14, 14}, {-1, 1, -14, 14},
                                     {1, 3, -14, 14}, {1, 3, -14, 14}, {1, 3, -14, 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A coarse offset at the right limit of what coarse pixel (11, 7) could
// take: 2 * (24 - 1) - 2 * 11 half pixels.
Offset RightLimitAt11x7(int x, int y) { return {0, x == 11 && y == 7 ? 24 : x - 6}; }

struct BlockCase {
    const char* name;
    OffsetsOfCoarsePixel offsetAt;
    int x;
    int y;
    int count;
    OffsetBox reach = kFinerReach;
};

void PrintTo(const BlockCase& c, std::ostream* out) { *out << c.name; }

// The four pixels of a 2 x 2 block share the boxes of its first pixel, unless
// a coarse offset around the block lies at an edge of what its pixel could
// take and the block's pixels may take different offsets. With a reach of 20
// half pixels to either side, pixels 20 and 21 of the finer level may take
// the same.
class BlockBoxes : public ::testing::TestWithParam<BlockCase> {};

TEST_P(BlockBoxes, AreSharedWhereNoNeighbourLiesAtAnEdgeOrThePixelsMayTakeTheSame) {
    const BlockCase& c = GetParam();
    int count = 0;
    const Boxes boxes = BoxesOf(c.offsetAt, kWideRefineCoarser, c.x, c.y, &count, c.reach);
    EXPECT_EQ(count, c.count);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlockBoxes,
    ::testing::Values(BlockCase{"FirstPixelGetsTheBoxes", ColumnShifts, 20, 12, kMaxPixelBoxes},
                      BlockCase{"RightPixelShares", ColumnShifts, 21, 12, kSameAsBlockStart},
                      BlockCase{"LowerPixelShares", ColumnShifts, 20, 13, kSameAsBlockStart},
                      BlockCase{"LowerRightPixelShares", ColumnShifts, 21, 13, kSameAsBlockStart},
                      BlockCase{"NeighbourAtAnEdgeLeavesEachPixelItsOwn", RightLimitAt11x7, 21, 13, kMaxPixelBoxes},
                      BlockCase{"BlockBeyondItsNeighbourShares", RightLimitAt11x7, 27, 13, kSameAsBlockStart},
                      BlockCase{"NeighbourAtAnEdgeWherePixelsMayTakeTheSameShares", RightLimitAt11x7, 21, 13,
                                kSameAsBlockStart, {-5, 5, -20, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the block shares, its boxes are those of the doubled offsets as they
// are; otherwise each is moved inside what the pixel may take.
TEST(BlockBoxes, ThatAreNotSharedStayInsideWhatThePixelMayTake) {
    const Boxes boxes = BoxesOf(RightLimitAt11x7, kWideRefineCoarser, 21, 13);
    ASSERT_EQ(boxes.size(), std::size_t{kMaxPixelBoxes});
    // Around the doubled 24 of coarse pixel (11, 7), up to the 50 of the reach.
    EXPECT_EQ(Text({boxes[8]}), Text({{-1, 1, 34, 50}}));
}

struct EdgeCase {
    const char* name;
    std::uint8_t flag;
    OffsetBox expected;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

// Where a coarse offset lies at an edge of what its pixel could take, the
// finer pixel looks as far as it may go in that direction: near the
// pictures' sides it sees further than its coarse pixel did. With the
// search's own reaches the box around the doubled offset mostly gets there
// anyway; without any reach around it the rule shows alone.
class EdgeBoxes : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeBoxes, ReachAsFarAsThePixelMayGo) {
    const EdgeCase& c = GetParam();
    const OffsetMap coarser = MakeCoarseMap([](int, int) { return Offset{2, -3}; });
    RefineLevel level = MakeLevel(coarser, RefineReach{0, 0, 0});
    // Pixel (20, 20) may take -5 to 5 and -40 to 54 within the reach of 50.
    std::vector<std::uint8_t> flags(coarser.vertical.size(), 0);
    flags[coarser.Index(10, 10)] = c.flag;
    level.flags = flags.data();
    OffsetBox boxes[kMaxPixelBoxes];
    ASSERT_EQ(RefineBoxesOfPixel(level, 20, 20, boxes), kMaxPixelBoxes);
    EXPECT_EQ(Text({boxes[4]}), Text({c.expected}));
    EXPECT_EQ(Text({boxes[0]}), Text({{4, 4, -6, -6}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeBoxes,
                         ::testing::Values(EdgeCase{"AtNoEdge", 0, {4, 4, -6, -6}},
                                           EdgeCase{"AtTheTop", kKFirstEdge, {-5, 4, -6, -6}},
                                           EdgeCase{"AtTheBottom", kKLastEdge, {4, 5, -6, -6}},
                                           EdgeCase{"AtTheLeft", kLFirstEdge, {4, 4, -40, -6}},
                                           EdgeCase{"AtTheRight", kLLastEdge, {4, 4, -6, 50}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend
