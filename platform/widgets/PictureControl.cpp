#include "PictureControl.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace stereomend {

QSize FittedSize(QSize picture, QSize box) {
    if (picture.isEmpty())
        return QSize(0, 0);
    const double scale = std::min({1.0, static_cast<double>(box.width()) / picture.width(),
                                   static_cast<double>(box.height()) / picture.height()});
    if (scale >= 1.0)
        return picture;
    // One side meets the box exactly; the other rounds, but keeps a pixel.
    const auto side = [scale](int length, int limit) {
        return std::clamp(static_cast<int>(std::lround(length * scale)), std::min(1, limit), limit);
    };
    return QSize(side(picture.width(), std::max(0, box.width())), side(picture.height(), std::max(0, box.height())));
}

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

void PictureControl::SetFitBox(std::optional<QSize> box) {
    fitBox_ = box;
    SizeToPicture();
    update();
}

void PictureControl::PictureChanged() {
    if (autoSize_ || fitBox_)
        SizeToPicture();
    update();
}

void PictureControl::SizeToPicture() {
    if (picture_.IsEmpty())
        return;
    const QSize full(picture_.Width(), picture_.Height());
    resize(fitBox_ ? FittedSize(full, *fitBox_) : full);
}

void PictureControl::RepaintNow() { repaint(); }

void PictureControl::ShowInstead(Bitmap* standIn) {
    if (standIn == standIn_)
        return;
    standIn_ = standIn;
    update();
}

Bitmap& PictureControl::Shown() {
    const bool standInFits = standIn_ != nullptr && standIn_->Width() == picture_.Width() &&
                             standIn_->Height() == picture_.Height();
    return standInFits ? *standIn_ : picture_;
}

std::optional<QPoint> PictureControl::PixelAt(QPoint point) const {
    if (picture_.IsEmpty() || width() <= 0 || height() <= 0 || point.x() < 0 || point.y() < 0)
        return std::nullopt;
    // 1:1 the control may be larger than the picture; fitted it is the
    // picture, scaled.
    const bool scaled = fitBox_.has_value();
    const long long x = scaled ? static_cast<long long>(point.x()) * picture_.Width() / width() : point.x();
    const long long y = scaled ? static_cast<long long>(point.y()) * picture_.Height() / height() : point.y();
    if (x >= picture_.Width() || y >= picture_.Height())
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

void PictureControl::paintEvent(QPaintEvent*) {
    if (picture_.IsEmpty())
        return;
    // A pixel word is exactly a Format_RGB32 pixel (0x??RRGGBB; the spare byte
    // is ignored), so the raster is shown where it lies, without a copy.
    const RasterView raster = Shown().View();
    const QImage image(reinterpret_cast<const uchar*>(raster.row0), raster.width, raster.height,
                       static_cast<qsizetype>(raster.rowStride * sizeof(PixelWord)), QImage::Format_RGB32);
    QPainter painter(this);
    if (!fitBox_ || size() == image.size()) {
        painter.drawImage(0, 0, image);
        return;
    }
    // Qt's smooth scaling averages every source pixel into the smaller
    // picture, where a painter's filtering would only sample some of them.
    if (!size().isEmpty())
        painter.drawImage(0, 0, image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PictureControl::mouseMoveEvent(QMouseEvent* event) {
    if (const std::optional<QPoint> pixel = PixelAt(event->position().toPoint()))
        emit PointerOverPixel(*pixel);
    else
        emit PointerLeft();
    QWidget::mouseMoveEvent(event);
}

void PictureControl::leaveEvent(QEvent* event) {
    emit PointerLeft();
    QWidget::leaveEvent(event);
}

}  // namespace stereomend
