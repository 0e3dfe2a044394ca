#include "QtPictureCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>
#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>
#include <stdexcept>

#include "ErrorText.h"
#include "FileAccess.h"
#include "JpegFile.h"
#include "Messages.h"

namespace stereomend {
namespace {

// Qt's widest pixel format takes 16 bytes a pixel (four 32-bit floats), so
// Qt's own allocation limit, in megabytes, lets through every picture within
// our pixel limit whatever format its decoder picks.
constexpr int kQtAllocationLimitMegabytes = static_cast<int>(16 * Bitmap::kMaxPixelCount >> 20);

QByteArray QtFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Tiff:
        return "tiff";
    case PictureFormat::WebP:
        return "webp";
    case PictureFormat::Bmp:
        break;
    }
    throw std::logic_error("Qt codec asked for BMP");
}

// The text names the file, so the batch command adds no name of its own.
[[noreturn]] void ThrowDamaged(PictureFormat format, const std::string& path, const std::string& reason) {
    throw FileError(FilledText(kPictureFileDamaged, PictureFormatName(format), FullPath(path).c_str(), reason.c_str()),
                    0, true);
}

// A decoder that stores colour premultiplied by alpha (TIFF with associated
// alpha) hands the stored values over as such; taking them as straight
// colour keeps them as stored rather than dividing them by alpha.
QImage StoredColourOf(QImage image) {
    switch (image.format()) {
    case QImage::Format_ARGB32_Premultiplied:
        image.reinterpretAsFormat(QImage::Format_ARGB32);
        break;
    case QImage::Format_RGBA8888_Premultiplied:
        image.reinterpretAsFormat(QImage::Format_RGBA8888);
        break;
    case QImage::Format_RGBA64_Premultiplied:
        image.reinterpretAsFormat(QImage::Format_RGBA64);
        break;
    case QImage::Format_RGBA16FPx4_Premultiplied:
        image.reinterpretAsFormat(QImage::Format_RGBA16FPx4);
        break;
    case QImage::Format_RGBA32FPx4_Premultiplied:
        image.reinterpretAsFormat(QImage::Format_RGBA32FPx4);
        break;
    default:
        break;
    }
    // Straight ARGB: converting to it rounds 16-bit channels (v / 257) and
    // spreads grey, and never mixes alpha into the colour.
    return image.convertToFormat(QImage::Format_ARGB32);
}

// --- Orientation tags that Qt's PNG and WebP readers leave alone.

std::uint32_t BigEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
}

std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// The data of a PNG file's "eXIf" chunk, or nothing.
std::span<const std::uint8_t> PngExif(std::span<const std::uint8_t> file) {
    for (std::size_t at = 8; at + 8 <= file.size();) {
        const std::size_t length = BigEndian32(file, at);
        if (length > file.size() - at - 8)
            break;
        const std::string_view type(reinterpret_cast<const char*>(file.data() + at + 4), 4);
        if (type == "eXIf")
            return file.subspan(at + 8, length);
        if (type == "IEND")
            break;
        at += 12 + length;  // length, type, data, checksum
    }
    return {};
}

// The data of a WebP file's "EXIF" chunk, or nothing.
std::span<const std::uint8_t> WebPExif(std::span<const std::uint8_t> file) {
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::size_t length = LittleEndian32(file, at + 4);
        if (length > file.size() - at - 8)
            break;
        if (std::string_view(reinterpret_cast<const char*>(file.data() + at), 4) == "EXIF")
            return file.subspan(at + 8, length);
        at += 8 + length + (length & 1);  // chunks are padded to an even length
    }
    return {};
}

// The orientation (1 to 8) that Exif data laid out as TIFF gives, with or
// without the "Exif\0\0" that JPEG files put before it; 1 when it gives none.
int ExifOrientation(std::span<const std::uint8_t> exif) {
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
        exif = exif.subspan(6);
    if (exif.size() < 8 || exif[0] != exif[1] || (exif[0] != 'I' && exif[0] != 'M'))
        return 1;
    const bool bigEndian = exif[0] == 'M';
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        if (at + 2 > exif.size())
            return 0;
        return bigEndian ? std::uint32_t{exif[at]} << 8 | exif[at + 1] : exif[at] | std::uint32_t{exif[at + 1]} << 8;
    };
    const auto u32 = [&](std::size_t at) {
        return bigEndian ? u16(at) << 16 | u16(at + 2) : u16(at) | u16(at + 2) << 16;
    };
    constexpr std::uint32_t kOrientationTag = 0x0112;
    constexpr std::uint32_t kShortType = 3;
    if (u16(2) != 42)
        return 1;
    const std::size_t directory = u32(4);
    const std::uint32_t entries = u16(directory);
    for (std::uint32_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * std::size_t{i};
        if (entry + 12 > exif.size())
            break;
        if (u16(entry) == kOrientationTag && u16(entry + 2) == kShortType) {
            const std::uint32_t orientation = u16(entry + 8);
            return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
        }
    }
    return 1;
}

// The picture as its orientation tag says to show it.
QImage Oriented(const QImage& image, int orientation) {
    const QTransform clockwise = QTransform().rotate(90);
    const QTransform counterClockwise = QTransform().rotate(-90);
    switch (orientation) {
    case 2:
        return image.mirrored(true, false);
    case 3:
        return image.mirrored(true, true);
    case 4:
        return image.mirrored(false, true);
    case 5:  // transposed
        return image.transformed(clockwise).mirrored(true, false);
    case 6:
        return image.transformed(clockwise);
    case 7:  // transversed
        return image.transformed(counterClockwise).mirrored(true, false);
    case 8:
        return image.transformed(counterClockwise);
    default:
        return image;
    }
}

}  // namespace

std::optional<PictureSize> QtPictureSize(int fd, PictureFormat format) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !file.seek(0))
        return std::nullopt;
    QImageReader reader(&file, QtFormatName(format));
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (static_cast<std::int64_t>(size.width()) * size.height() > Bitmap::kMaxPixelCount)
        throw std::runtime_error(kPictureTooLarge);
    return PictureSize{size.width(), size.height()};
}

Bitmap DecodeWithQt(std::span<const std::uint8_t> file, PictureFormat format, const std::string& path,
                    LoadReport* report, std::int64_t maxPixels) {
    const QByteArray qtFormat = QtFormatName(format);
    if (!QImageReader::supportedImageFormats().contains(qtFormat))
        ThrowDamaged(format, path, FilledText(kNoPictureReader, PictureFormatName(format)));

    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                               static_cast<qsizetype>(file.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormat);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);

    // Qt's JPEG reader fills a picture whose data stops early with grey and
    // reports nothing. Such a file loads as a short BMP file does: the rows
    // its data did not reach read as zeros, and the report counts them. A
    // file that stops inside its header, or a progressive one (whose every
    // row is only coarse), is refused.
    std::optional<int> jpegRowsReached;
    if (format == PictureFormat::Jpeg && !JpegReachesItsEnd(file)) {
        jpegRowsReached = JpegRowsReached(file);
        if (!jpegRowsReached)
            ThrowDamaged(format, path, kJpegEndsEarly);
        reader.setAutoTransform(false);  // the rows are those of the file
    }
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        ThrowDamaged(format, path, kPictureHeaderDamaged);
    if (static_cast<std::int64_t>(size.width()) * size.height() > maxPixels)
        throw std::runtime_error(kPictureTooLarge);

    QImageReader::setAllocationLimit(kQtAllocationLimitMegabytes);
    QImage image;
    if (!reader.read(&image))
        ThrowDamaged(format, path, kPictureDataDamaged);
    if (jpegRowsReached) {
        image = StoredColourOf(std::move(image));
        const int reached = std::min(*jpegRowsReached, image.height());
        for (int y = reached; y < image.height(); ++y)
            std::memset(image.scanLine(y), 0, static_cast<std::size_t>(image.bytesPerLine()));
        if (report != nullptr) {
            report->missingRows = image.height() - reached;
            report->fileRows = image.height();
        }
        image = Oriented(image, ExifOrientation(JpegExif(file)));
    }
    // Qt applies JPEG's and TIFF's orientation tags itself.
    else if (reader.transformation() == QImageIOHandler::TransformationNone) {
        if (format == PictureFormat::Png)
            image = Oriented(image, ExifOrientation(PngExif(file)));
        else if (format == PictureFormat::WebP)
            image = Oriented(image, ExifOrientation(WebPExif(file)));
    }
    if (static_cast<std::int64_t>(image.width()) * image.height() > maxPixels)
        throw std::runtime_error(kPictureTooLarge);

    const QImage straight = StoredColourOf(std::move(image));
    if (straight.isNull())
        throw std::bad_alloc();
    Bitmap picture(straight.width(), straight.height());
    for (int y = 0; y < picture.Height(); ++y) {
        const auto* source = reinterpret_cast<const QRgb*>(straight.constScanLine(y));
        PixelWord* row = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x)
            row[x] = source[x] & 0x00FFFFFFu;
    }
    return picture;
}

std::vector<std::uint8_t> EncodeWithQt(const Bitmap& picture, PictureFormat format) {
    const QByteArray qtFormat = QtFormatName(format);
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB888);
    if (image.isNull())
        throw std::runtime_error(FilledText(kCannotEncodePicture, PictureFormatName(format), "out of memory"));
    for (int y = 0; y < picture.Height(); ++y) {
        const PixelWord* row = picture.ScanLine(y);
        std::uint8_t* target = image.scanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            target[3 * x] = static_cast<std::uint8_t>(row[x] >> 16);
            target[3 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            target[3 * x + 2] = static_cast<std::uint8_t>(row[x]);
        }
    }

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, qtFormat);
    if (format == PictureFormat::Tiff)
        writer.setCompression(1);  // LZW
    if (!writer.write(image))
        throw std::runtime_error(
            FilledText(kCannotEncodePicture, PictureFormatName(format), writer.errorString().toStdString().c_str()));
    return std::vector<std::uint8_t>(bytes.cbegin(), bytes.cend());
}

}  // namespace stereomend
