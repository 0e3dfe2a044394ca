#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "BmpBuilder.h"
#include "Messages.h"
#include "BmpReader.h"

namespace stereomend {
namespace {

using testing::BmpFields;
using testing::BuildBmp;
using Bytes = std::vector<std::uint8_t>;

// Pixel words of a decoded picture, top row first.
std::vector<PixelWord> Pixels(const Bitmap& picture) {
    std::vector<PixelWord> words;
    for (int y = 0; y < picture.Height(); ++y)
        words.insert(words.end(), picture.ScanLine(y), picture.ScanLine(y) + picture.Width());
    return words;
}

std::string FailureText(const Bytes& file) {
    try {
        DecodeBmp(file);
    } catch (const std::runtime_error& failure) {
        return failure.what();
    }
    return "(decoded)";
}

Bytes Cut(Bytes file, std::size_t size) {
    file.resize(size);
    return file;
}

BmpFields TwoByTwo24() {
    BmpFields fields;
    fields.width = 2;
    fields.height = 2;
    fields.pixels = Bytes(16, 0x40);
    return fields;
}

BmpFields With(BmpFields fields, const auto& change) {
    change(fields);
    return fields;
}

std::vector<std::uint32_t> GreyTable(int entries) {
    std::vector<std::uint32_t> table;
    for (int i = 0; i < entries; ++i)
        table.push_back(0x010101u * static_cast<std::uint32_t>(i));
    return table;
}

// ---- Files that must be refused, one per reason.

struct FailureCase {
    const char* name;
    Bytes file;
    const char* text;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedFile : public ::testing::TestWithParam<FailureCase> {};

TEST_P(RefusedFile, FailsWithItsText) { EXPECT_EQ(FailureText(GetParam().file), GetParam().text); }

const Bytes kValid = BuildBmp(TwoByTwo24());

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFile,
    ::testing::Values(
        FailureCase{"EmptyFile", {}, kBitmapNotValid},
        FailureCase{"ShorterThanFileHeader", Cut(kValid, 10), kStreamReadError},
        FailureCase{"NoBmSignature", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.signature[1] = 'A'; })),
                    kBitmapNotValid},
        FailureCase{"EndsInsideInformationHeader", Cut(kValid, 30), kStreamReadError},
        FailureCase{"EndsInsideHeaderSizeField", Cut(kValid, 16), kStreamReadError},
        FailureCase{"HeaderOfNeitherForm", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.infoHeaderSize = 20; })),
                    kBitmapNotValid},
        FailureCase{"TwoPlanes", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.planes = 2; })), kBitmapNotValid},
        FailureCase{"TwoBitsPerPixel", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.bitsPerPixel = 2; })),
                    kBitmapNotValid},
        FailureCase{"JpegCompression", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.compression = 4; })),
                    kBitmapNotValid},
        FailureCase{"Rle8AtFourBits", BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.bitsPerPixel = 4;
                        f.compression = 1;
                    })),
                    kBitmapNotValid},
        FailureCase{"ZeroWidth", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.width = 0; })), kBitmapNotValid},
        FailureCase{"NegativeWidth", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.width = -2; })), kBitmapNotValid},
        FailureCase{"ZeroHeight", BuildBmp(With(TwoByTwo24(), [](auto& f) { f.height = 0; })), kBitmapNotValid},
        FailureCase{"TopDownRunLength", BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.bitsPerPixel = 8;
                        f.compression = 1;
                        f.height = -2;
                    })),
                    kBitmapNotValid},
        FailureCase{"EndsInsideMasks", Cut(BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.bitsPerPixel = 16;
                        f.compression = 3;
                        f.masks = {0xF800, 0x07E0, 0x001F};
                        f.pixels.clear();
                    })), 14 + 40 + 6),
                    kStreamReadError},
        FailureCase{"EndsInsideColourTable", Cut(BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.bitsPerPixel = 8;
                        f.colourTable = GreyTable(256);
                    })), 14 + 40 + 500),
                    kStreamReadError},
        // Refused from the file's length alone: nothing is allocated for the table.
        FailureCase{"ColourCountFarBeyondFile", BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.bitsPerPixel = 8;
                        f.coloursUsed = 0xFFFFFFFF;
                    })),
                    kStreamReadError},
        FailureCase{"MorePixelsThanTheLimit", BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.width = 32768;
                        f.height = 16385;  // 2^29 + 32768 pixels
                    })),
                    kPictureTooLarge},
        FailureCase{"SizesWhoseProductOverflows", BuildBmp(With(TwoByTwo24(), [](auto& f) {
                        f.width = INT_MAX;
                        f.height = INT_MIN;
                        f.bitsPerPixel = 32;
                    })),
                    kPictureTooLarge}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpReader, TheLimitStillAdmitsAHundredMegapixelPhotograph) {
    // A header alone: the missing pixels read as black.
    const Bytes file = BuildBmp(With(TwoByTwo24(), [](auto& f) {
        f.width = 12000;
        f.height = 9000;
        f.bitsPerPixel = 32;
        f.pixels.clear();
    }));
    const Bitmap picture = DecodeBmp(file);
    EXPECT_EQ(picture.Width(), 12000);
    EXPECT_EQ(picture.Height(), 9000);
    EXPECT_EQ(picture.ScanLine(8999)[11999], 0u);
}

// ---- Pixel formats: each 2 x 2 file and its pixel words, top row first.

struct FormatCase {
    const char* name;
    BmpFields fields;
    std::vector<PixelWord> expected;
    friend void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }
};

class PixelFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(PixelFormat, DecodesToTheExpectedWords) {
    const Bitmap picture = DecodeBmp(BuildBmp(GetParam().fields));
    ASSERT_EQ(picture.Width(), 2);
    ASSERT_EQ(picture.Height(), 2);
    EXPECT_EQ(Pixels(picture), GetParam().expected);
}

BmpFields Format(int bitsPerPixel, Bytes pixels) {
    BmpFields fields = TwoByTwo24();
    fields.bitsPerPixel = static_cast<std::uint16_t>(bitsPerPixel);
    fields.pixels = std::move(pixels);
    return fields;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PixelFormat,
    ::testing::Values(
        // Rows are stored bottom row first; the first pixel is the high bit.
        FormatCase{"OneBit", With(Format(1, {0x80, 0, 0, 0, 0x40, 0, 0, 0}),
                                  [](auto& f) { f.colourTable = {0x102030, 0xA0B0C0}; }),
                   {0x102030, 0xA0B0C0, 0xA0B0C0, 0x102030}},
        FormatCase{"FourBitsWithAShortTable", With(Format(4, {0x12, 0, 0, 0, 0x20, 0, 0, 0}),
                                                   [](auto& f) {
                                                       f.coloursUsed = 3;
                                                       f.colourTable = {0x000001, 0x000100, 0x010000};
                                                   }),
                   {0x010000, 0x000001, 0x000100, 0x010000}},
        FormatCase{"EightBitsFullTable", With(Format(8, {5, 250, 0, 0, 0, 255, 0, 0}),
                                              [](auto& f) { f.colourTable = GreyTable(256); }),
                   {0x000000, 0xFFFFFF, 0x050505, 0xFAFAFA}},
        FormatCase{"EightBitsOs2Header", With(Format(8, {5, 250, 0, 0, 0, 255, 0, 0}),
                                              [](auto& f) {
                                                  f.infoHeaderSize = 12;
                                                  f.colourTable = GreyTable(256);
                                              }),
                   {0x000000, 0xFFFFFF, 0x050505, 0xFAFAFA}},
        // A common reader's answer for an index past the table: black.
        FormatCase{"IndexPastTheTableIsBlack", With(Format(8, {1, 2, 0, 0, 7, 255, 0, 0}),
                                                    [](auto& f) {
                                                        f.coloursUsed = 2;
                                                        f.colourTable = {0x123456, 0xABCDEF};
                                                    }),
                   {0, 0, 0xABCDEF, 0}},
        FormatCase{"SixteenBitsDefault555", Format(16, {0xFF, 0x7F, 0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03}),
                   {0x0000F8, 0x00F800, 0xF8F8F8, 0xF80000}},
        FormatCase{"SixteenBitsMasks565", With(Format(16, {0xFF, 0xFF, 0xE0, 0x07, 0x1F, 0x00, 0x00, 0xF8}),
                                               [](auto& f) {
                                                   f.compression = 3;
                                                   f.masks = {0xF800, 0x07E0, 0x001F};
                                               }),
                   {0x0000F8, 0xF80000, 0xF8FCF8, 0x00FC00}},
        FormatCase{"TwentyFourBits", Format(24, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
                   {0x090807, 0x0C0B0A, 0x030201, 0x060504}},
        FormatCase{"TopDownRows", With(Format(24, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}),
                                       [](auto& f) { f.height = -2; }),
                   {0x030201, 0x060504, 0x090807, 0x0C0B0A}},
        // The fourth byte of a 32-bit pixel is kept in bits 24-31.
        FormatCase{"ThirtyTwoBitsKeepsTheFourthByte",
                   Format(32, {0x44, 0x33, 0x22, 0x11, 1, 2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12}),
                   {0x08070605, 0x0C0B0A09, 0x11223344, 0x00030201}},
        // Masks inside a 124-byte header, in an unusual channel order.
        FormatCase{"MasksInsideLongHeader", With(Format(32, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0}),
                                                 [](auto& f) {
                                                     f.infoHeaderSize = 124;
                                                     f.compression = 3;
                                                     f.headerMasks = {0x000000FF, 0x0000FF00, 0x00FF0000};
                                                 }),
                   {0, 0, 0x44112233, 0}},
        // A 10-bit red keeps its top 8 bits, a zero green mask gives 0, and a
        // mask of all 32 bits neither divides by zero nor shifts too far.
        FormatCase{"WideZeroAndFullMasks",
                   With(Format(32, {0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}),
                        [](auto& f) {
                            f.compression = 3;
                            f.masks = {0x3FF00000, 0, 0xFFFFFFFF};
                        }),
                   {0, 0, 0x12480012, 0xFFFF00FF}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the rows start.

BmpFields EightBitWithGap() {
    BmpFields fields = Format(8, {1, 2, 0, 0, 3, 4, 0, 0});
    fields.coloursUsed = 5;
    fields.colourTable = {0, 0x111111, 0x222222, 0x333333, 0x444444};
    fields.gap = {1, 1, 1, 1, 1, 1, 1, 1};
    return fields;
}

TEST(BmpReader, RowsStartAtTheFileHeadersOffsetAfterAGap) {
    EXPECT_EQ(Pixels(DecodeBmp(BuildBmp(EightBitWithGap()))),
              (std::vector<PixelWord>{0x333333, 0x444444, 0x111111, 0x222222}));
}

TEST(BmpReader, OffsetIntoTheColourTableOrPastTheFileIsIgnored) {
    const std::vector<PixelWord> afterTable{0x111111, 0x111111, 0x111111, 0x111111};  // the gap's bytes
    EXPECT_EQ(Pixels(DecodeBmp(BuildBmp(With(EightBitWithGap(), [](auto& f) { f.pixelOffset = 14 + 40 + 4; })))),
              afterTable);
    EXPECT_EQ(Pixels(DecodeBmp(BuildBmp(With(EightBitWithGap(), [](auto& f) { f.pixelOffset = 100000; })))),
              afterTable);
}

// ---- Pixel data that ends early reads as zero bytes.

TEST(BmpReader, PixelBytesMissingFromTheFileReadAsZero) {
    const Bytes full = BuildBmp(Format(24, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}));
    // The bottom row whole, then one pixel and one byte of the top row.
    EXPECT_EQ(Pixels(DecodeBmp(Cut(full, full.size() - 4))), (std::vector<PixelWord>{0x090807, 0x00000A, 0x030201, 0x060504}));
    EXPECT_EQ(Pixels(DecodeBmp(Cut(full, full.size() - 16))), (std::vector<PixelWord>{0, 0, 0, 0}));

    // The rows missing are counted; a last row without its padding is whole.
    for (const auto& [cut, missing] : std::vector<std::pair<std::size_t, int>>{{0, 0}, {2, 0}, {3, 1}, {4, 1}, {10, 1}, {11, 2}, {16, 2}}) {
        int missingRows = -1;
        DecodeBmp(Cut(full, full.size() - cut), Bitmap::kMaxPixelCount, &missingRows);
        EXPECT_EQ(missingRows, missing) << cut << " bytes cut";
    }

    // At 8 bits a zero byte is colour 0 of the table.
    BmpFields indexed = Format(8, {1, 1, 0, 0, 1, 1, 0, 0});
    indexed.coloursUsed = 2;
    indexed.colourTable = {0x00FF00, 0x0000FF};
    const Bytes indexedFile = BuildBmp(indexed);
    EXPECT_EQ(Pixels(DecodeBmp(Cut(indexedFile, indexedFile.size() - 7))),
              (std::vector<PixelWord>{0x00FF00, 0x00FF00, 0x0000FF, 0x00FF00}));
}

// ---- Run-length images.

struct RunLengthCase {
    const char* name;
    int bitsPerPixel;
    int width;
    int height;
    Bytes data;
    std::vector<PixelWord> expected;  // top row first
    int missingRows = 0;              // rows the data ended before
    friend void PrintTo(const RunLengthCase& c, std::ostream* out) { *out << c.name; }
};

class RunLength : public ::testing::TestWithParam<RunLengthCase> {};

TEST_P(RunLength, DecodesWithinThePicture) {
    const RunLengthCase& c = GetParam();
    BmpFields fields;
    fields.width = c.width;
    fields.height = c.height;
    fields.bitsPerPixel = static_cast<std::uint16_t>(c.bitsPerPixel);
    fields.compression = c.bitsPerPixel == 8 ? 1 : 2;
    fields.colourTable = GreyTable(16);
    fields.coloursUsed = 16;
    fields.pixels = c.data;
    fields.imageSize = static_cast<std::uint32_t>(c.data.size());
    int missingRows = -1;
    const Bitmap picture = DecodeBmp(BuildBmp(fields), Bitmap::kMaxPixelCount, &missingRows);
    EXPECT_EQ(Pixels(picture), c.expected);
    EXPECT_EQ(missingRows, c.missingRows);
}

constexpr PixelWord G(int index) { return 0x010101u * static_cast<PixelWord>(index); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLength,
    ::testing::Values(
        // Bottom row: a run of three and a pixel never reached (colour 0).
        // Middle row: an absolute run of three padded to 16 bits, then a run
        // of five of which only one fits. Top row: a delta, one pixel, a
        // delta past the picture, a run that lands nowhere, end of picture.
        RunLengthCase{"Rle8",
                      8,
                      4,
                      3,
                      {0x03, 0x01, 0x00, 0x00,                                //
                       0x00, 0x03, 0x02, 0x03, 0x02, 0x00, 0x05, 0x03, 0x00, 0x00,  //
                       0x00, 0x02, 0x01, 0x00, 0x01, 0x02, 0x00, 0x02, 0x00, 0x05, 0x02, 0x01, 0x00, 0x01},
                      {G(0), G(2), G(0), G(0), G(2), G(3), G(2), G(3), G(1), G(1), G(1), G(0)}},
        // An absolute run of five nibbles takes three bytes and a pad byte;
        // encoded runs alternate their two nibbles.
        RunLengthCase{"Rle4",
                      4,
                      5,
                      2,
                      {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x00, 0x02, 0x67, 0x00, 0x01},
                      {G(6), G(7), G(0), G(0), G(0), G(1), G(2), G(3), G(4), G(5)}},
        // A picture cut short: what the data never reaches keeps colour 0,
        // and both rows count as missing (the bottom one is not full).
        RunLengthCase{"Rle8EndsEarly", 8, 3, 2, {0x02, 0x05, 0x00}, {G(0), G(0), G(0), G(5), G(5), G(0)}, 2},
        // Without its end-of-picture code, but every row reached.
        RunLengthCase{"Rle8EndsAfterTheLastRow", 8, 1, 2, {0x01, 0x05, 0x00, 0x00, 0x01, 0x06}, {G(6), G(5)}, 0},
        // Moving past the right edge and writing there touches nothing.
        RunLengthCase{"Rle8DeltaPastTheRow",
                      8,
                      2,
                      2,
                      {0x00, 0x02, 0xFF, 0x00, 0x7F, 0x09, 0x00, 0x03, 1, 2, 3, 0, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01},
                      {G(4), G(4), G(0), G(0)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend
