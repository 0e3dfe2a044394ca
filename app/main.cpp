#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Main.h"
#include "Messages.h"
#include "StereomendVersion.h"

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that it needs no display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("stereomend %s\n", stereomend::kVersion);
        return 0;
    }
    // The window scales itself with the screen's density (margins and the
    // text height), and pictures are shown 1:1 in screen pixels, so Qt's own
    // scaling stays off.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(stereomend::kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(stereomend::kApplicationTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(stereomend::kVersion));

    stereomend::TMainForm MainForm(std::make_unique<stereomend::BitmapFileDialog>(),
                                   std::make_unique<stereomend::CriticalMessageBox>(),
                                   std::make_unique<stereomend::WarningMessageBox>());
    MainForm.show();
    return application.exec();
}
