#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "WideStripPlan.h"

namespace stereomend {
namespace {

// A tile of two rows whose strip is four pixels wide: list 0 at the first
// two pixels of the top row, list 1 at the last two of the bottom row, and
// list 2, without boxes, at the others. List 0 tries k 0 to 1 and l 0 to 3;
// list 1 tries k 1 and l 8 to 9.
struct SmallTile {
    std::vector<OffsetBox> boxes{{0, 1, 0, 3}, {1, 1, 8, 9}};
    std::vector<int> listStarts{0, 1, 2, 2};
    std::vector<std::uint16_t> listOfPixel = [] {
        std::vector<std::uint16_t> lists(kWideTileRows * kWideTileColumns, 2);
        lists[0] = lists[1] = 0;
        lists[kWideTileColumns + 2] = lists[kWideTileColumns + 3] = 1;
        return lists;
    }();

    TileLists Lists() const { return {boxes.data(), listStarts.data(), 3, listOfPixel.data()}; }
};

std::string Runs(WideStripPlan& plan, int lanes) {
    std::ostringstream runs;
    int first = 0;
    int last = -1;
    while (plan.NextRun(last + 1, lanes, first, last))
        runs << "[" << first << "," << last << "]";
    return runs.str();
}

TEST(WideStripPlan, ReachesWhatItsListsTry) {
    const SmallTile tile;
    WideStripPlan plan;
    plan.StartTile(tile.Lists(), 2);
    EXPECT_EQ(plan.StartStrip(0, 4), (OffsetBox{0, 1, 0, 9}));
    // The lists are numbered in the strip as they are first met.
    const std::vector<std::uint16_t> numbers(plan.ListOfPixel(), plan.ListOfPixel() + 8);
    EXPECT_EQ(numbers, (std::vector<std::uint16_t>{0, 0, 1, 1, 1, 1, 2, 2}));
    // The last two columns: list 1 below, nothing above; on the top row
    // alone no pixel tries anything.
    EXPECT_EQ(plan.StartStrip(2, 2), (OffsetBox{1, 1, 8, 9}));
    plan.StartTile(tile.Lists(), 1);
    EXPECT_TRUE(plan.StartStrip(2, 2).IsEmpty());
}

// Runs of tried offsets are joined across gaps narrower than a vector.
TEST(WideStripPlan, JoinsRunsAcrossGapsNarrowerThanAVector) {
    const SmallTile tile;
    const std::vector<std::pair<int, std::string>> cases{
        {1, "[0,3][8,9]"}, {4, "[0,3][8,9]"}, {5, "[0,9]"}, {16, "[0,9]"}};
    for (const auto& [lanes, expected] : cases) {
        WideStripPlan plan;
        plan.StartTile(tile.Lists(), 2);
        plan.StartStrip(0, 4);
        plan.StartK(0);
        EXPECT_EQ(Runs(plan, lanes), "[0,3]") << lanes << " lanes at k 0";
        plan.EndK();
        plan.StartK(1);
        EXPECT_EQ(Runs(plan, lanes), expected) << lanes << " lanes at k 1";
        plan.EndK();
    }
}

// Each vector of a group is walked only over the pixels whose lists try one
// of its lanes, and each list is told which.
TEST(WideStripPlan, GivesEachVectorTheRectangleOfThePixelsThatTryIt) {
    const SmallTile tile;
    WideStripPlan plan;
    plan.StartTile(tile.Lists(), 2);
    plan.StartStrip(0, 4);
    constexpr int kLanes = 4;
    const auto lanesOf = [&](int number, int vector) {
        return plan.TriedLanes()[number * WideStripPlan::kTriedVectors + vector];
    };
    StripRectangle rectangles[WideStripPlan::kTriedVectors];

    plan.StartK(0);
    plan.PlanGroup(0, 3, kLanes, rectangles);
    EXPECT_EQ(lanesOf(0, 0), 0b1111);
    EXPECT_FALSE(rectangles[0].IsEmpty());
    EXPECT_EQ(rectangles[0].rowFirst, 0);
    EXPECT_EQ(rectangles[0].rowLast, 0);
    EXPECT_EQ(rectangles[0].columnFirst, 0);
    EXPECT_EQ(rectangles[0].columnLast, 1);
    EXPECT_TRUE(rectangles[1].IsEmpty());
    EXPECT_TRUE(rectangles[2].IsEmpty());  // list 1 does not reach k 0
    plan.EndK();

    plan.StartK(1);
    plan.PlanGroup(0, 3, kLanes, rectangles);
    EXPECT_EQ(lanesOf(0, 0), 0b1111);
    EXPECT_EQ(lanesOf(2, 2), 0b0011);
    EXPECT_EQ(lanesOf(0, 2), 0);
    EXPECT_TRUE(rectangles[1].IsEmpty());
    EXPECT_EQ(rectangles[2].rowFirst, 1);
    EXPECT_EQ(rectangles[2].rowLast, 1);
    EXPECT_EQ(rectangles[2].columnFirst, 2);
    EXPECT_EQ(rectangles[2].columnLast, 3);
    // A group that starts inside a word reads across it.
    plan.PlanGroup(2, 2, kLanes, rectangles);
    EXPECT_EQ(lanesOf(0, 0), 0b0011);
    EXPECT_EQ(lanesOf(2, 1), 0b1100);
    plan.EndK();
}

// A list whose boxes lie on both sides of a vector leaves that vector's
// rectangle alone: here the top-left pixel's list tries the middle vector of
// three, the bottom-right pixel's list the outer two.
TEST(WideStripPlan, LeavesOutOfARectangleTheListsThatTryNoneOfItsLanes) {
    const std::vector<OffsetBox> boxes{{0, 0, 4, 5}, {0, 0, 0, 1}, {0, 0, 8, 9}};
    const std::vector<int> listStarts{0, 1, 3, 3};
    std::vector<std::uint16_t> listOfPixel(kWideTileRows * kWideTileColumns, 2);
    listOfPixel[0] = 0;
    listOfPixel[kWideTileColumns + 1] = 1;
    WideStripPlan plan;
    plan.StartTile({boxes.data(), listStarts.data(), 3, listOfPixel.data()}, 2);
    plan.StartStrip(0, 2);
    StripRectangle rectangles[WideStripPlan::kTriedVectors];
    plan.StartK(0);
    plan.PlanGroup(0, 3, 4, rectangles);
    const auto text = [](const StripRectangle& r) {
        std::ostringstream out;
        out << r.rowFirst << "," << r.rowLast << "," << r.columnFirst << "," << r.columnLast;
        return out.str();
    };
    EXPECT_EQ(text(rectangles[0]), "1,1,1,1");
    EXPECT_EQ(text(rectangles[1]), "0,0,0,0");
    EXPECT_EQ(text(rectangles[2]), "1,1,1,1");
    plan.EndK();
}

}  // namespace
}  // namespace stereomend
