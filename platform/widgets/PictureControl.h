#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>
#include <optional>

#include "Bitmap.h"

namespace stereomend {

// A picture control: holds a bitmap and paints it from its raster at the top
// left, 1:1 or, when given a box to fit, scaled down smoothly to fit that box.
// Changing the bitmap notifies nobody; whoever changed it calls
// PictureChanged() (or RepaintNow()) so the screen follows. Scaling happens
// only while painting, so a control paints no more often fitted than 1:1.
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

    // Sizes the control to the picture (fitted to the box when there is one)
    // when it is set to size itself or has a box to fit and the picture has
    // pixels, then schedules a redraw.
    void PictureChanged();
    // Gives the control its picture's size, fitted to the box when there is
    // one, whether or not it sizes itself. An empty picture changes nothing.
    void SizeToPicture();
    // Redraws from the raster's current pixels before returning.
    void RepaintNow();
    // Paints `standIn` in place of the control's own picture while it has the
    // same size (a wiggle picture alternates the left picture with the right
    // one); nullptr paints the own picture again. The stand-in must outlive
    // its use here.
    void ShowInstead(Bitmap* standIn);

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
    // The picture painted: the stand-in while it matches the own picture's size.
    Bitmap& Shown();

    Bitmap picture_;
    Bitmap* standIn_ = nullptr;
    bool autoSize_ = false;
    std::optional<QSize> fitBox_;
};

// The size at which a picture of `picture` pixels fits `box`: scaled down by
// one factor for both sides so that it fits, never scaled up.
QSize FittedSize(QSize picture, QSize box);

}  // namespace stereomend
