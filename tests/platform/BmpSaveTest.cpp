/*
 * Checks the exact bytes of a saved picture and that a save either replaces the target completely
 * or leaves what was there. Contents are compared by loading the file again or by reading its raw
 * bytes. The failure tests compare the exception's text, and several then list the scratch
 * directory to show that no partial file remains. One test lowers a limit of the whole process to
 * make a write fail, so that limit is held in a scope and undone before the results are checked.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "Messages.h"
#include "BmpWriter.h"
#include "ScratchDirectory.h"

namespace stereomend {
namespace {

using testing::ReadBytes;

// A fixed seed gives the same words on every run. The generator yields 32 bits, so the top byte is
// filled too, which the round trip relies on.
Bitmap RandomPicture(int width, int height, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.ScanLine(y)[x] = static_cast<PixelWord>(random());
    return picture;
}

std::string SaveFailure(const Bitmap& picture, const std::string& path) {
    try {
        picture.SaveToFile(path);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(saved)";
}

// Reads a little-endian number by starting at its last byte: 4E 00 00 00 gives 0x4E, or 78. An
// offset past the end throws instead of reading stray memory.
std::uint32_t Field(const std::vector<std::uint8_t>& file, std::size_t offset, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | file.at(offset + i);
    return value;
}

class BmpSave : public ::testing::Test {
protected:
    testing::ScratchDirectory directory_;
};

TEST_F(BmpSave, RoundTripKeepsEveryWordIncludingTheSpareByte) {
    const Bitmap saved = RandomPicture(7, 5, 1);
    saved.SaveToFile(directory_ / "round.bmp");
    Bitmap loaded;
    loaded.LoadFromFile(directory_ / "round.bmp");
    // The sizes must match before the loop, which indexes the loaded rows by the saved picture's
    // size.
    ASSERT_EQ(loaded.Width(), 7);
    ASSERT_EQ(loaded.Height(), 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            ASSERT_EQ(loaded.ScanLine(y)[x], saved.ScanLine(y)[x]) << x << ", " << y;
}

TEST_F(BmpSave, FileHasThe54ByteHeaderAndBottomRowFirst) {
    Bitmap picture(3, 2);
    picture.ScanLine(0)[0] = 0x11223344;  // top left
    picture.ScanLine(1)[0] = 0x00A0B0C0;  // bottom left
    picture.ScanLine(1)[2] = 0x01020304;  // bottom right
    picture.SaveToFile(directory_ / "fields.bmp");
    const std::vector<std::uint8_t> file = ReadBytes(directory_ / "fields.bmp");

    ASSERT_EQ(file.size(), 54u + 4 * 3 * 2);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[1], 'M');
    // Offset, size in bytes and expected value of each header field. The pixels take 4 * 3 * 2 =
    // 24 bytes, which gives 24 at offset 34 and 54 + 24 = 78 at offset 2.
    const struct {
        std::size_t offset;
        int size;
        std::uint32_t value;
    } fields[] = {{2, 4, 54 + 24}, {6, 2, 0},  {8, 2, 0},  {10, 4, 54}, {14, 4, 40}, {18, 4, 3}, {22, 4, 2},
                  {26, 2, 1},      {28, 2, 32}, {30, 4, 0}, {34, 4, 24}, {38, 4, 0},  {42, 4, 0}, {46, 4, 0},
                  {50, 4, 0}};
    for (const auto& field : fields)
        EXPECT_EQ(Field(file, field.offset, field.size), field.value) << "at offset " << field.offset;
    // Pixels: bottom row first, each word blue, green, red, spare.
    EXPECT_EQ(Field(file, 54, 4), 0x00A0B0C0u);
    EXPECT_EQ(file[54], 0xC0);
    EXPECT_EQ(Field(file, 54 + 8, 4), 0x01020304u);
    // A row takes 12 bytes, so the top row starts at 54 + 12, and 54 + 16 is its second pixel,
    // which was never set.
    EXPECT_EQ(Field(file, 54 + 12, 4), 0x11223344u);
    EXPECT_EQ(Field(file, 54 + 16, 4), Bitmap::kNewAreaColour);
}

TEST_F(BmpSave, SavingAgainReplacesTheFile) {
    RandomPicture(4, 4, 2).SaveToFile(directory_ / "again.bmp");
    // The second picture is smaller, 78 bytes against 118, so overwriting without cutting the old
    // file short would show in the size.
    RandomPicture(2, 3, 3).SaveToFile(directory_ / "again.bmp");
    EXPECT_EQ(ReadBytes(directory_ / "again.bmp").size(), 54u + 4 * 6);
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"again.bmp"});
}

// Replacing the link itself would leave the file it points to stale.
TEST_F(BmpSave, SavingThroughALinkReplacesTheFileItPointsTo) {
    RandomPicture(4, 4, 8).SaveToFile(directory_ / "real.bmp");
    // A relative link target is resolved from the link's own folder, not from the working
    // directory.
    std::filesystem::create_symlink("real.bmp", directory_ / "link.bmp");
    RandomPicture(2, 3, 9).SaveToFile(directory_ / "link.bmp");
    EXPECT_TRUE(std::filesystem::is_symlink(directory_ / "link.bmp"));
    EXPECT_EQ(ReadBytes(directory_ / "real.bmp").size(), 54u + 4 * 6);
}

TEST_F(BmpSave, AMissingDirectoryCannotBeCreatedIn) {
    const std::string path = directory_ / "no-such-folder/out.bmp";
    EXPECT_EQ(SaveFailure(RandomPicture(2, 2, 4), path),
              "Cannot create file \"" + path + "\". No such file or directory");
}

// Renaming over a directory fails after the whole file was written: the
// partial file must go and the directory stay.
TEST_F(BmpSave, ADirectoryInTheWayIsLeftAndNoPartialFileStays) {
    std::filesystem::create_directory(directory_ / "taken.bmp");
    // The file inside shows later that the directory was not emptied or replaced.
    testing::WriteBytes(directory_ / "taken.bmp/inside", {1, 2, 3});
    EXPECT_EQ(SaveFailure(RandomPicture(2, 2, 5), directory_ / "taken.bmp"),
              "Cannot create file \"" + (directory_ / "taken.bmp") + "\". Is a directory");
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"taken.bmp"});
    EXPECT_EQ(ReadBytes(directory_ / "taken.bmp/inside"), (std::vector<std::uint8_t>{1, 2, 3}));
}

// Makes every write past `bytes` fail in this process, as a full disk would;
// unlike permissions this also holds for root.
class FileSizeLimit {
public:
    // Ignoring SIGXFSZ comes first because its default action ends the process; once ignored, a
    // write past the limit fails with an error instead. Only the soft limit is lowered, so the old
    // value can be restored without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in reverse order, so the low limit is never in force while the signal could end the
    // process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(BmpSave, AFailedWriteLeavesTheEarlierFileWhole) {
    const std::string path = directory_ / "result.bmp";
    RandomPicture(4, 4, 6).SaveToFile(path);
    const std::vector<std::uint8_t> earlier = ReadBytes(path);

    std::string text;
    {
        // The new file would take 54 + 40000 bytes, so writing fails partway. The block ends the
        // limit before the checks, since it applies to every file the process writes, including a
        // test log.
        const FileSizeLimit limit(4096);
        text = SaveFailure(RandomPicture(100, 100, 7), path);
    }
    EXPECT_EQ(text, kStreamWriteError);
    EXPECT_EQ(ReadBytes(path), earlier);
    EXPECT_EQ(directory_.Names(), std::vector<std::string>{"result.bmp"});
}

TEST_F(BmpSave, AnEmptyPictureIsRefusedAndWritesNothing) {
    EXPECT_EQ(SaveFailure(Bitmap(), directory_ / "empty.bmp"), kNothingToSave);
    // A width without a height still has no pixels, so it is refused like the default picture.
    EXPECT_EQ(SaveFailure(Bitmap(3, 0), directory_ / "empty.bmp"), kNothingToSave);
    EXPECT_TRUE(directory_.Names().empty());
}

}  // namespace
}  // namespace stereomend
