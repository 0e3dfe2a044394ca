#include "PictureControl.h"

#include <QImage>
#include <QPainter>

namespace stereomend {

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {}

void PictureControl::PictureChanged() {
    if (autoSize_ && !picture_.IsEmpty())
        resize(picture_.Width(), picture_.Height());
    update();
}

void PictureControl::RepaintNow() { repaint(); }

void PictureControl::paintEvent(QPaintEvent*) {
    if (picture_.IsEmpty())
        return;
    // A pixel word is exactly a Format_RGB32 pixel (0x??RRGGBB; the spare byte
    // is ignored), so the raster is shown where it lies, without a copy.
    const RasterView raster = picture_.View();
    const QImage image(reinterpret_cast<const uchar*>(raster.row0), raster.width, raster.height,
                       static_cast<qsizetype>(raster.rowStride * sizeof(PixelWord)), QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

}  // namespace stereomend
