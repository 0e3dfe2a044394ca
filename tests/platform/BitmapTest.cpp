/*
 * Checks that a picture keeps its pixels through resizing, refuses rows and sizes out of range,
 * and loads BMP files. Most tests start from a picture whose words encode their own position, so a
 * pixel that moved or got lost shows up as a wrong number. After a refused call the tests read the
 * size again, and mostly a word too, to show that the old picture survived. The file tests write
 * their bytes into the fixture's scratch directory and compare the text of the exception.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "BmpBuilder.h"
#include "Messages.h"
#include "ScratchDirectory.h"

namespace stereomend {
namespace {

// The word at column x of row y is y * 100 + x, so row 1, column 2 holds 102. Words stay distinct
// only up to a width of 100.
Bitmap Numbered(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = static_cast<PixelWord>(y * 100 + x);
    return bitmap;
}

TEST(Bitmap, ResizingKeepsTheSharedTopLeftAndPaintsNewAreaWhite) {
    Bitmap bitmap = Numbered(3, 2);
    bitmap.SetWidth(2);
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 1u);
    EXPECT_EQ(bitmap.ScanLine(1)[0], 100u);
    EXPECT_EQ(bitmap.ScanLine(2)[0], Bitmap::kNewAreaColour);
    // Rows grow from 2 words to 4, so each must be copied on its own; moving the words as one
    // block would put 100 and 101 into row 0.
    bitmap.SetWidth(4);
    EXPECT_EQ(bitmap.ScanLine(1)[1], 101u);
    EXPECT_EQ(bitmap.ScanLine(1)[2], Bitmap::kNewAreaColour);
}

TEST(Bitmap, ScanLineOutsideThePictureIsRefused) {
    Bitmap bitmap(2, 2);
    for (int y : {-1, 2}) {
        try {
            bitmap.ScanLine(y);
            // Reached only when nothing was thrown. It does not end the test, so the other row is
            // still tried.
            ADD_FAILURE() << "row " << y;
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), kScanLineIndexOutOfRange);
        }
    }
}

TEST(Bitmap, SizeBeyondThePixelLimitIsRefusedBeforeAllocating) {
    Bitmap bitmap = Numbered(2, 2);
    // 65535 * 32769 is 2147516415, just past the largest signed 32-bit value, so a product taken
    // in int would not show the true size.
    try {
        // The upsampled picture of a 32768 x 16385 photograph would need it.
        bitmap.SetSize(65535, 32769);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), kPictureTooLarge);
    }
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.ScanLine(1)[1], 101u);
    // A width alone is no picture yet; the height then makes it too large.
    bitmap.SetSize(1 << 30, 0);
    EXPECT_THROW(bitmap.SetHeight(1), std::runtime_error);
}

// ---- Loading from files.

class BitmapFiles : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        testing::WriteBytes(directory_ / name, bytes);
        return directory_ / name;
    }

    static std::string LoadFailure(Bitmap& bitmap, const std::string& path) {
        try {
            bitmap.LoadFromFile(path);
        } catch (const std::runtime_error& failure) {
            return failure.what();
        }
        return "(loaded)";
    }

    testing::ScratchDirectory directory_;
};

TEST_F(BitmapFiles, LoadsAFile) {
    testing::BmpFields fields;
    fields.width = 1;
    fields.height = 2;
    // Each row is one 3-byte pixel and a pad byte. The bottom row comes first, so 4, 5, 6 (blue,
    // green, red) becomes 0x060504 in row 0.
    fields.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    Bitmap bitmap = Numbered(5, 5);
    bitmap.LoadFromFile(Write("two.bmp", testing::BuildBmp(fields)));
    ASSERT_EQ(bitmap.Width(), 1);
    ASSERT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.ScanLine(0)[0], 0x060504u);
    EXPECT_EQ(bitmap.ScanLine(1)[0], 0x030201u);
}

TEST_F(BitmapFiles, AFailedLoadKeepsThePreviousPicture) {
    const std::vector<std::vector<std::uint8_t>> badFiles{{}, {'B', 'M', 0, 0}, {'P', '6', ' ', '1', ' ', '1', 0, 0,
                                                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (std::size_t i = 0; i < badFiles.size(); ++i) {
        Bitmap bitmap = Numbered(3, 2);
        EXPECT_NE(LoadFailure(bitmap, Write("bad" + std::to_string(i) + ".bmp", badFiles[i])), "(loaded)");
        ASSERT_EQ(bitmap.Width(), 3);
        ASSERT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.ScanLine(1)[2], 102u);
    }
}

TEST_F(BitmapFiles, AnEmptyFileIsRefusedAsNotValid) {
    Bitmap bitmap = Numbered(3, 2);
    EXPECT_EQ(LoadFailure(bitmap, Write("empty.bmp", {})), kBitmapNotValid);
    EXPECT_EQ(bitmap.Width(), 3);
}

TEST_F(BitmapFiles, AMissingFileNamesItsFullPathAndTheReason) {
    // The working directory belongs to the whole process, so it is put back before the result is
    // checked.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory_.Path());
    Bitmap bitmap;
    // No "sub" folder is created, yet the message must show the path with "sub/.." folded away.
    const std::string text = LoadFailure(bitmap, "sub/../missing.bmp");
    std::filesystem::current_path(previous);
    EXPECT_EQ(text, "Cannot open file \"" + (directory_ / "missing.bmp") + "\". No such file or directory");
}

TEST_F(BitmapFiles, ADirectoryCannotBeOpened) {
    Bitmap bitmap;
    // POSIX lets a directory be opened for reading and fails only at the read, yet the text must
    // report a failed open.
    EXPECT_EQ(LoadFailure(bitmap, directory_.Path().string()),
              "Cannot open file \"" + directory_.Path().string() + "\". Is a directory");
}

}  // namespace
}  // namespace stereomend
