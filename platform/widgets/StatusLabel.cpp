/*
 * Paints plain text by shortening it to the current width at each paint, so a resize needs no
 * change to text().
 */
#include "StatusLabel.h"

#include <QPainter>
#include <QStyle>

namespace stereomend {

StatusLabel::StatusLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Width 0 lets a layout shrink the label below its text.
QSize StatusLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void StatusLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
    style()->drawItemText(&painter, area, alignment(), palette(), isEnabled(), shown, foregroundRole());
}

}  // namespace stereomend
