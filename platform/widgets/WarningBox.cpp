#include "WarningBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace stereomend {

bool WarningMessageBox::AskGoOn(const QString& caption, const QString& text, const QString& question,
                                const QString& goOnButton) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(question);
    QPushButton* goOn = box.addButton(goOnButton, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == goOn;
}

}  // namespace stereomend
