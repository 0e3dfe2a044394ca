/*
 * Checks how a batch of picture pairs is gathered, from a list or from file-name patterns, and how
 * it is split into shards and its outputs named. List text goes through a string stream to
 * ReadPairList, while MatchPairs runs on real files that a fixture builds before each of its tests
 * and removes afterwards. Both end in PairEntry values, or in a UsageError whose whole text is
 * compared. Expected texts are filled from the program's own message templates, so rewording a
 * template breaks nothing, but a wrong line number or role does.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "BatchOptions.h"
#include "ErrorText.h"
#include "Messages.h"
#include "PairList.h"

namespace stereomend {
namespace {

// Catches only UsageError, so an exception of another type leaves this function and fails the
// calling test.
std::string ErrorOf(const std::string& list) {
    std::istringstream stream(list);
    try {
        ReadPairList(stream);
    } catch (const UsageError& error) {
        return error.what();
    }
    return "";
}

TEST(PairList, ReadsTabSeparatedPairsSkippingBlankAndCommentLines) {
    std::istringstream list(
        "# left\tanaglyph\tout\n"
        "a L.jpg\ta A.jpg\tout/a R.png\n"
        "\n"
        "  \t \n"
        "b_L.jpg\tb_A.jpg\tb_R.bmp\tb_pair.mpo\r\n");
    const std::vector<PairEntry> entries = ReadPairList(list);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].files.leftPath, "a L.jpg");  // spaces belong to the names
    EXPECT_EQ(entries[0].files.anaglyphPath, "a A.jpg");
    EXPECT_EQ(entries[0].files.outputPath, "out/a R.png");
    EXPECT_FALSE(entries[0].files.stereoPath);
    EXPECT_EQ(entries[0].origin, "line 2");
    EXPECT_EQ(entries[1].files.stereoPath, "b_pair.mpo");  // without the carriage return
    EXPECT_EQ(entries[1].origin, "line 5");
}

TEST(PairList, AMalformedLineIsAUsageErrorNamingIt) {
    const struct {
        const char* list;
        std::string error;
    } cases[] = {
        {"a\tb\tc\n# fine\na\tb\n", FilledText(kListLineFields, 3, 2)},
        {"a b c\n", FilledText(kListLineFields, 1, 1)},
        {"a\tb\tc\td\te\n", FilledText(kListLineFields, 1, 5)},
        {"\n\ta\tb\tc\n", FilledText(kListEmptyName, 2, kLeftPictureRole)},  // a leading tab: an empty first field
        {"a\t\tc\n", FilledText(kListEmptyName, 1, kAnaglyphRole)},
        {"a\tb\t\n", FilledText(kListEmptyName, 1, kRightPictureRole)},
        {"a\tb\tc\t\n", FilledText(kListEmptyName, 1, kStereoPairRole)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.list), c.error) << c.list;
}

TEST(PairList, ShardsTogetherTakeEveryEntryExactlyOnce) {
    for (const int entryCount : {0, 1, 5, 7}) {
        std::vector<PairEntry> entries(static_cast<std::size_t>(entryCount));
        for (int at = 0; at < entryCount; ++at)
            entries[static_cast<std::size_t>(at)].origin = std::to_string(at);
        for (const int count : {1, 2, 3, 8}) {
            // A multiset keeps duplicates, so an entry handed to two shards raises the size
            // instead of vanishing.
            std::multiset<std::string> taken;
            for (int index = 1; index <= count; ++index)
                for (const PairEntry& entry : TakeShard(entries, index, count))
                    taken.insert(entry.origin);
            EXPECT_EQ(taken.size(), entries.size()) << entryCount << " entries, " << count << " shards";
            for (const PairEntry& entry : entries)
                EXPECT_EQ(taken.count(entry.origin), 1u);
        }
    }
    std::vector<PairEntry> entries(5);
    for (int at = 0; at < 5; ++at)
        entries[static_cast<std::size_t>(at)].origin = std::to_string(at + 1);
    // Entries are dealt out in turn, not in blocks: of 1 to 5, shard 2 of 2 gets 2 and 4.
    const std::vector<PairEntry> second = TakeShard(entries, 2, 2);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].origin, "2");
    EXPECT_EQ(second[1].origin, "4");
}

TEST(PairList, PatternsAreFilledWithOutputsNameWithoutExtension) {
    EXPECT_EQ(NameWithoutExtension("out/frame.0001.png"), "frame.0001");
    EXPECT_EQ(NameWithoutExtension("right"), "right");
    EXPECT_EQ(FillPattern("offsets/*_offsets.png", NameWithoutExtension("out/a_R.png")), "offsets/a_R_offsets.png");
}

class MatchPairsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folders;
        // remove_all clears what an earlier process with the same id left.
        folder_ = std::filesystem::temp_directory_path() / ("stereomend-match-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "photos" / "x_L.jpg");  // a folder, never a picture
        // Stars a and b have both files, c only the left, d only the anaglyph, and notes.txt fits
        // neither pattern. The contents are no pictures, as matching goes by name.
        for (const char* name : {"b_L.jpg", "b_A.jpg", "a_L.jpg", "a_A.jpg", "c_L.jpg", "d_A.jpg", "notes.txt"})
            std::ofstream(folder_ / "photos" / name) << "x";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::filesystem::path folder_;
};

TEST_F(MatchPairsTest, PairsFilesWhoseStarPartsAgreeAndKeepsTheLoneOnesAsSkipped) {
    const std::vector<PairEntry> entries =
        MatchPairs(Path("photos/*_L.jpg"), Path("photos/*_A.jpg"), Path("out/*_R.png"));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].files.leftPath, Path("photos/a_L.jpg"));
    EXPECT_EQ(entries[0].files.anaglyphPath, Path("photos/a_A.jpg"));
    EXPECT_EQ(entries[0].files.outputPath, Path("out/a_R.png"));
    EXPECT_FALSE(entries[0].withoutPartner);
    EXPECT_EQ(entries[1].files.outputPath, Path("out/b_R.png"));
    EXPECT_EQ(entries[2].origin, Path("photos/c_L.jpg"));
    // The message names the file looked for: the star part c put into the anaglyph pattern.
    EXPECT_EQ(entries[2].withoutPartner, FilledText(kNoAnaglyphPartner, Path("photos/c_A.jpg").c_str()));
    EXPECT_EQ(entries[3].origin, Path("photos/d_A.jpg"));
    EXPECT_EQ(entries[3].withoutPartner, FilledText(kNoLeftPartner, Path("photos/d_L.jpg").c_str()));
}

TEST_F(MatchPairsTest, PatternsItCannotUseAreUsageErrors) {
    // In turn: no star, two stars, a star in the folder instead of the file name, an output
    // without a star, and a folder that does not exist.
    const struct {
        std::string left, anaglyph, output, error;
    } cases[] = {
        {Path("photos/a_L.jpg"), Path("photos/*_A.jpg"), "*.png",
         FilledText(kPatternNeedsOneStar, Path("photos/a_L.jpg").c_str())},
        {Path("photos/*_*.jpg"), Path("photos/*_A.jpg"), "*.png",
         FilledText(kPatternNeedsOneStar, Path("photos/*_*.jpg").c_str())},
        {Path("*/a_L.jpg"), Path("photos/*_A.jpg"), "*.png",
         FilledText(kPatternNeedsOneStar, Path("*/a_L.jpg").c_str())},
        {Path("photos/*_L.jpg"), Path("photos/*_A.jpg"), "out.png", FilledText(kPatternNeedsOneStar, "out.png")},
        {Path("nowhere/*_L.jpg"), Path("photos/*_A.jpg"), "*.png",
         FilledText(kCannotReadFolder, Path("nowhere/").c_str(), "No such file or directory")},
    };
    for (const auto& c : cases) {
        try {
            MatchPairs(c.left, c.anaglyph, c.output);
            // Does not return, unlike FAIL, so the remaining cases still run.
            ADD_FAILURE() << c.left << " " << c.anaglyph << " " << c.output;
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.error);
        }
    }
}

}  // namespace
}  // namespace stereomend
