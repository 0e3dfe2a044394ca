#include "PictureControl.h"

#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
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

QSize ZoomedSize(QSize picture, double zoom) {
    if (picture.isEmpty())
        return QSize(0, 0);
    const auto side = [zoom](int length) { return std::max(1, static_cast<int>(std::lround(length * zoom))); };
    return QSize(side(picture.width()), side(picture.height()));
}

PictureControl::PictureControl(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    rescaleTimer_ = new QTimer(this);
    rescaleTimer_->setSingleShot(true);
    rescaleTimer_->setInterval(kRescaleDelayMs);
    connect(rescaleTimer_, &QTimer::timeout, this, &PictureControl::RescaleAfterResize);
}

void PictureControl::SetFitBox(std::optional<QSize> box) {
    fitBox_ = box;
    SizeToPicture();
    update();
}

void PictureControl::SetZoom(double zoom) {
    zoom_ = zoom;
    SizeToPicture();
    update();
}

double PictureControl::ShownScale() const {
    return picture_.IsEmpty() ? zoom_ : static_cast<double>(width()) / picture_.Width();
}

void PictureControl::PictureChanged() {
    ++version_;
    if (autoSize_ || fitBox_ || zoom_ != 1.0)
        SizeToPicture();
    update();
}

void PictureControl::SizeToPicture() {
    if (picture_.IsEmpty())
        return;
    const QSize full(picture_.Width(), picture_.Height());
    resize(fitBox_ ? FittedSize(full, *fitBox_) : ZoomedSize(full, zoom_));
}

void PictureControl::RepaintNow() {
    ++version_;
    repaint();
}

void PictureControl::ShowInstead(PictureControl* standIn) {
    if (standIn == standIn_)
        return;
    standIn_ = standIn;
    update();
}

std::optional<QPoint> PictureControl::PixelAt(QPoint point) const {
    if (picture_.IsEmpty() || width() <= 0 || height() <= 0 || point.x() < 0 || point.y() < 0)
        return std::nullopt;
    // 1:1 the control may be larger than the picture; fitted or zoomed it is
    // the picture, scaled.
    const bool scaled = fitBox_.has_value() || zoom_ != 1.0;
    const long long x = scaled ? static_cast<long long>(point.x()) * picture_.Width() / width() : point.x();
    const long long y = scaled ? static_cast<long long>(point.y()) * picture_.Height() / height() : point.y();
    if (x >= picture_.Width() || y >= picture_.Height())
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

PictureControl& PictureControl::Shown() {
    const bool standInFits = standIn_ != nullptr && standIn_->picture_.Width() == picture_.Width() &&
                             standIn_->picture_.Height() == picture_.Height();
    return standInFits ? *standIn_ : *this;
}

QImage PictureControl::RasterImage() {
    // A pixel word is exactly a Format_RGB32 pixel (0x??RRGGBB; the spare byte
    // is ignored), so the raster is shown where it lies, without a copy.
    const RasterView raster = picture_.View();
    return QImage(reinterpret_cast<const uchar*>(raster.row0), raster.width, raster.height,
                  static_cast<qsizetype>(raster.rowStride * sizeof(PixelWord)), QImage::Format_RGB32);
}

PictureControl::ScaledCopy& PictureControl::CopyFor(const PictureControl& source) {
    return &source == this ? ownCopy_ : standInCopy_;
}

void PictureControl::paintEvent(QPaintEvent* event) {
    PictureControl& source = Shown();
    if (source.picture_.IsEmpty() || size().isEmpty())
        return;
    QPainter painter(this);
    const QSize pictureSize(source.picture_.Width(), source.picture_.Height());
    // 1:1 the control may be larger than the picture, which stays at its size.
    if (size() == pictureSize || (!fitBox_ && zoom_ == 1.0))
        painter.drawImage(0, 0, source.RasterImage());
    else if (width() > pictureSize.width())
        PaintScaledUp(painter, source, event->rect());
    else
        PaintScaledDown(painter, source);
}

// Qt's smooth scaling averages every source pixel into the smaller picture,
// where a painter's filtering would only sample some of them; the copy it
// makes serves every paint until the picture or the size changes. A copy of
// the picture as it is, at another size, is stretched for now.
void PictureControl::PaintScaledDown(QPainter& painter, PictureControl& source) {
    ScaledCopy& copy = CopyFor(source);
    const bool current = copy.source == &source && copy.version == source.version_ && !copy.image.isNull();
    if (current && copy.image.size() == size()) {
        painter.drawImage(0, 0, copy.image);
        return;
    }
    if (current) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), copy.image);
        // The wait starts again with each new size, not with each paint.
        if (stretchedTo_ != size() || !rescaleTimer_->isActive()) {
            stretchedTo_ = size();
            rescaleTimer_->start();
        }
        return;
    }
    copy.source = &source;
    copy.version = source.version_;
    copy.image = source.RasterImage().scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(0, 0, copy.image);
}

// Enlarged, each picture pixel is a square of screen pixels; only what is
// in view is drawn, so a picture at 800 % costs no more than one at 100 %.
void PictureControl::PaintScaledUp(QPainter& painter, PictureControl& source, const QRect& exposed) {
    const QImage image = source.RasterImage();
    const double scaleX = static_cast<double>(width()) / image.width();
    const double scaleY = static_cast<double>(height()) / image.height();
    const int left = std::max(0, static_cast<int>(std::floor(exposed.left() / scaleX)));
    const int top = std::max(0, static_cast<int>(std::floor(exposed.top() / scaleY)));
    const int right = std::min(image.width(), static_cast<int>(std::ceil((exposed.right() + 1) / scaleX)));
    const int bottom = std::min(image.height(), static_cast<int>(std::ceil((exposed.bottom() + 1) / scaleY)));
    if (right <= left || bottom <= top)
        return;
    const QRectF from(left, top, right - left, bottom - top);
    const QRectF to(left * scaleX, top * scaleY, (right - left) * scaleX, (bottom - top) * scaleY);
    painter.drawImage(to, image, from);
}

void PictureControl::RescaleAfterResize() {
    PictureControl& source = Shown();
    ScaledCopy& copy = CopyFor(source);
    if (copy.image.size() == size() || source.picture_.IsEmpty() || size().isEmpty())
        return;
    // The next paint makes the copy anew at the size now.
    copy.version = 0;
    copy.source = nullptr;
    update();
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
