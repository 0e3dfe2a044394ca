#include <QApplication>
#include <memory>

#include "Main.h"
#include "Messages.h"

int main(int argc, char* argv[]) {
    // The window scales itself with the screen's density (margins and the
    // text height), and pictures are shown 1:1 in screen pixels, so Qt's own
    // scaling stays off.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(stereomend::kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(stereomend::kApplicationTitle));

    stereomend::TMainForm MainForm(std::make_unique<stereomend::BitmapFileDialog>(),
                                   std::make_unique<stereomend::CriticalMessageBox>());
    MainForm.show();
    return application.exec();
}
