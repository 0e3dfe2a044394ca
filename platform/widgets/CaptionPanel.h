#pragma once

#include <QFrame>
#include <QString>

namespace stereomend {

// A panel without a bevel that draws its caption centred in itself, one text
// line high, behind its children.
class CaptionPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)

public:
    explicit CaptionPanel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
};

}  // namespace stereomend
