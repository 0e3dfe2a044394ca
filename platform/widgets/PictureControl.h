#pragma once

#include <QWidget>

#include "Bitmap.h"

namespace stereomend {

// A picture control: holds a bitmap and paints it 1:1 from its raster at the
// top left. Changing the bitmap notifies nobody; whoever changed it calls
// PictureChanged() (or RepaintNow()) so the screen follows.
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

    // Sizes the control to the picture when it is set to and the picture has
    // pixels, then schedules a redraw.
    void PictureChanged();
    // Redraws from the raster's current pixels before returning.
    void RepaintNow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bitmap picture_;
    bool autoSize_ = false;
};

}  // namespace stereomend
