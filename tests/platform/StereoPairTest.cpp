/*
 * Checks how two eye pictures become one stereo picture, first in memory and then on disk. The
 * layout tests use pixels that name their own eye and position, so a misplaced one shows. The file
 * tests save two smooth scenes and read them back: a JPS file through Bitmap, within a tolerance
 * since JPEG loses detail, and an MPO file through outside programs, whose printed text is
 * searched.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "ErrorText.h"
#include "Messages.h"
#include "StereoPair.h"
#include "ScratchDirectory.h"

namespace stereomend {
namespace {

// Every pixel word says which eye it belongs to (bit 23) and where it was.
constexpr PixelWord kRightEye = 0x800000;

// Packs y above the low eight bits and x into them: pixel (6, 4) is 0x000406 for the left eye and
// 0x800406 for the right. Widths beyond 256 would let x run into y's bits.
Bitmap Eye(int width, int height, PixelWord eye) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.ScanLine(y)[x] = eye | static_cast<PixelWord>(y << 8 | x);
    return picture;
}

struct LayoutCase {
    const char* name;
    StereoLayout layout;
    int widthFactor;
    int heightFactor;
    // Where each eye's top-left pixel lands, in picture widths and heights.
    int leftAtX, leftAtY, rightAtX, rightAtY;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
    // instead of its raw bytes.
    friend void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }
};

class StereoPairLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(StereoPairLayout, PutsEachEyeInItsPlace) {
    // Unequal sides, so that mixing up width and height cannot go unnoticed.
    constexpr int kWidth = 7;
    constexpr int kHeight = 5;
    const LayoutCase& c = GetParam();
    const Bitmap pair = ComposeStereoPair(Eye(kWidth, kHeight, 0), Eye(kWidth, kHeight, kRightEye), c.layout);
    // Asserted, not expected: the loops below index the pair by these sizes and would read outside
    // a smaller picture.
    ASSERT_EQ(pair.Width(), c.widthFactor * kWidth);
    ASSERT_EQ(pair.Height(), c.heightFactor * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // For a cross-eyed pair, 14 by 5, the left eye's pixel (2, 3) is looked up at column 1
            // * 7 + 2 = 9 of row 3.
            const PixelWord where = static_cast<PixelWord>(y << 8 | x);
            EXPECT_EQ(pair.ScanLine(c.leftAtY * kHeight + y)[c.leftAtX * kWidth + x], where) << x << ", " << y;
            EXPECT_EQ(pair.ScanLine(c.rightAtY * kHeight + y)[c.rightAtX * kWidth + x], kRightEye | where)
                << x << ", " << y;
        }
}

// The names become parts of test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, StereoPairLayout,
    ::testing::Values(LayoutCase{"ParallelIsLeftThenRight", StereoLayout::Parallel, 2, 1, 0, 0, 1, 0},
                      LayoutCase{"CrossEyedIsRightThenLeft", StereoLayout::CrossEyed, 2, 1, 1, 0, 0, 0},
                      LayoutCase{"OverUnderIsLeftAboveRight", StereoLayout::OverUnder, 1, 2, 0, 0, 0, 1},
                      LayoutCase{"JpsIsCrossEyed", StereoLayout::Jps, 2, 1, 1, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StereoPair, PicturesOfDifferentSizesAreRefused) {
    try {
        ComposeStereoPair(Bitmap(8, 6), Bitmap(8, 5), StereoLayout::Parallel);
        // Reached only when nothing was thrown; an exception not derived from std::runtime_error
        // passes the handler and GoogleTest reports it as a failure.
        FAIL() << "composed";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()), FilledText(kStereoPairSizeMismatch, 8, 6, 8, 5));
    }
}

TEST(StereoPair, NameExtensionsBringJpsAndMpo) {
    EXPECT_EQ(StereoLayoutOfName("pair.jps"), StereoLayout::Jps);
    // Capitals count as well, and the dot in the directory's name must not be taken for the
    // extension's.
    EXPECT_EQ(StereoLayoutOfName("dir.x/PAIR.MPO"), StereoLayout::Mpo);
    EXPECT_EQ(StereoLayoutOfName("pair.jpg"), std::nullopt);
    // Without a dot the whole text is a name, not an extension.
    EXPECT_EQ(StereoLayoutOfName("jps"), std::nullopt);
}

// Two pictures that differ everywhere, smooth enough for JPEG.
Bitmap Scene(int width, int height, int shift) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int u = x + shift;
            // At 48 x 32 with shift 0 or 90 no channel wraps inside a picture, which would make a
            // hard edge: at shift 90 red runs from 270 % 256 = 14 to 411 % 256 = 155. Green is the
            // same in both pictures, while blue differs by 90 at every pixel.
            picture.ScanLine(y)[x] = static_cast<PixelWord>((u * 3 % 256) << 16 | (y * 4 % 256) << 8 | (u + y) % 256);
        }
    return picture;
}

class StereoPairFile : public ::testing::Test {
protected:
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 32;

    StereoPairFile() : left_(Scene(kWidth, kHeight, 0)), right_(Scene(kWidth, kHeight, 90)) {}

    testing::ScratchDirectory directory_;
    Bitmap left_;
    Bitmap right_;
};

// A JPS file is a JPEG (whatever its extension) holding the cross-eyed pair.
TEST_F(StereoPairFile, JpsIsACrossEyedJpeg) {
    const std::string path = directory_ / "pair.jps";
    // Bmp is passed on purpose: the file must come out as JPEG all the same, because the layout
    // decides.
    SaveStereoPair(left_, right_, path, StereoLayout::Jps, PictureFormat::Bmp);
    const std::vector<std::uint8_t> file = testing::ReadBytes(path);
    // Stops here if nothing was written, since ReadBytes gives an empty vector for a missing file.
    ASSERT_GE(file.size(), 3u);
    EXPECT_EQ(PictureFormatOfContent(file), PictureFormat::Jpeg);
    Bitmap loaded;
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Width(), 2 * kWidth);
    ASSERT_EQ(loaded.Height(), kHeight);
    // The uncompressed pair is the reference. JPEG may move a channel by up to 24, far less than
    // the 90 by which blue would be off if the eyes were swapped.
    const Bitmap expected = ComposeStereoPair(left_, right_, StereoLayout::CrossEyed);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < 2 * kWidth; ++x)
            for (int shift : {0, 8, 16})
                ASSERT_NEAR(static_cast<int>(loaded.ScanLine(y)[x] >> shift & 0xFF),
                            static_cast<int>(expected.ScanLine(y)[x] >> shift & 0xFF), 24)
                    << x << ", " << y;
}

// Runs a shell command and returns its standard output and errors, followed by its status. If the
// pipe cannot be opened the result is empty, so a search for "(exit 0)" fails then too.
std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, got);
        // pclose waits for the command and returns a wait status, not the bare exit code: on Linux
        // an exit code of 1 appears as "(exit 256)", but success is still 0.
        output += "(exit " + std::to_string(::pclose(pipe)) + ")";
    }
    return output;
}

// Independent readers agree: exiftool lists the index of both pictures, the
// second numbered 2 (the right view) and only the first flagged as the one
// to show, and Pillow sees two frames, the left picture and then the right
// one.
TEST_F(StereoPairFile, MpoIsReadByExiftoolAndPillowAsTheLeftThenTheRightPicture) {
    ASSERT_TRUE(std::ifstream(STEREOMEND_EXIFTOOL).good())
        << "exiftool is missing (Debian package libimage-exiftool-perl; scripts/dev test installs it)";
    ASSERT_TRUE(std::ifstream(STEREOMEND_PYTHON3).good()) << "python3 with Pillow is missing (python3-pil)";
    const std::string pair = directory_ / "pair.mpo";
    SaveStereoPair(left_, right_, pair, StereoLayout::Mpo, PictureFormat::Bmp);
    // PNG is lossless, so these references keep the exact pixels that went into the pair.
    left_.SaveToFile(directory_ / "left.png", PictureFormat::Png);
    right_.SaveToFile(directory_ / "right.png", PictureFormat::Png);

    // -ee reads the second picture's own segment too ([Doc2]).
    const std::string index = Output(std::string(STEREOMEND_EXIFTOOL) +
                                     " -ee -a -s -G3 -NumberOfImages -MPImageType -MPIndividualNum -MPImageFlags '" +
                                     pair + "'");
    // Counts occurrences in exiftool's listing. The patterns keep its column padding and end in a
    // newline, so a value of 1 does not match 10.
    const auto count = [&index](const std::string& line) {
        std::size_t found = 0;
        for (std::size_t at = index.find(line); at != std::string::npos; at = index.find(line, at + 1))
            ++found;
        return found;
    };
    EXPECT_EQ(count("[Main]          NumberOfImages                  : 2\n"), 1u) << index;
    EXPECT_EQ(count("MPImageType                     : Multi-frame Disparity\n"), 2u) << index;
    EXPECT_EQ(count("[Main]          MPIndividualNum                 : 1\n"), 1u) << index;
    EXPECT_EQ(count("[Doc2]          MPIndividualNum                 : 2\n"), 1u) << index;
    // The index's entries in order: the left picture's, then the right one's.
    const std::size_t representative = index.find("[Main]          MPImageFlags                    : Representative image\n");
    // No group is named in this pattern, so a second flagged picture would be counted whichever
    // group listed it.
    EXPECT_EQ(count("MPImageFlags                    : Representative image\n"), 1u) << index;
    // Text offsets stand for the order of the entries.
    EXPECT_LT(representative, index.find("[Main]          MPImageFlags                    : (none)\n")) << index;
    EXPECT_NE(index.find("(exit 0)"), std::string::npos) << index;

    const std::string frames = Output(std::string(STEREOMEND_PYTHON3) + " '" + STEREOMEND_CHECK_MPO + "' '" + pair +
                                      "' '" + (directory_ / "left.png") + "' '" + (directory_ / "right.png") + "' 24");
    // Both the frame count and the exit status must agree; on failure the script's whole output is
    // shown.
    EXPECT_NE(frames.find("format MPO frames 2"), std::string::npos) << frames;
    EXPECT_NE(frames.find("(exit 0)"), std::string::npos) << frames;
}

}  // namespace
}  // namespace stereomend
