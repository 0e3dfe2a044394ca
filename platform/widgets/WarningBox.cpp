/*
 * Asks a modal question through one QMessageBox: AskGoOn passes an empty third caption to
 * AskGoOnOrOther, which builds the box, waits for a click and maps the clicked button to an
 * Answer.
 */
#include "WarningBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace stereomend {

bool WarningMessageBox::AskGoOn(const QString& caption, const QString& text, const QString& question,
                                const QString& goOnButton) {
    return AskGoOnOrOther(caption, text, question, goOnButton, QString()) == Answer::GoOn;
}

WarningBox::Answer WarningMessageBox::AskGoOnOrOther(const QString& caption, const QString& text,
                                                     const QString& question, const QString& goOnButton,
                                                     const QString& otherButton) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    box.setInformativeText(question);
    // An empty caption adds no third button and leaves other null, hence the null test before the
    // comparison below.
    QPushButton* other = otherButton.isEmpty() ? nullptr : box.addButton(otherButton, QMessageBox::AcceptRole);
    QPushButton* goOn = box.addButton(goOnButton, QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    // Escape or closing the window then counts as Cancel.
    box.setEscapeButton(cancel);
    box.exec();
    if (other && box.clickedButton() == other)
        return Answer::Other;
    return box.clickedButton() == goOn ? Answer::GoOn : Answer::Cancel;
}

}  // namespace stereomend
