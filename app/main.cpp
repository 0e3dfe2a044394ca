#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "Main.h"
#include "Messages.h"
#include "StereomendVersion.h"

namespace {

// The pictures named on the command line, once Qt has taken out its own
// options (-platform, -display, ...); after "--" any name is a picture's.
// Nothing, after a usage error on stderr, for an option of neither.
std::optional<QStringList> PicturesToOpen(QStringList arguments) {
    const qsizetype endOfOptions = arguments.indexOf(QStringLiteral("--"));
    for (qsizetype i = 0; i < (endOfOptions < 0 ? arguments.size() : endOfOptions); ++i)
        if (arguments[i].startsWith(QLatin1Char('-')) && arguments[i] != QLatin1String("-")) {
            const QByteArray error = QString::asprintf(stereomend::kUnknownOption,
                                                       arguments[i].toLocal8Bit().constData())
                                         .toLocal8Bit();
            std::fprintf(stderr, stereomend::kWindowUsageError, stereomend::kWindowUsage, error.constData());
            return std::nullopt;
        }
    if (endOfOptions >= 0)
        arguments.removeAt(endOfOptions);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Answered before Qt starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf(stereomend::kWindowVersion, stereomend::kVersion);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(stereomend::kWindowUsage, stdout);
            return 0;
        }
    }
    // The window scales itself with the screen's density (margins and the
    // text height), and pictures are shown 1:1 in screen pixels, so Qt's own
    // scaling stays off.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(stereomend::kApplicationTitle));
    QApplication::setApplicationDisplayName(QString::fromUtf8(stereomend::kApplicationTitle));
    QApplication::setApplicationVersion(QString::fromUtf8(stereomend::kVersion));
    const std::optional<QStringList> pictures = PicturesToOpen(QApplication::arguments().mid(1));
    if (!pictures)
        return 2;

    stereomend::TMainForm MainForm(std::make_unique<stereomend::BitmapFileDialog>(),
                                   std::make_unique<stereomend::CriticalMessageBox>(),
                                   std::make_unique<stereomend::WarningMessageBox>());
    MainForm.show();
    MainForm.OpenFiles(*pictures);
    return application.exec();
}
