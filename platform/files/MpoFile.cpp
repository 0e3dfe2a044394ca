#include "MpoFile.h"

#include <array>
#include <stdexcept>

namespace stereomend {
namespace {

// Tags and field types of the MP index and MP attribute directories (the
// directories are laid out as in TIFF, here big-endian).
constexpr std::uint16_t kMpfVersion = 0xB000;
constexpr std::uint16_t kNumberOfImages = 0xB001;
constexpr std::uint16_t kMpEntry = 0xB002;
constexpr std::uint16_t kMpIndividualNum = 0xB101;
constexpr std::uint16_t kBaseViewpointNum = 0xB204;
constexpr std::uint16_t kConvergenceAngle = 0xB205;
constexpr std::uint16_t kBaselineLength = 0xB206;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeRational = 5;
constexpr std::uint16_t kTypeUndefined = 7;
constexpr std::uint16_t kTypeSignedRational = 10;

// MP entry attribute: bit 29 marks the representative picture; image format
// 0 (JPEG) in bits 24-26; type code 0x020002, a multi-frame disparity picture.
constexpr std::uint32_t kDisparityImage = 0x020002;
constexpr std::uint32_t kRepresentativeImage = std::uint32_t{1} << 29;
// A convergence angle or baseline that is not known.
constexpr std::uint32_t kUnknown = 0xFFFFFFFF;

constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kMpEntrySize = 16;
constexpr std::size_t kImageCount = 2;
// The identifier "MPF\0", which comes before the byte-order mark that
// offsets count from.
constexpr std::size_t kIdentifierSize = 4;

class BigEndianWriter {
public:
    void U8(std::uint8_t value) { bytes.push_back(value); }
    void U16(std::uint16_t value) {
        U8(static_cast<std::uint8_t>(value >> 8));
        U8(static_cast<std::uint8_t>(value));
    }
    void U32(std::uint32_t value) {
        U16(static_cast<std::uint16_t>(value >> 16));
        U16(static_cast<std::uint16_t>(value));
    }
    void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t count, std::uint32_t valueOrOffset) {
        U16(tag);
        U16(type);
        U32(count);
        U32(valueOrOffset);
    }
    void PutU32At(std::size_t at, std::uint32_t value) {
        for (int shift = 24, i = 0; shift >= 0; shift -= 8, ++i)
            bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
    void Version() { Entry(kMpfVersion, kTypeUndefined, 4, 0x30313030); }  // "0100"
    std::size_t Size() const { return bytes.size(); }

    std::vector<std::uint8_t> bytes;
};

// The MP attribute directory of picture `number` (1 left, 2 right) at
// `start` (relative to the byte-order mark), ending the chain of directories.
void WriteAttributes(BigEndianWriter& out, std::uint32_t number, std::size_t start) {
    constexpr std::uint16_t kEntries = 5;
    const std::size_t values = start + 2 + kEntries * kEntrySize + 4;
    out.U16(kEntries);
    out.Version();
    out.Entry(kMpIndividualNum, kTypeLong, 1, number);
    out.Entry(kBaseViewpointNum, kTypeLong, 1, 1);  // the leftmost view, the first picture
    out.Entry(kConvergenceAngle, kTypeSignedRational, 1, static_cast<std::uint32_t>(values));
    out.Entry(kBaselineLength, kTypeRational, 1, static_cast<std::uint32_t>(values + 8));
    out.U32(0);
    for (int value = 0; value < 4; ++value)
        out.U32(kUnknown);
}

// The APP2 "MPF" segment; `directories` holds what follows the identifier.
std::vector<std::uint8_t> App2Segment(const BigEndianWriter& directories) {
    const std::size_t length = 2 + kIdentifierSize + directories.Size();
    if (length > 0xFFFF)
        throw std::logic_error("MPF segment too long");
    BigEndianWriter segment;
    segment.bytes.reserve(2 + length);
    segment.U16(0xFFE2);
    segment.U16(static_cast<std::uint16_t>(length));
    for (const char c : {'M', 'P', 'F', '\0'})
        segment.U8(static_cast<std::uint8_t>(c));
    segment.bytes.insert(segment.bytes.end(), directories.bytes.begin(), directories.bytes.end());
    return segment.bytes;
}

void WriteHeader(BigEndianWriter& out) {
    out.U8('M');
    out.U8('M');
    out.U16(0x002A);
    out.U32(8);  // the first directory follows
}

// The JPEG after its start-of-image marker and its JFIF (APP0) segment.
std::span<const std::uint8_t> BodyOf(std::span<const std::uint8_t> jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        throw std::invalid_argument("AssembleMpo: not a JPEG");
    std::size_t at = 2;
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0 && jpeg.size() >= 6)
        at += 2 + ((std::size_t{jpeg[4]} << 8) | jpeg[5]);
    if (at > jpeg.size())
        throw std::invalid_argument("AssembleMpo: damaged JPEG");
    return jpeg.subspan(at);
}

}  // namespace

std::vector<std::uint8_t> AssembleMpo(std::span<const std::uint8_t> leftJpeg, std::span<const std::uint8_t> rightJpeg) {
    const std::span<const std::uint8_t> leftBody = BodyOf(leftJpeg);
    const std::span<const std::uint8_t> rightBody = BodyOf(rightJpeg);

    // The second picture's segment does not depend on offsets.
    BigEndianWriter second;
    WriteHeader(second);
    WriteAttributes(second, 2, second.Size());
    const std::vector<std::uint8_t> secondSegment = App2Segment(second);
    const std::size_t rightSize = 2 + secondSegment.size() + rightBody.size();

    // The first picture's: index directory, its MP entries, then attributes.
    constexpr std::uint16_t kIndexEntries = 3;
    BigEndianWriter first;
    WriteHeader(first);
    const std::size_t entriesAt = first.Size() + 2 + kIndexEntries * kEntrySize + 4;
    const std::size_t attributesAt = entriesAt + kImageCount * kMpEntrySize;
    first.U16(kIndexEntries);
    first.Version();
    first.Entry(kNumberOfImages, kTypeLong, 1, kImageCount);
    first.Entry(kMpEntry, kTypeUndefined, kImageCount * kMpEntrySize, static_cast<std::uint32_t>(entriesAt));
    first.U32(static_cast<std::uint32_t>(attributesAt));
    // The entries' sizes and the right picture's offset are filled in once
    // the segment, and so the left picture, has its length.
    first.U32(kRepresentativeImage | kDisparityImage);
    first.U32(0);  // size
    first.U32(0);  // the first picture's offset is 0 by definition
    first.U32(0);  // no dependent pictures
    first.U32(kDisparityImage);
    first.U32(0);  // size
    first.U32(0);  // offset
    first.U32(0);
    WriteAttributes(first, 1, attributesAt);
    const std::size_t leftSize = 2 + 4 + kIdentifierSize + first.Size() + leftBody.size();
    // Offsets count from the first segment's byte-order mark, which comes
    // after the start-of-image marker, the segment's marker and length, and
    // the identifier.
    const std::size_t origin = 2 + 4 + kIdentifierSize;
    first.PutU32At(entriesAt + 4, static_cast<std::uint32_t>(leftSize));
    first.PutU32At(entriesAt + kMpEntrySize + 4, static_cast<std::uint32_t>(rightSize));
    first.PutU32At(entriesAt + kMpEntrySize + 8, static_cast<std::uint32_t>(leftSize - origin));
    const std::vector<std::uint8_t> firstSegment = App2Segment(first);

    std::vector<std::uint8_t> file;
    file.reserve(leftSize + rightSize);
    for (const auto& [segment, body] : {std::pair{&firstSegment, leftBody}, std::pair{&secondSegment, rightBody}}) {
        file.push_back(0xFF);
        file.push_back(0xD8);
        file.insert(file.end(), segment->begin(), segment->end());
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

}  // namespace stereomend
