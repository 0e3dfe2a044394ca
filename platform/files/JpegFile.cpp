#include "JpegFile.h"

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>

#include <bit>
#include <memory>
#include <stdexcept>

#include "ErrorText.h"
#include "Messages.h"

namespace stereomend {
namespace {

constexpr std::uint8_t kMarkerStart = 0xFF;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kEndOfImage = 0xD9;

struct TurboJpegDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(const Bitmap& picture) {
    // A pixel word in memory is blue, green, red, spare: TurboJPEG's BGRX.
    static_assert(std::endian::native == std::endian::little);
    if (picture.IsEmpty())
        throw std::runtime_error(kNothingToSave);
    const std::unique_ptr<void, TurboJpegDeleter> compressor(tjInitCompress());
    if (!compressor)
        throw std::runtime_error(FilledText(kCannotEncodePicture, "JPEG", tjGetErrorStr2(nullptr)));
    unsigned char* jpeg = nullptr;
    unsigned long jpegSize = 0;
    const auto* pixels = reinterpret_cast<const unsigned char*>(picture.ScanLine(0));
    if (tjCompress2(compressor.get(), pixels, picture.Width(), 4 * picture.Width(), picture.Height(), TJPF_BGRX,
                    &jpeg, &jpegSize, TJSAMP_444, kJpegQuality, TJFLAG_ACCURATEDCT) != 0) {
        tjFree(jpeg);
        throw std::runtime_error(FilledText(kCannotEncodePicture, "JPEG", tjGetErrorStr2(compressor.get())));
    }
    std::vector<std::uint8_t> file(jpeg, jpeg + jpegSize);
    tjFree(jpeg);
    return file;
}

namespace {

// Walks the marker segments from the start-of-image marker up to and
// including the first start-of-scan, by their lengths, calling
// segment(marker, data) for each. Returns the offset just past the
// start-of-scan header, or nothing when the file ends first or a marker is
// missing; true as soon as the end-of-picture marker comes instead.
struct HeaderWalk {
    std::optional<std::size_t> scanStart;
    bool endedAtEndOfImage = false;
};

template <typename Segment>
HeaderWalk WalkHeader(std::span<const std::uint8_t> file, Segment segment) {
    std::size_t at = 2;  // after the start-of-image marker
    for (;;) {
        if (at + 1 >= file.size() || file[at] != kMarkerStart)
            return {};
        while (at + 1 < file.size() && file[at + 1] == kMarkerStart)  // fill bytes
            ++at;
        if (at + 1 >= file.size())
            return {};
        const std::uint8_t marker = file[at + 1];
        if (marker == kEndOfImage)
            return {std::nullopt, true};
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // markers without a length
            at += 2;
            continue;
        }
        if (at + 3 >= file.size())
            return {};
        const std::size_t length = (std::size_t{file[at + 2]} << 8) | file[at + 3];
        if (length >= 2 && at + 2 + length <= file.size())
            segment(marker, file.subspan(at + 4, length - 2));
        at += 2 + length;
        if (marker == kStartOfScan)
            return {at, false};
    }
}

// libjpeg's errors end the decoding by a jump back to DecodedRows, as its
// own examples do; its warnings (a file that ends early is one) are quiet.
struct ErrorJump {
    jpeg_error_mgr manager;
    std::jmp_buf back;
};

void JumpBack(j_common_ptr decoder) { std::longjmp(reinterpret_cast<ErrorJump*>(decoder->err)->back, 1); }
void Quietly(j_common_ptr, int) {}

// A source that hands libjpeg the whole file at once and notes when libjpeg
// asks for more: the data has run out, and libjpeg goes on with an
// end-of-picture marker of ours, as its own memory source does.
struct WholeFileSource {
    jpeg_source_mgr manager;
    bool ranOut = false;
};

void NoOp(j_decompress_ptr) {}

boolean RanOut(j_decompress_ptr decoder) {
    static const JOCTET kEnd[] = {kMarkerStart, kEndOfImage};
    auto* source = reinterpret_cast<WholeFileSource*>(decoder->src);
    source->ranOut = true;
    source->manager.next_input_byte = kEnd;
    source->manager.bytes_in_buffer = sizeof kEnd;
    return TRUE;
}

void Skip(j_decompress_ptr decoder, long count) {
    auto* source = reinterpret_cast<WholeFileSource*>(decoder->src);
    while (count > static_cast<long>(source->manager.bytes_in_buffer)) {
        count -= static_cast<long>(source->manager.bytes_in_buffer);
        RanOut(decoder);
    }
    source->manager.next_input_byte += count;
    source->manager.bytes_in_buffer -= static_cast<std::size_t>(count);
}

// Kept apart from JpegRowsReached so that nothing with a destructor lives
// between setjmp and longjmp. Returns -1 when there is no answer.
int DecodedRows(std::span<const std::uint8_t> file, JSAMPLE* row, std::size_t rowBytes) {
    jpeg_decompress_struct decoder{};
    ErrorJump errors{};
    decoder.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JumpBack;
    errors.manager.emit_message = Quietly;
    WholeFileSource source{};
    volatile int reached = -1;  // read again after a jump back
    if (setjmp(errors.back) != 0) {
        jpeg_destroy_decompress(&decoder);
        return reached;
    }
    jpeg_create_decompress(&decoder);
    source.manager.next_input_byte = file.data();
    source.manager.bytes_in_buffer = file.size();
    source.manager.init_source = NoOp;
    source.manager.fill_input_buffer = RanOut;
    source.manager.skip_input_data = Skip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = NoOp;
    decoder.src = &source.manager;
    if (jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK && !source.ranOut && !jpeg_has_multiple_scans(&decoder)) {
        jpeg_start_decompress(&decoder);
        if (std::size_t{decoder.output_width} * decoder.output_components <= rowBytes) {
            reached = 0;
            while (decoder.output_scanline < decoder.output_height && !source.ranOut) {
                const auto before = static_cast<int>(decoder.output_scanline);
                jpeg_read_scanlines(&decoder, &row, 1);
                reached = source.ranOut ? before : static_cast<int>(decoder.output_scanline);
            }
        }
    }
    jpeg_destroy_decompress(&decoder);
    return reached;
}

}  // namespace

bool JpegReachesItsEnd(std::span<const std::uint8_t> file) {
    const HeaderWalk walk = WalkHeader(file, [](std::uint8_t, std::span<const std::uint8_t>) {});
    if (walk.endedAtEndOfImage)
        return true;
    if (!walk.scanStart)
        return false;
    // A scan's own 0xFF bytes are always followed by 0x00 or a restart number.
    for (std::size_t at = *walk.scanStart; at + 1 < file.size(); ++at)
        if (file[at] == kMarkerStart && file[at + 1] == kEndOfImage)
            return true;
    return false;
}

std::optional<int> JpegRowsReached(std::span<const std::uint8_t> file) {
    // The widest row libjpeg decodes, in its widest colour space (CMYK).
    std::vector<JSAMPLE> row(4 * std::size_t{JPEG_MAX_DIMENSION});
    const int reached = DecodedRows(file, row.data(), row.size());
    if (reached < 0)
        return std::nullopt;
    return reached;
}

std::span<const std::uint8_t> JpegExif(std::span<const std::uint8_t> file) {
    constexpr std::uint8_t kApplication1 = 0xE1;
    std::span<const std::uint8_t> exif;
    WalkHeader(file, [&](std::uint8_t marker, std::span<const std::uint8_t> data) {
        if (marker == kApplication1 && exif.empty() && data.size() >= 6 && std::memcmp(data.data(), "Exif\0\0", 6) == 0)
            exif = data;
    });
    return exif;
}

}  // namespace stereomend
