// Picture files other than BMP: made here with Qt's writers (or by hand
// where a fault is wanted) and read back through Bitmap::LoadFromFile.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <functional>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "ErrorText.h"
#include "FileAccess.h"
#include "JpegFile.h"
#include "Messages.h"
#include "ScratchDirectory.h"

namespace stereomend {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::ReadBytes;
using testing::WriteBytes;

Bytes Encoded(const QImage& image, const char* format, int quality = -1) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return Bytes(bytes.cbegin(), bytes.cend());
}

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at) {
    return std::uint32_t{bytes.at(at)} << 24 | std::uint32_t{bytes.at(at + 1)} << 16 |
           std::uint32_t{bytes.at(at + 2)} << 8 | bytes.at(at + 3);
}

void PutBigEndian32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

// PNG header fields of the IHDR chunk, which always comes first.
constexpr std::size_t kPngWidth = 16;
constexpr std::size_t kPngHeight = 20;
constexpr std::size_t kPngBitDepth = 24;
constexpr std::size_t kPngColourType = 25;
constexpr std::size_t kPngHeaderCrc = 29;

Bitmap PictureOf(int width, int height, std::initializer_list<PixelWord> pixels) {
    Bitmap picture(width, height);
    auto pixel = pixels.begin();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.ScanLine(y)[x] = *pixel++;
    return picture;
}

// ---- Files of every format read: values as loaded ----

Bytes Rgb8Png() {
    QImage image(3, 2, QImage::Format_RGB888);
    const QRgb colours[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA};
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return Encoded(image, "png");
}

// Channels of 16 bits: v / 257 rounded, so 128.498 goes down and 128.502 up.
Bytes SixteenBitPng() {
    QImage image(2, 2, QImage::Format_RGBX64);
    image.setPixelColor(0, 0, QColor::fromRgba64(32896, 33024, 33025, 65535));
    image.setPixelColor(1, 0, QColor::fromRgba64(0, 65535, 128, 65535));
    image.setPixelColor(0, 1, QColor::fromRgba64(129, 385, 386, 65535));
    image.setPixelColor(1, 1, QColor::fromRgba64(65406, 65407, 1000, 65535));
    Bytes file = Encoded(image, "png");
    EXPECT_EQ(file.at(kPngBitDepth), 16);
    return file;
}

Bytes GreyPng() {
    QImage image(3, 1, QImage::Format_Grayscale8);
    image.scanLine(0)[0] = 0;
    image.scanLine(0)[1] = 77;
    image.scanLine(0)[2] = 255;
    Bytes file = Encoded(image, "png");
    EXPECT_EQ(file.at(kPngColourType), 0);  // grey
    return file;
}

// Transparent and half-transparent pixels keep their colour as stored.
Bytes AlphaPng() {
    QImage image(3, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(10, 20, 30, 0));
    image.setPixel(1, 0, qRgba(200, 100, 50, 128));
    image.setPixel(2, 0, qRgba(1, 2, 3, 255));
    Bytes file = Encoded(image, "png");
    EXPECT_EQ(file.at(kPngColourType), 6);  // RGB with alpha
    return file;
}

QImage Gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x * y + 5) % 256));
    return image;
}

// A wide-gamut profile: a reader converting to sRGB would change every value.
Bytes PngWithColourProfile() {
    QImage image = Gradient(13, 7);
    image.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    Bytes file = Encoded(image, "png");
    EXPECT_NE(std::string(file.begin(), file.end()).find("iCCP"), std::string::npos);
    return file;
}

Bitmap GradientBitmap(int width, int height) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.ScanLine(y)[x] = Gradient(width, height).pixel(x, y) & 0xFFFFFF;
    return picture;
}

// A JPEG whose Exif orientation says "rotate 90 degrees clockwise to show":
// a 32 x 16 picture, dark above and light below, shows 16 x 32, light on
// the left. The Exif segment comes right after the start-of-image marker.
Bytes RotatedJpeg() {
    Bitmap stored(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            stored.ScanLine(y)[x] = y < 8 ? 0x101010 : 0xF0F0F0;
    const Bytes jpeg = EncodeJpeg(stored);
    const Bytes exif = {
        0xFF, 0xE1, 0, 34,                  // APP1, length
        'E', 'x', 'i', 'f', 0, 0,           // identifier
        'M', 'M', 0, 42, 0, 0, 0, 8,        // TIFF header, first directory at 8
        0, 1,                               // one entry:
        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0,  // orientation, SHORT, 1, value 6
        0, 0, 0, 0,                         // no next directory
    };
    Bytes file = jpeg;
    file.insert(file.begin() + 2, exif.begin(), exif.end());
    return file;
}

Bitmap RotatedJpegShown() {
    Bitmap shown(16, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 16; ++x)
            shown.ScanLine(y)[x] = x < 8 ? 0xF0F0F0 : 0x101010;
    return shown;
}

struct ReadCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> file;
    std::function<Bitmap()> expected;
    int tolerance;  // per channel
    friend void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }
};

class PictureRead : public ::testing::TestWithParam<ReadCase> {
protected:
    testing::ScratchDirectory directory_;
};

TEST_P(PictureRead, GivesTheStoredColours) {
    const std::string path = directory_ / GetParam().fileName;
    WriteBytes(path, GetParam().file());
    Bitmap loaded;
    loaded.LoadFromFile(path);
    const Bitmap expected = GetParam().expected();
    ASSERT_EQ(loaded.Width(), expected.Width());
    ASSERT_EQ(loaded.Height(), expected.Height());
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            const PixelWord got = loaded.ScanLine(y)[x];
            const PixelWord want = expected.ScanLine(y)[x];
            EXPECT_EQ(got >> 24, 0u);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(static_cast<int>(got >> shift & 0xFF), static_cast<int>(want >> shift & 0xFF),
                            GetParam().tolerance)
                    << "pixel " << x << ", " << y << " word " << std::hex << got << " expected " << want;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureRead,
    ::testing::Values(
        ReadCase{"Png", "rgb.png", Rgb8Png,
                 [] { return PictureOf(3, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA}); }, 0},
        ReadCase{"PngOf16BitsRoundsToNearest", "deep.png", SixteenBitPng,
                 [] { return PictureOf(2, 2, {0x808081, 0x00FF00, 0x010102, 0xFEFF04}); }, 0},
        ReadCase{"GreyPngSpreadsToThreeChannels", "grey.png", GreyPng,
                 [] { return PictureOf(3, 1, {0x000000, 0x4D4D4D, 0xFFFFFF}); }, 0},
        ReadCase{"PngAlphaIsIgnored", "alpha.png", AlphaPng,
                 [] { return PictureOf(3, 1, {0x0A141E, 0xC86432, 0x010203}); }, 0},
        ReadCase{"PngNamedBmpIsReadAsPng", "really-a-png.bmp", Rgb8Png,
                 [] { return PictureOf(3, 2, {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0xFEDCBA}); }, 0},
        ReadCase{"PngColourProfileIsNotApplied", "profiled.png", PngWithColourProfile,
                 [] { return GradientBitmap(13, 7); }, 0},
        ReadCase{"Tiff", "gradient.tif", [] { return Encoded(Gradient(13, 7), "tiff"); },
                 [] { return GradientBitmap(13, 7); }, 0},
        ReadCase{"LosslessWebP", "gradient.webp", [] { return Encoded(Gradient(13, 7), "webp", 100); },
                 [] { return GradientBitmap(13, 7); }, 0},
        ReadCase{"JpegOrientationTagIsApplied", "rotated.jpg", RotatedJpeg, RotatedJpegShown, 24}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Orientation tags of PNG (eXIf) and WebP (EXIF) files ----

// Exif data laid out as TIFF, big-endian, holding only an orientation.
Bytes ExifOfOrientation(int orientation) {
    return {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1,
            0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, static_cast<std::uint8_t>(orientation), 0, 0,
            0, 0, 0, 0};
}

// Stored as a b c / d e f, in colours a lossless file keeps exactly.
constexpr PixelWord kA = 0x102030, kB = 0x405060, kC = 0x708090, kD = 0xA0B0C0, kE = 0xD0E0F0, kF = 0xFF0080;

QImage StoredPicture() {
    QImage image(3, 2, QImage::Format_RGB888);
    const PixelWord colours[] = {kA, kB, kC, kD, kE, kF};
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return image;
}

// The stored picture as a PNG file with an eXIf chunk before its data.
Bytes PngWithOrientation(int orientation) {
    Bytes file = Encoded(StoredPicture(), "png");
    const Bytes exif = ExifOfOrientation(orientation);
    Bytes chunk(8, 0);
    PutBigEndian32(chunk, 0, static_cast<std::uint32_t>(exif.size()));
    std::memcpy(&chunk[4], "eXIf", 4);
    chunk.insert(chunk.end(), exif.begin(), exif.end());
    chunk.resize(chunk.size() + 4);
    PutBigEndian32(chunk, chunk.size() - 4, Crc32(&chunk[4], 4 + exif.size()));
    std::size_t at = 8;
    while (std::string(file.begin() + at + 4, file.begin() + at + 8) != "IDAT")
        at += 12 + BigEndian32(file, at);
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
    return file;
}

void PutLittleEndian(Bytes& bytes, std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// The stored picture as a lossless WebP file in the extended layout, which
// carries an EXIF chunk after the picture's own.
Bytes WebPWithOrientation(int orientation) {
    const Bytes simple = Encoded(StoredPicture(), "webp", 100);
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                  0x08, 0, 0, 0, 2, 0, 0, 1, 0, 0};  // flags: Exif; canvas 3 x 2, each less one
    file.insert(file.end(), simple.begin() + 12, simple.end());
    const Bytes exif = ExifOfOrientation(orientation);
    const Bytes header = {'E', 'X', 'I', 'F', static_cast<std::uint8_t>(exif.size()), 0, 0, 0};
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), exif.begin(), exif.end());
    PutLittleEndian(file, 4, static_cast<std::uint32_t>(file.size() - 8), 4);
    return file;
}

struct OrientationCase {
    int orientation;
    Bitmap shown;
};

class TaggedOrientation : public ::testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    testing::ScratchDirectory directory_;
};

// As `convert -auto-orient` shows the eight orientations.
TEST_P(TaggedOrientation, IsApplied) {
    const auto [format, orientation] = GetParam();
    const OrientationCase cases[] = {
        {1, PictureOf(3, 2, {kA, kB, kC, kD, kE, kF})}, {2, PictureOf(3, 2, {kC, kB, kA, kF, kE, kD})},
        {3, PictureOf(3, 2, {kF, kE, kD, kC, kB, kA})}, {4, PictureOf(3, 2, {kD, kE, kF, kA, kB, kC})},
        {5, PictureOf(2, 3, {kA, kD, kB, kE, kC, kF})}, {6, PictureOf(2, 3, {kD, kA, kE, kB, kF, kC})},
        {7, PictureOf(2, 3, {kF, kC, kE, kB, kD, kA})}, {8, PictureOf(2, 3, {kC, kF, kB, kE, kA, kD})},
    };
    const std::string path = directory_ / (std::string("tagged.") + format);
    WriteBytes(path, std::string(format) == "png" ? PngWithOrientation(orientation) : WebPWithOrientation(orientation));
    Bitmap loaded;
    loaded.LoadFromFile(path);
    const Bitmap& shown = cases[orientation - 1].shown;
    ASSERT_EQ(loaded.Width(), shown.Width());
    ASSERT_EQ(loaded.Height(), shown.Height());
    for (int y = 0; y < shown.Height(); ++y)
        for (int x = 0; x < shown.Width(); ++x)
            EXPECT_EQ(loaded.ScanLine(y)[x], shown.ScanLine(y)[x]) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P(Orientations, TaggedOrientation,
                         ::testing::Combine(::testing::Values("png", "webp"), ::testing::Range(1, 9)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param)) + std::to_string(std::get<1>(info.param));
                         });

// ---- Files that cannot be read: the message, and the picture kept ----

Bytes FirstPart(const Bytes& whole, double part) {
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(static_cast<double>(whole.size()) * part));
}

// Progressive: its first scans already cover every row, coarsely.
Bytes TruncatedProgressiveJpeg() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(Gradient(64, 64)));
    return FirstPart(Bytes(bytes.cbegin(), bytes.cend()), 2.0 / 3);
}

Bytes PngWithBadChecksum() {
    Bytes file = Encoded(Gradient(16, 16), "png");
    // Chunks after the 8-byte signature: length, type, data, checksum.
    std::size_t chunk = 8;
    while (std::string(file.begin() + chunk + 4, file.begin() + chunk + 8) != "IDAT")
        chunk += 12 + BigEndian32(file, chunk);
    file.at(chunk + 8 + BigEndian32(file, chunk)) ^= 0x55;
    return file;
}

Bytes TruncatedPng() {
    const Bytes whole = Encoded(Gradient(64, 64), "png");
    return Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
}

// A valid header of 32768 x 32768 pixels (2^30), with the data of one pixel.
Bytes PngBeyondThePixelLimit() {
    Bytes file = Encoded(Gradient(1, 1), "png");
    PutBigEndian32(file, kPngWidth, 32768);
    PutBigEndian32(file, kPngHeight, 32768);
    PutBigEndian32(file, kPngHeaderCrc, Crc32(&file[12], 17));
    return file;
}

struct FailureCase {
    const char* name;
    const char* fileName;
    std::function<Bytes()> file;
    // "%s" stands for the file's full path.
    const char* message;
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class PictureReadFailure : public ::testing::TestWithParam<FailureCase> {
protected:
    testing::ScratchDirectory directory_;
};

TEST_P(PictureReadFailure, NamesTheFileAndWhatIsWrongAndKeepsTheEarlierPicture) {
    const std::string path = directory_ / GetParam().fileName;
    WriteBytes(path, GetParam().file());
    Bitmap picture = GradientBitmap(5, 3);
    std::string message = "(loaded)";
    try {
        picture.LoadFromFile(path);
    } catch (const std::runtime_error& failure) {
        message = failure.what();
    }

    std::string expected = GetParam().message;
    if (const auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, FullPath(path));
    EXPECT_EQ(message, expected);

    const Bitmap earlier = GradientBitmap(5, 3);
    ASSERT_EQ(picture.Width(), 5);
    ASSERT_EQ(picture.Height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(picture.ScanLine(y)[x], earlier.ScanLine(y)[x]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureReadFailure,
    ::testing::Values(
        FailureCase{"TruncatedProgressiveJpeg", "cut.jpg", TruncatedProgressiveJpeg,
                    "The JPEG file \"%s\" cannot be read: the file ends before the picture does"},
        FailureCase{"JpegEndingInItsHeader", "cut.jpg", [] {
                        const Bytes whole = EncodeJpeg(GradientBitmap(64, 64));
                        return Bytes(whole.begin(), whole.begin() + 200);  // within its tables
                    },
                    "The JPEG file \"%s\" cannot be read: the file ends before the picture does"},
        FailureCase{"PngWithBadChecksum", "bad.png", PngWithBadChecksum,
                    "The PNG file \"%s\" cannot be read: its picture data is damaged or incomplete"},
        FailureCase{"TruncatedPng", "cut.png", TruncatedPng,
                    "The PNG file \"%s\" cannot be read: its picture data is damaged or incomplete"},
        FailureCase{"TruncatedTiff", "cut.tif",
                    [] {
                        Bytes whole = Encoded(Gradient(64, 64), "tiff");
                        whole.resize(whole.size() / 2);
                        return whole;
                    },
                    "The TIFF file \"%s\" cannot be read: its header is damaged or incomplete"},
        FailureCase{"TruncatedWebP", "cut.webp",
                    [] {
                        Bytes whole = Encoded(Gradient(64, 64), "webp", 100);
                        whole.resize(whole.size() / 2);
                        return whole;
                    },
                    "The WebP file \"%s\" cannot be read: its picture data is damaged or incomplete"},
        // A JPEG that ends right after its first marker is still a JPEG.
        FailureCase{"JpegOfTwoBytes", "two.jpg", [] { return Bytes{0xFF, 0xD8}; },
                    "The JPEG file \"%s\" cannot be read: the file ends before the picture does"},
        // BigTIFF goes to the TIFF reader, which judges it.
        FailureCase{"BigTiffLittleEndianWithoutADirectory", "big.tif",
                    [] { return Bytes{'I', 'I', 0x2B, 0, 8, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}; },
                    "The TIFF file \"%s\" cannot be read: its header is damaged or incomplete"},
        FailureCase{"BigTiffBigEndianWithoutADirectory", "big.tif",
                    [] { return Bytes{'M', 'M', 0, 0x2B, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}; },
                    "The TIFF file \"%s\" cannot be read: its header is damaged or incomplete"},
        FailureCase{"PngBeyondThePixelLimitIsRefusedFromItsHeader", "huge.png", PngBeyondThePixelLimit,
                    kPictureTooLarge},
        // Content decides: text is no PNG whatever its name, and the BMP
        // reader refuses it in its own words.
        FailureCase{"TextNamedPng", "text.png", [] { return Bytes{'H', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r',
                                                                  'l', 'd', '.', '\n', ' ', ' '}; },
                    kBitmapNotValid}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A JPEG file that ends early loads as a short BMP file does ----

// The rows its data reached are those of the whole file; the rest are zeros
// and counted, in the file's own rows whatever its orientation tag.
TEST(ShortJpeg, LoadsTheRowsItsDataReachedAndCountsTheRest) {
    testing::ScratchDirectory directory;
    const Bytes whole = EncodeJpeg(GradientBitmap(64, 64));
    WriteBytes(directory / "whole.jpg", whole);
    WriteBytes(directory / "cut.jpg", FirstPart(whole, 2.0 / 3));
    Bitmap full;
    full.LoadFromFile(directory / "whole.jpg");
    Bitmap cut;
    const LoadReport report = cut.LoadFromFile(directory / "cut.jpg");

    EXPECT_EQ(report.fileRows, 64);
    ASSERT_GT(report.missingRows, 0);
    ASSERT_LT(report.missingRows, 64 / 2);
    const int reached = 64 - report.missingRows;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(cut.ScanLine(y)[x], y < reached ? full.ScanLine(y)[x] : 0u) << x << ", " << y;
}

TEST(ShortJpeg, CountsTheFilesRowsWhenItsOrientationTurnsThem) {
    testing::ScratchDirectory directory;
    const Bytes rotated = RotatedJpeg();  // stored 32 x 16, shown 16 x 32
    WriteBytes(directory / "cut.jpg", Bytes(rotated.begin(), rotated.end() - 3));  // a byte of its data
    Bitmap cut;
    const LoadReport report = cut.LoadFromFile(directory / "cut.jpg");
    ASSERT_EQ(cut.Width(), 16);
    ASSERT_EQ(cut.Height(), 32);
    EXPECT_EQ(report.fileRows, 16);
    ASSERT_GT(report.missingRows, 0);
    // The stored rows below turn into the columns on the left.
    for (int y = 0; y < 32; ++y)
        EXPECT_EQ(cut.ScanLine(y)[0], 0u) << y;
}

// 6000 x 6000 pixels take 144 MB as Qt decodes them, beyond Qt's own
// default allocation limit (128 MB in Qt 6.4) but far within ours.
TEST(PictureReadLimit, QtsDefaultAllocationLimitDoesNotRefuseWhatOurLimitAllows) {
    testing::ScratchDirectory directory;
    const std::string path = directory / "large.png";
    {
        QImage large(6000, 6000, QImage::Format_RGB32);
        large.fill(qRgb(1, 2, 3));
        WriteBytes(path, Encoded(large, "png"));
    }
    Bitmap loaded;
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Width(), 6000);
    ASSERT_EQ(loaded.Height(), 6000);
    EXPECT_EQ(loaded.ScanLine(5999)[5999], 0x010203u);
}

// ---- Writing: every format written, read back ----

// Full-resolution colour: the sampling factors of every component in the
// JPEG frame header are 1 x 1.
std::vector<int> JpegSamplingFactors(const Bytes& file) {
    for (std::size_t at = 2; at + 4 < file.size();) {
        const std::uint8_t marker = file[at + 1];
        const std::size_t length = std::size_t{file[at + 2]} << 8 | file[at + 3];
        if (marker == 0xC0 || marker == 0xC2) {
            std::vector<int> factors;
            for (int component = 0; component < file[at + 9]; ++component)
                factors.push_back(file[at + 11 + 3 * component]);
            return factors;
        }
        at += 2 + length;
    }
    return {};
}

struct WriteCase {
    const char* name;
    const char* fileName;
    PictureFormat format;
    std::uint8_t firstByte;  // of the file written
    int tolerance;           // per channel
    friend void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }
};

class PictureWrite : public ::testing::TestWithParam<WriteCase> {
protected:
    testing::ScratchDirectory directory_;
};

// Columns alternating between pure red and cyan, the colours of an anaglyph,
// beside a gradient: halving the colour resolution turns the columns into
// grey-ish mush, errors of over 100.
Bitmap RedCyanColumnsAndGradient() {
    Bitmap picture = GradientBitmap(40, 24);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 16; ++x)
            picture.ScanLine(y)[x] = x % 2 == 0 ? 0xFF0000 : 0x00FFFF;
    return picture;
}

TEST_P(PictureWrite, ReadsBackWithinTheFormatsTolerance) {
    const Bitmap saved = RedCyanColumnsAndGradient();
    const std::string path = directory_ / GetParam().fileName;
    saved.SaveToFile(path, GetParam().format);
    const Bytes file = ReadBytes(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], GetParam().firstByte);
    if (GetParam().format == PictureFormat::Jpeg) {
        EXPECT_EQ(JpegSamplingFactors(file), (std::vector<int>{0x11, 0x11, 0x11}));
    }

    Bitmap loaded;
    loaded.LoadFromFile(path);
    ASSERT_EQ(loaded.Width(), saved.Width());
    ASSERT_EQ(loaded.Height(), saved.Height());
    int worst = 0;
    for (int y = 0; y < saved.Height(); ++y)
        for (int x = 0; x < saved.Width(); ++x)
            for (int shift : {0, 8, 16})
                worst = std::max(worst, std::abs(static_cast<int>(loaded.ScanLine(y)[x] >> shift & 0xFF) -
                                                 static_cast<int>(saved.ScanLine(y)[x] >> shift & 0xFF)));
    EXPECT_LE(worst, GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, PictureWrite,
    ::testing::Values(WriteCase{"Bmp", "right.bmp", PictureFormat::Bmp, 'B', 0},
                      WriteCase{"Png", "right.png", PictureFormat::Png, 0x89, 0},
                      WriteCase{"Tiff", "right.tif", PictureFormat::Tiff, 'I', 0},
                      // Quality 95 without subsampling: within 24 of every value.
                      WriteCase{"Jpeg", "right.jpg", PictureFormat::Jpeg, 0xFF, 24}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureWriteFailure, AFailedSaveLeavesTheEarlierFileWhole) {
    testing::ScratchDirectory directory;
    const std::string path = directory / "right.png";
    GradientBitmap(8, 8).SaveToFile(path, PictureFormat::Png);
    const Bytes before = ReadBytes(path);
    // Beyond what JPEG can hold (65500 pixels a side): the encoder refuses.
    const Bitmap tooWideForJpeg(70000, 1);
    EXPECT_THROW(tooWideForJpeg.SaveToFile(path, PictureFormat::Jpeg), std::runtime_error);
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_EQ(directory.Names(), std::vector<std::string>{"right.png"});
}

}  // namespace
}  // namespace stereomend
