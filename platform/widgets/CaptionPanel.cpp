/*
 * Keeps the caption and paints it after the frame's own drawing; setting a new one schedules the
 * repaint that shows it.
 */
#include "CaptionPanel.h"

#include <QPainter>

namespace stereomend {

CaptionPanel::CaptionPanel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void CaptionPanel::SetCaption(const QString& caption) {
    caption_ = caption;
    update();
}

void CaptionPanel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextSingleLine, caption_);
}

}  // namespace stereomend
