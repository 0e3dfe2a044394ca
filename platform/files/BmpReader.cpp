#include "BmpReader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Messages.h"

namespace stereomend {
namespace {

constexpr std::int64_t kFileHeaderSize = 14;
constexpr std::uint32_t kOs2InfoHeaderSize = 12;
constexpr std::uint32_t kWindowsInfoHeaderSize = 40;
// Version 2 and later Windows headers carry the red, green and blue masks in
// bytes 40-51 of the information header; shorter ones are followed by them.
constexpr std::uint32_t kInfoHeaderSizeWithMasks = 52;

enum Compression : std::uint32_t { kUncompressed = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3 };

using Palette = std::array<PixelWord, 256>;

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

// The bytes of a file or of a part of it. Every read past the end gives zero:
// this is the one place where a file that ends early is dealt with.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::int64_t Size() const { return static_cast<std::int64_t>(bytes_.size()); }

    std::uint8_t U8(std::int64_t offset) const {
        return offset >= 0 && offset < Size() ? bytes_[static_cast<std::size_t>(offset)] : 0;
    }
    std::uint16_t U16(std::int64_t offset) const {
        return static_cast<std::uint16_t>(U8(offset) | U8(offset + 1) << 8);
    }
    std::uint32_t U32(std::int64_t offset) const {
        return static_cast<std::uint32_t>(U16(offset)) | static_cast<std::uint32_t>(U16(offset + 2)) << 16;
    }
    std::int32_t I32(std::int64_t offset) const { return static_cast<std::int32_t>(U32(offset)); }

    // `length` bytes from `offset`: straight from the data when they are all
    // there, otherwise copied into `scratch` with zeros for the missing part.
    const std::uint8_t* Bytes(std::int64_t offset, std::int64_t length, std::vector<std::uint8_t>& scratch) const {
        if (offset + length <= Size())
            return bytes_.data() + offset;
        scratch.assign(static_cast<std::size_t>(length), 0);
        if (offset < Size())
            std::memcpy(scratch.data(), bytes_.data() + offset, static_cast<std::size_t>(Size() - offset));
        return scratch.data();
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// What the file header and the information header say, before any checks
// beyond what it takes to read them.
struct BmpHeader {
    std::uint32_t pixelOffset = 0;
    std::uint32_t infoHeaderSize = 0;
    bool os2 = false;  // 12-byte header: 16-bit sizes and 3-byte colour-table entries
    std::int64_t width = 0;
    std::int64_t height = 0;  // negative: rows stored top-down
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kUncompressed;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
};

// One channel of a bit-field pixel, brought to 8 bits: a field narrower than
// 8 bits is shifted up (5 bits of 31 give 248, as the common readers do), a
// wider one keeps its top 8 bits, and an empty mask gives 0.
class ChannelMask {
public:
    ChannelMask() = default;
    explicit ChannelMask(std::uint32_t mask) : mask_(mask) {
        if (mask == 0)
            return;
        shift_ = std::countr_zero(mask);
        bits_ = std::bit_width(mask >> shift_);
    }

    std::uint32_t Extract(std::uint32_t raw) const {
        const std::uint32_t field = (raw & mask_) >> shift_;
        return bits_ >= 8 ? field >> (bits_ - 8) : field << (8 - bits_);
    }

private:
    std::uint32_t mask_ = 0;
    int shift_ = 0;
    int bits_ = 0;
};

struct BmpLayout {
    int width = 0;
    int height = 0;
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = kUncompressed;
    std::int64_t rowStride = 0;  // bytes per stored row, whole 4-byte words
    ChannelMask red, green, blue;
    std::int64_t tableOffset = 0;
    std::int64_t tableEntries = 0;
    int tableEntrySize = 4;
    std::int64_t pixelOffset = 0;
    std::int64_t pixelLength = 0;  // what the header says; the file may hold less
};

BmpHeader ReadHeader(const ByteReader& file) {
    // An empty file holds no picture; refusing it keeps the picture shown
    // before, where leaving an empty one would not be noticed.
    if (file.Size() == 0)
        Fail(kBitmapNotValid);
    if (file.Size() < kFileHeaderSize)
        Fail(kStreamReadError);
    if (file.U8(0) != 'B' || file.U8(1) != 'M')
        Fail(kBitmapNotValid);

    BmpHeader header;
    header.pixelOffset = file.U32(10);
    if (file.Size() < kFileHeaderSize + 4)
        Fail(kStreamReadError);
    header.infoHeaderSize = file.U32(14);
    if (header.infoHeaderSize != kOs2InfoHeaderSize && header.infoHeaderSize < kWindowsInfoHeaderSize)
        Fail(kBitmapNotValid);
    if (file.Size() < kFileHeaderSize + header.infoHeaderSize)
        Fail(kStreamReadError);

    if (header.infoHeaderSize == kOs2InfoHeaderSize) {
        header.os2 = true;
        header.width = file.U16(18);
        header.height = file.U16(20);
        header.planes = file.U16(22);
        header.bitsPerPixel = file.U16(24);
    } else {
        header.width = file.I32(18);
        header.height = file.I32(22);
        header.planes = file.U16(26);
        header.bitsPerPixel = file.U16(28);
        header.compression = file.U32(30);
        header.imageSize = file.U32(34);
        header.coloursUsed = file.U32(46);
    }
    if (header.planes != 1)
        Fail(kBitmapNotValid);
    return header;
}

bool CompressionFits(std::uint32_t compression, int bitsPerPixel) {
    switch (compression) {
    case kUncompressed:
        return true;
    case kRle8:
        return bitsPerPixel == 8;
    case kRle4:
        return bitsPerPixel == 4;
    case kBitFields:
        return bitsPerPixel == 16 || bitsPerPixel == 32;
    default:
        return false;
    }
}

// The picture's height, once the header's depth, compression and size have
// been found sound and within maxPixels.
std::int64_t CheckedHeight(const BmpHeader& header, std::int64_t maxPixels) {
    const int bitsPerPixel = header.bitsPerPixel;
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 &&
        bitsPerPixel != 32)
        Fail(kBitmapNotValid);
    if (!CompressionFits(header.compression, bitsPerPixel))
        Fail(kBitmapNotValid);
    const bool runLength = header.compression == kRle8 || header.compression == kRle4;
    // Run-length images are stored bottom-up only; a negative height there is
    // a damaged file.
    if (header.width <= 0 || header.height == 0 || (runLength && header.height < 0))
        Fail(kBitmapNotValid);

    const std::int64_t height = header.height < 0 ? -header.height : header.height;
    if (header.width * height > std::min(maxPixels, Bitmap::kMaxPixelCount))
        Fail(kPictureTooLarge);
    return height;
}

BmpLayout DeriveLayout(const BmpHeader& header, const ByteReader& file, std::int64_t maxPixels) {
    BmpLayout layout;
    const int bitsPerPixel = header.bitsPerPixel;
    const std::int64_t height = CheckedHeight(header, maxPixels);
    layout.width = static_cast<int>(header.width);
    layout.height = static_cast<int>(height);
    layout.topDown = header.height < 0;
    layout.bitsPerPixel = bitsPerPixel;
    layout.compression = header.compression;
    layout.rowStride = (header.width * bitsPerPixel + 31) / 32 * 4;

    std::int64_t afterHeader = kFileHeaderSize + header.infoHeaderSize;
    if (header.compression == kBitFields) {
        std::int64_t maskOffset = kFileHeaderSize + kWindowsInfoHeaderSize;
        if (header.infoHeaderSize < kInfoHeaderSizeWithMasks) {
            maskOffset = afterHeader;
            afterHeader += 12;
            if (afterHeader > file.Size())
                Fail(kStreamReadError);
        }
        layout.red = ChannelMask(file.U32(maskOffset));
        layout.green = ChannelMask(file.U32(maskOffset + 4));
        layout.blue = ChannelMask(file.U32(maskOffset + 8));
    } else if (bitsPerPixel == 16) {
        layout.red = ChannelMask(0x7C00);
        layout.green = ChannelMask(0x03E0);
        layout.blue = ChannelMask(0x001F);
    } else if (bitsPerPixel == 32) {
        layout.red = ChannelMask(0xFF0000);
        layout.green = ChannelMask(0x00FF00);
        layout.blue = ChannelMask(0x0000FF);
    }

    layout.tableOffset = afterHeader;
    layout.tableEntries = header.coloursUsed != 0 ? header.coloursUsed : bitsPerPixel <= 8 ? 1 << bitsPerPixel : 0;
    layout.tableEntrySize = header.os2 ? 3 : 4;
    const std::int64_t tableEnd = layout.tableOffset + layout.tableEntries * layout.tableEntrySize;
    if (tableEnd > file.Size())
        Fail(kStreamReadError);

    // Rows usually start right after the colour table, but writers may leave
    // a gap; the file header's offset says where. An offset that points into
    // the headers or the table, or past the file, is ignored.
    layout.pixelOffset = header.pixelOffset >= tableEnd && header.pixelOffset < file.Size() ? header.pixelOffset : tableEnd;
    layout.pixelLength = header.imageSize != 0 ? header.imageSize : layout.rowStride * height;
    return layout;
}

// Entries past the table's end stay black, so any index is safe to look up.
Palette ReadColourTable(const ByteReader& file, const BmpLayout& layout) {
    Palette palette{};
    const std::int64_t entries = std::min<std::int64_t>(layout.tableEntries, palette.size());
    for (std::int64_t i = 0; i < entries; ++i) {
        const std::int64_t entry = layout.tableOffset + i * layout.tableEntrySize;
        palette[static_cast<std::size_t>(i)] = static_cast<PixelWord>(file.U8(entry)) |
                                               static_cast<PixelWord>(file.U8(entry + 1)) << 8 |
                                               static_cast<PixelWord>(file.U8(entry + 2)) << 16;
    }
    return palette;
}

void DecodeIndexedRow(const std::uint8_t* row, int bitsPerPixel, int width, const Palette& palette, PixelWord* out) {
    switch (bitsPerPixel) {
    case 1:
        for (int x = 0; x < width; ++x)
            out[x] = palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int x = 0; x < width; ++x)
            out[x] = palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = palette[row[x]];
        break;
    }
}

PixelWord MaskedPixel(std::uint32_t raw, const BmpLayout& layout) {
    return layout.red.Extract(raw) << 16 | layout.green.Extract(raw) << 8 | layout.blue.Extract(raw);
}

void Decode16BitRow(const std::uint8_t* row, int width, const BmpLayout& layout, PixelWord* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint32_t raw = row[2 * x] | row[2 * x + 1] << 8;
        out[x] = MaskedPixel(raw, layout);
    }
}

void Decode24BitRow(const std::uint8_t* row, int width, PixelWord* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* pixel = row + 3 * x;
        out[x] = static_cast<PixelWord>(pixel[0]) | static_cast<PixelWord>(pixel[1]) << 8 |
                 static_cast<PixelWord>(pixel[2]) << 16;
    }
}

// The fourth byte is kept as the spare byte of the pixel word.
void Decode32BitRow(const std::uint8_t* row, int width, const BmpLayout& layout, PixelWord* out) {
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* pixel = row + 4 * x;
        const std::uint32_t raw = static_cast<std::uint32_t>(pixel[0]) | static_cast<std::uint32_t>(pixel[1]) << 8 |
                                  static_cast<std::uint32_t>(pixel[2]) << 16 |
                                  static_cast<std::uint32_t>(pixel[3]) << 24;
        out[x] = MaskedPixel(raw, layout) | (raw & 0xFF000000u);
    }
}

void DecodeRows(const ByteReader& pixels, const BmpLayout& layout, const Palette& palette, Bitmap& picture) {
    std::vector<std::uint8_t> scratch;
    for (int fileRow = 0; fileRow < layout.height; ++fileRow) {
        const std::uint8_t* row = pixels.Bytes(fileRow * layout.rowStride, layout.rowStride, scratch);
        PixelWord* out = picture.ScanLine(layout.topDown ? fileRow : layout.height - 1 - fileRow);
        switch (layout.bitsPerPixel) {
        case 1:
        case 4:
        case 8:
            DecodeIndexedRow(row, layout.bitsPerPixel, layout.width, palette, out);
            break;
        case 16:
            Decode16BitRow(row, layout.width, layout, out);
            break;
        case 24:
            Decode24BitRow(row, layout.width, out);
            break;
        case 32:
            Decode32BitRow(row, layout.width, layout, out);
            break;
        }
    }
}

// Rows of an uncompressed image whose pixels are not all in the data; the
// padding at the end of the last row may be missing.
int RowsMissing(const BmpLayout& layout, std::int64_t available) {
    const std::int64_t pixelBytes = (static_cast<std::int64_t>(layout.width) * layout.bitsPerPixel + 7) / 8;
    const std::int64_t wholeRows = available < pixelBytes ? 0 : (available - pixelBytes) / layout.rowStride + 1;
    return static_cast<int>(layout.height - std::min<std::int64_t>(wholeRows, layout.height));
}

// Run-length data, read code by code. Rows count from the bottom. Runs and
// deltas that reach past the row or the picture are clipped: pixels outside
// are dropped, never written. Gives the rows the data never reached when it
// ended without its end-of-picture code.
int DecodeRunLength(const ByteReader& data, const BmpLayout& layout, const Palette& palette, Bitmap& picture) {
    const bool rle4 = layout.compression == kRle4;
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    std::int64_t position = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
    const auto next = [&] { return data.U8(position++); };
    // Writes a run of `count` pixels at (x, y) whose i-th colour index is
    // indexOf(i), then moves past it.
    const auto put = [&](std::int64_t count, const auto& indexOf) {
        if (y < height && x < width) {
            PixelWord* row = picture.ScanLine(static_cast<int>(height - 1 - y));
            const std::int64_t shown = std::min(count, width - x);
            for (std::int64_t i = 0; i < shown; ++i)
                row[x + i] = palette[indexOf(i)];
        }
        x += count;
    };

    // Past the end of the data only end-of-line codes would follow, which
    // change nothing; stopping there keeps a tall, cut-off picture quick.
    while (y < height && position < data.Size()) {
        const std::uint8_t count = next();
        const std::uint8_t code = next();
        if (position > data.Size())  // a code cut off by the end is none
            break;
        if (count != 0) {
            put(count, [&](std::int64_t i) { return rle4 ? (i & 1 ? code & 0x0F : code >> 4) : code; });
            continue;
        }
        if (code == 0) {  // end of line
            x = 0;
            ++y;
        } else if (code == 1) {  // end of picture
            return 0;
        } else if (code == 2) {  // delta: move right and up
            x += next();
            y += next();
        } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
            const std::int64_t runStart = position;
            const std::int64_t runBytes = rle4 ? (code + 1) / 2 : code;
            put(code, [&](std::int64_t i) {
                if (!rle4)
                    return data.U8(runStart + i);
                const std::uint8_t both = data.U8(runStart + i / 2);
                return static_cast<std::uint8_t>(i & 1 ? both & 0x0F : both >> 4);
            });
            position = runStart + runBytes + (runBytes & 1);
        }
    }
    // The row the data ended in counts as missing unless it was filled.
    const std::int64_t reached = y + (x >= width ? 1 : 0);
    return static_cast<int>(height - std::min(reached, height));
}

}  // namespace

std::optional<PictureSize> BmpPictureSize(std::span<const std::uint8_t> head, std::int64_t fileSize,
                                          std::int64_t maxPixels) {
    const ByteReader file(head);
    if (file.Size() >= 2 && (file.U8(0) != 'B' || file.U8(1) != 'M'))
        Fail(kBitmapNotValid);
    const bool wholeFile = file.Size() >= fileSize;
    if (!wholeFile && (file.Size() < kFileHeaderSize + 4 || kFileHeaderSize + file.U32(14) > file.Size()))
        return std::nullopt;
    const BmpHeader header = ReadHeader(file);
    const std::int64_t height = CheckedHeight(header, maxPixels);
    return PictureSize{static_cast<int>(header.width), static_cast<int>(height)};
}

Bitmap DecodeBmp(std::span<const std::uint8_t> fileBytes, std::int64_t maxPixels, int* missingRows) {
    const ByteReader file(fileBytes);
    const BmpHeader header = ReadHeader(file);
    const BmpLayout layout = DeriveLayout(header, file, maxPixels);
    const Palette palette = ReadColourTable(file, layout);

    const std::int64_t available = std::min(layout.pixelLength, file.Size() - layout.pixelOffset);
    const ByteReader pixels(fileBytes.subspan(static_cast<std::size_t>(layout.pixelOffset),
                                              static_cast<std::size_t>(available)));
    Bitmap picture(layout.width, layout.height);
    int rowsMissing = 0;
    if (layout.compression == kRle8 || layout.compression == kRle4) {
        for (int y = 0; y < layout.height; ++y)
            std::fill_n(picture.ScanLine(y), layout.width, palette[0]);
        rowsMissing = DecodeRunLength(pixels, layout, palette, picture);
    } else {
        DecodeRows(pixels, layout, palette, picture);
        rowsMissing = RowsMissing(layout, available);
    }
    if (missingRows != nullptr)
        *missingRows = rowsMissing;
    return picture;
}

}  // namespace stereomend
