#pragma once

#include <QString>
#include <optional>

namespace stereomend {

// Asks the user for the name of a BMP file: the platform's file dialog in the
// program, prepared answers in the tests.
class FileNameDialog {
public:
    enum class Purpose { Open, Save };

    virtual ~FileNameDialog() = default;
    // Starts from `startName`; gives the confirmed name, or nothing when the
    // user cancelled.
    virtual std::optional<QString> Ask(Purpose purpose, const QString& startName) = 0;
};

// Qt's own file dialog rather than the desktop's, so that it looks and
// behaves the same everywhere, a bare X server included. Opening needs an
// existing file; saving replaces a file without asking.
class BitmapFileDialog final : public FileNameDialog {
public:
    std::optional<QString> Ask(Purpose purpose, const QString& startName) override;
};

}  // namespace stereomend
