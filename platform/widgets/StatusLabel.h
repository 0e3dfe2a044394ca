#pragma once

#include <QLabel>

namespace stereomend {

// A one-line label for a status line: it never makes the window wider, and
// when its place is too narrow for the text it ends the text with "..."
// rather than cutting it off unseen. text() stays the whole text.
class StatusLabel : public QLabel {
    Q_OBJECT

public:
    explicit StatusLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace stereomend
