/*
 * Encodes a raster to JPEG in memory and decodes it again, so the result carries that format's
 * losses without touching the disk.
 */
#include "JpegRoundTrip.h"

#include <QBuffer>
#include <QImage>
#include <stdexcept>

namespace stereomend::testing {

OwnedRaster ThroughJpeg(const OwnedRaster& picture, int quality) {
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGB32);
    // Qt expects 0xFF in the top byte of an RGB32 pixel, so it is set here and masked off after
    // decoding; the result's top byte is zero whatever the input held.
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            image.setPixel(x, y, picture.At(x, y) | 0xFF000000u);
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality))
        throw std::runtime_error("Qt could not write a JPEG file");
    const QImage decoded = QImage::fromData(file, "JPEG").convertToFormat(QImage::Format_RGB32);
    OwnedRaster result(picture.Width(), picture.Height());
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            result.At(x, y) = decoded.pixel(x, y) & 0xFFFFFFu;
    return result;
}

}  // namespace stereomend::testing
