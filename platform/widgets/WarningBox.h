#pragma once

#include <QString>

namespace stereomend {

// Where the user decides whether to go on despite a warning: a warning
// message box offering to go on or cancel in the program, prepared answers in
// the tests.
class WarningBox {
public:
    virtual ~WarningBox() = default;
    // Shows the warning and the question; true when the user goes on.
    virtual bool AskGoOn(const QString& caption, const QString& text, const QString& question,
                         const QString& goOnButton) = 0;

    // The same with a third button, `otherButton`, before the go-on button.
    enum class Answer { GoOn, Other, Cancel };
    virtual Answer AskGoOnOrOther(const QString& caption, const QString& text, const QString& question,
                                  const QString& goOnButton, const QString& otherButton) = 0;
};

// The platform's warning message box, over the active window, with the
// go-on button (and the other one) and Cancel, Cancel being the default.
class WarningMessageBox final : public WarningBox {
public:
    bool AskGoOn(const QString& caption, const QString& text, const QString& question,
                 const QString& goOnButton) override;
    Answer AskGoOnOrOther(const QString& caption, const QString& text, const QString& question,
                          const QString& goOnButton, const QString& otherButton) override;
};

}  // namespace stereomend
