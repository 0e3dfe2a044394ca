/*
 * Runs Qt's file dialog and turns the confirmed answer into a name and a filter index. Filters,
 * mode and suffix are set before the starting filter and name, and the dialog runs last. Saving
 * completes a bare name with a default suffix that follows the filter, opening with a lookup on
 * disk when the user confirms.
 */
#include "FileNameDialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "Messages.h"

namespace stereomend {
namespace {

// The first pattern's extension: "png" for "PNG (*.png)"; "" for "*".
QString FirstExtension(const QString& filter) {
    // Only the first match counts: "*.jpg *.jpeg" gives "jpg".
    static const QRegularExpression pattern(QStringLiteral(R"(\*\.(\w+))"));
    return pattern.match(filter).captured(1);
}

// Qt's dialog adds its default extension to any name typed without one,
// which would hide a file named without one (a PNG named "photo"). For
// opening, ".bmp" is added only when the name as typed names no file.
class OpenDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // Runs for saving too, but there selectedFiles() already carries the default suffix, so a
    // typed "photo" arrives as "photo.bmp" and gets nothing more.
    void accept() override {
        const QStringList typed = selectedFiles();
        if (typed.size() == 1) {
            const QFileInfo name(typed.constFirst());
            const QString withBmp = typed.constFirst() + QStringLiteral(".bmp");
            if (!name.exists() && name.suffix().isEmpty() && QFileInfo::exists(withBmp))
                selectFile(withBmp);
        }
        QFileDialog::accept();
    }
};

}  // namespace

QStringList FileNameDialog::NameFilters(Purpose purpose) {
    const char* filters = purpose == Purpose::Open   ? kOpenPictureFilters
                          : purpose == Purpose::Save ? kSavePictureFilters
                                                     : kSaveStereoPairFilters;
    return QString::fromUtf8(filters).split(QStringLiteral(";;"));
}

std::optional<FileNameDialog::Choice> BitmapFileDialog::Ask(Purpose purpose, const Choice& start) {
    OpenDialog dialog(QApplication::activeWindow());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QStringList filters = NameFilters(purpose);
    dialog.setNameFilters(filters);
    if (purpose == Purpose::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("bmp"));
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Without this, "photo" saved under a "*.png" filter would still become "photo.bmp".
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
            dialog.setDefaultSuffix(FirstExtension(filter));
        });
    }
    // Filter 0 is the one the dialog starts with, and an index out of range is ignored.
    if (start.filter > 0 && start.filter < filters.size()) {
        const QString& startFilter = filters[start.filter];
        dialog.selectNameFilter(startFilter);
        // filterSelected reports the user's own choices, so the suffix of a filter chosen here is
        // set directly.
        if (purpose != Purpose::Open)
            dialog.setDefaultSuffix(FirstExtension(startFilter));
    }
    if (QFileInfo(start.name).isDir())
        dialog.setDirectory(start.name);
    else if (!start.name.isEmpty())
        dialog.selectFile(start.name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // indexOf gives -1 for a filter not in the list, which becomes 0.
    const int filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
    return Choice(dialog.selectedFiles().constFirst(), std::max(0, filter));
}

}  // namespace stereomend
