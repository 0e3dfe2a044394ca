#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace stereomend {

// Asks the user for the name of a picture file: the platform's file dialog in
// the program, prepared answers in the tests.
class FileNameDialog {
public:
    enum class Purpose { Open, Save, SaveStereoPair };

    // The confirmed name and the filter it was chosen under, counted from 0 in
    // the order of NameFilters(purpose).
    struct Choice {
        Choice(QString chosenName, int chosenFilter = 0) : name(std::move(chosenName)), filter(chosenFilter) {}
        QString name;
        int filter;
    };

    // The dialog's filters, first the one it starts with: for opening every
    // format read, then BMP alone, then one per other format and all files;
    // for saving the right picture one per format written, BMP first; for a
    // stereo pair one per layout.
    static QStringList NameFilters(Purpose purpose);

    virtual ~FileNameDialog() = default;
    // Starts from `start`: in the folder its name gives (a file's name is
    // also offered as the answer) and with its filter chosen; gives the
    // confirmed choice, or nothing when the user cancelled.
    virtual std::optional<Choice> Ask(Purpose purpose, const Choice& start) = 0;
};

// Qt's own file dialog rather than the desktop's, so that it looks and
// behaves the same everywhere, a bare X server included. Opening needs an
// existing file; saving replaces a file without asking. For saving, a name
// typed without an extension gets that of the chosen filter; for opening, it
// gets ".bmp" only when it names no file as typed.
class BitmapFileDialog final : public FileNameDialog {
public:
    std::optional<Choice> Ask(Purpose purpose, const Choice& start) override;
};

}  // namespace stereomend
