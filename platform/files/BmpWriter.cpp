/*
 * Turns a picture into an uncompressed 32-bit BMP byte stream and saves it. SaveBmpFile hands
 * SaveFileSafely a callback that runs WriteBmp on the descriptor it receives; WriteBmp sends the
 * headers, then the pixel rows. Both go through the little-endian helpers, so the output does not
 * depend on the machine's byte order.
 */
#include "BmpWriter.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "Messages.h"
#include "FileAccess.h"

namespace stereomend {
namespace {

void PutU16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

}  // namespace

std::array<std::uint8_t, kBmpHeaderSize> Bmp32Headers(int width, int height) {
    // Rows need no padding, as four bytes per pixel already meet BMP's four-byte row alignment: 3
    // x 2 gives 24 pixel bytes and a 78-byte file.
    const std::uint32_t pixelBytes = 4u * static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    std::array<std::uint8_t, kBmpHeaderSize> headers{};
    headers[0] = 'B';
    headers[1] = 'M';
    PutU32(&headers[2], kBmpHeaderSize + pixelBytes);  // file size
    PutU32(&headers[10], kBmpHeaderSize);              // offset of the pixels
    PutU32(&headers[14], 40);                          // information header size
    PutU32(&headers[18], static_cast<std::uint32_t>(width));
    PutU32(&headers[22], static_cast<std::uint32_t>(height));  // positive: bottom row first
    PutU16(&headers[26], 1);                                   // planes
    PutU16(&headers[28], 32);                                  // bits per pixel
    PutU32(&headers[34], pixelBytes);                          // image size; the rest stays 0
    return headers;
}

void WriteBmp(const Bitmap& picture, int fd) {
    const auto headers = Bmp32Headers(picture.Width(), picture.Height());
    WriteAll(fd, headers.data(), headers.size());

    // Rows are gathered into about a megabyte per write.
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(picture.Width());
    // A width of 1000 gives 4000-byte rows, 262 per write; a row above a megabyte goes out alone.
    // The inner max prevents division by zero.
    const std::size_t rowsPerWrite = std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(rowBytes, 1));
    std::vector<std::uint8_t> buffer(rowBytes * rowsPerWrite);
    std::size_t used = 0;
    for (int y = picture.Height() - 1; y >= 0; --y) {
        const PixelWord* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            PutU32(&buffer[used + 4 * static_cast<std::size_t>(x)], row[x]);
        used += rowBytes;
        // The buffer holds whole rows, so `used` meets its size exactly; row 0 comes last and
        // flushes a part-filled buffer.
        if (used == buffer.size() || y == 0) {
            WriteAll(fd, buffer.data(), used);
            used = 0;
        }
    }
}

void SaveBmpFile(const Bitmap& picture, const std::string& path) {
    // Checked before the target is touched.
    if (picture.IsEmpty())
        throw std::runtime_error(kNothingToSave);
    SaveFileSafely(path, [&picture](int fd) { WriteBmp(picture, fd); });
}

}  // namespace stereomend
