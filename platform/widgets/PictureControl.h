#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <optional>

#include "Bitmap.h"

class QPainter;
class QTimer;

namespace stereomend {

// A picture control: holds a bitmap and paints it from its raster at the top
// left, 1:1, zoomed by a factor, or, when given a box to fit, scaled down
// smoothly to fit that box. Changing the bitmap notifies nobody; whoever
// changed it calls PictureChanged() (or RepaintNow()) so the screen follows.
// A picture shown smaller is scaled once into a copy kept for the paints
// that follow; while only the control's size changes (a window being
// resized), the copy is stretched to the new size and scaled smoothly again
// once the size has stayed a moment. A picture shown larger paints only the
// part in view, each pixel a square.
class PictureControl : public QWidget {
    Q_OBJECT
    // Makes the control as large as its picture whenever the picture changes.
    Q_PROPERTY(bool autoSize READ AutoSize WRITE SetAutoSize)

public:
    explicit PictureControl(QWidget* parent = nullptr);

    Bitmap& Picture() { return picture_; }
    const Bitmap& Picture() const { return picture_; }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize) { autoSize_ = autoSize; }

    // With a box, the control shows the whole picture, scaled down to fit the
    // box (never up) and keeping its proportions, and sizes itself to that
    // whenever the picture or the box changes; without one it shows the
    // picture 1:1 and, if it has one, is as large as it.
    void SetFitBox(std::optional<QSize> box);
    std::optional<QSize> FitBox() const { return fitBox_; }
    // Without a box to fit, the picture shows `zoom` times its size (1: 1:1).
    void SetZoom(double zoom);
    double Zoom() const { return zoom_; }
    // The factor the picture shows at now: its shown width over its own.
    double ShownScale() const;

    // Sizes the control to the picture (fitted to the box when there is one)
    // when it is set to size itself or has a box to fit and the picture has
    // pixels, then schedules a redraw.
    void PictureChanged();
    // Gives the control its picture's size, fitted to the box when there is
    // one, whether or not it sizes itself. An empty picture changes nothing.
    void SizeToPicture();
    // Redraws from the raster's current pixels before returning.
    void RepaintNow();
    // Paints the picture of `standIn` in place of the control's own while the
    // two have the same size (a wiggle picture alternates the left picture
    // with the right one); nullptr paints the own picture again. The other
    // control must outlive its use here.
    void ShowInstead(PictureControl* standIn);

    // How long the size must stay before a stretched copy is scaled again.
    static constexpr int kRescaleDelayMs = 120;

    // The picture's pixel shown at `point` of the control, if any.
    std::optional<QPoint> PixelAt(QPoint point) const;

signals:
    // The mouse pointer moved onto a pixel of the picture, or off the picture.
    void PointerOverPixel(QPoint pixel);
    void PointerLeft();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // A picture scaled to a size, with the control and the version of its
    // picture it was made from.
    struct ScaledCopy {
        const PictureControl* source = nullptr;
        std::uint64_t version = 0;
        QImage image;
    };

    // The control whose picture is painted: the stand-in while it matches
    // the own picture's size.
    PictureControl& Shown();
    // The shown picture as an image over its raster, without a copy.
    QImage RasterImage();
    ScaledCopy& CopyFor(const PictureControl& source);
    void PaintScaledDown(QPainter& painter, PictureControl& source);
    void PaintScaledUp(QPainter& painter, PictureControl& source, const QRect& exposed);
    void RescaleAfterResize();

    Bitmap picture_;
    // Counts the changes of the picture: a scaled copy of an older one is
    // never shown.
    std::uint64_t version_ = 0;
    PictureControl* standIn_ = nullptr;
    bool autoSize_ = false;
    std::optional<QSize> fitBox_;
    double zoom_ = 1.0;
    // One copy of the own picture and one of a stand-in's, so that a wiggle
    // scales each only once.
    ScaledCopy ownCopy_;
    ScaledCopy standInCopy_;
    QTimer* rescaleTimer_ = nullptr;
    // The size a copy was last stretched to.
    QSize stretchedTo_;
};

// The size of a picture of `picture` pixels shown `zoom` times as large, at
// least a pixel each way.
QSize ZoomedSize(QSize picture, double zoom);

// The size at which a picture of `picture` pixels fits `box`: scaled down by
// one factor for both sides so that it fits, never scaled up.
QSize FittedSize(QSize picture, QSize box);

}  // namespace stereomend
