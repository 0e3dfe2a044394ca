#pragma once

#include <QString>
#include <string_view>

namespace stereomend {

// Where failures are shown to the user: a critical message box in the
// program, a recorder in the tests.
class ErrorBox {
public:
    virtual ~ErrorBox() = default;
    virtual void Show(const QString& caption, const QString& text) = 0;
};

// The platform's critical message box, over the active window.
class CriticalMessageBox final : public ErrorBox {
public:
    void Show(const QString& caption, const QString& text) override;
};

// Shows a failure the one way every failure is shown: captioned with the
// application's title, the message closed by a full stop where it needs one.
void ShowFailure(ErrorBox& box, std::string_view message);

}  // namespace stereomend
