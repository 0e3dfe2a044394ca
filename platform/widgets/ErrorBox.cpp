/*
 * ShowFailure passes the message through ErrorBoxText before the given box shows it; the critical
 * box returns once the user closes it.
 */
#include "ErrorBox.h"

#include <QApplication>
#include <QMessageBox>

#include "ErrorText.h"

namespace stereomend {

void CriticalMessageBox::Show(const QString& caption, const QString& text) {
    QMessageBox::critical(QApplication::activeWindow(), caption, text);
}

void ShowFailure(ErrorBox& box, std::string_view message) {
    box.Show(QGuiApplication::applicationDisplayName(), QString::fromStdString(ErrorBoxText(message)));
}

}  // namespace stereomend
