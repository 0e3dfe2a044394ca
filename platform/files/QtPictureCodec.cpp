#include "QtPictureCodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <new>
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

}  // namespace

Bitmap DecodeWithQt(std::span<const std::uint8_t> file, PictureFormat format, const std::string& path,
                    std::int64_t maxPixels) {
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

    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        ThrowDamaged(format, path, kPictureHeaderDamaged);
    if (static_cast<std::int64_t>(size.width()) * size.height() > maxPixels)
        throw std::runtime_error(kPictureTooLarge);
    // Qt's JPEG reader fills a picture whose data stops early with grey and
    // reports nothing.
    if (format == PictureFormat::Jpeg && !JpegReachesItsEnd(file))
        ThrowDamaged(format, path, kJpegEndsEarly);

    QImageReader::setAllocationLimit(kQtAllocationLimitMegabytes);
    QImage image;
    if (!reader.read(&image))
        ThrowDamaged(format, path, kPictureDataDamaged);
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
