#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace stereomend::testing {

// The fields of a hand-made BMP file; what is left alone makes a valid
// 40-byte-header file whose pixels follow the colour table.
struct BmpFields {
    std::uint8_t signature[2] = {'B', 'M'};
    std::uint32_t infoHeaderSize = 40;  // 12 writes the OS/2 header
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> headerMasks;  // written at byte 40 of a longer header
    std::vector<std::uint32_t> masks;        // written after the header
    std::vector<std::uint32_t> colourTable;  // 0x00RRGGBB; 3 bytes each with the OS/2 header
    std::vector<std::uint8_t> gap;           // bytes between the table and the pixels
    std::optional<std::uint32_t> pixelOffset;  // the file header's field; by default where the pixels start
    std::vector<std::uint8_t> pixels;
};

inline void PutLittleEndian(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::vector<std::uint8_t> BuildBmp(const BmpFields& fields) {
    std::vector<std::uint8_t> file(14 + fields.infoHeaderSize, 0);
    file[0] = fields.signature[0];
    file[1] = fields.signature[1];
    PutLittleEndian(file, 14, fields.infoHeaderSize, 4);
    if (fields.infoHeaderSize == 12) {
        PutLittleEndian(file, 18, static_cast<std::uint32_t>(fields.width), 2);
        PutLittleEndian(file, 20, static_cast<std::uint32_t>(fields.height), 2);
        PutLittleEndian(file, 22, fields.planes, 2);
        PutLittleEndian(file, 24, fields.bitsPerPixel, 2);
    } else if (fields.infoHeaderSize >= 40) {
        PutLittleEndian(file, 18, static_cast<std::uint32_t>(fields.width), 4);
        PutLittleEndian(file, 22, static_cast<std::uint32_t>(fields.height), 4);
        PutLittleEndian(file, 26, fields.planes, 2);
        PutLittleEndian(file, 28, fields.bitsPerPixel, 2);
        PutLittleEndian(file, 30, fields.compression, 4);
        PutLittleEndian(file, 34, fields.imageSize, 4);
        PutLittleEndian(file, 46, fields.coloursUsed, 4);
        for (std::size_t i = 0; i < fields.headerMasks.size(); ++i)
            PutLittleEndian(file, 14 + 40 + 4 * i, fields.headerMasks[i], 4);
    }
    const auto append = [&](std::uint32_t value, int bytes) {
        file.resize(file.size() + bytes);
        PutLittleEndian(file, file.size() - bytes, value, bytes);
    };
    for (std::uint32_t mask : fields.masks)
        append(mask, 4);
    for (std::uint32_t colour : fields.colourTable)
        append(colour, fields.infoHeaderSize == 12 ? 3 : 4);
    file.insert(file.end(), fields.gap.begin(), fields.gap.end());
    PutLittleEndian(file, 10, fields.pixelOffset.value_or(static_cast<std::uint32_t>(file.size())), 4);
    file.insert(file.end(), fields.pixels.begin(), fields.pixels.end());
    PutLittleEndian(file, 2, static_cast<std::uint32_t>(file.size()), 4);
    return file;
}

}  // namespace stereomend::testing
