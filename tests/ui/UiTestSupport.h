#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Bitmap.h"
#include "ErrorBox.h"
#include "FileNameDialog.h"
#include "Main.h"
#include "Messages.h"
#include "OwnedRaster.h"
#include "WarningBox.h"

// Rectangles and sizes read as figures in failure messages.
inline void PrintTo(const QRect& rect, std::ostream* out) {
    *out << "(" << rect.x() << ", " << rect.y() << ") " << rect.width() << " x " << rect.height();
}
inline void PrintTo(const QSize& size, std::ostream* out) { *out << size.width() << " x " << size.height(); }
inline void PrintTo(const QPoint& point, std::ostream* out) { *out << "(" << point.x() << ", " << point.y() << ")"; }

namespace stereomend::testing {

// One application object for the whole test program, set up as the program
// sets it up, on a screen of the given density. (CTest's environment for a
// discovered test takes one variable only, hence the variables set here.)
class QtApplicationEnvironment : public ::testing::Environment {
public:
    explicit QtApplicationEnvironment(int dotsPerInch) : dotsPerInch_(dotsPerInch) {}

    void SetUp() override {
        // The window remembers choices in the user's configuration folder:
        // the tests' own, empty one, never the user's.
        qputenv("XDG_CONFIG_HOME", configurationFolder_.path().toLocal8Bit());
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qputenv("QT_FONT_DPI", QByteArray::number(dotsPerInch_));
        static int argc = 1;
        static char name[] = "stereomend_ui_test";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationDisplayName(QString::fromUtf8(kApplicationTitle));
        // A test closes windows without meaning to end anything.
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override { application_.reset(); }

private:
    int dotsPerInch_;
    QTemporaryDir configurationFolder_;
    std::unique_ptr<QApplication> application_;
};

// Answers the file dialog from a queue (nothing left: the user cancels) and
// remembers what it was asked.
class ScriptedFileDialog : public FileNameDialog {
public:
    struct Question {
        Purpose purpose;
        QString startName;
        int startFilter;
    };

    std::optional<Choice> Ask(Purpose purpose, const Choice& start) override {
        questions.push_back({purpose, start.name, start.filter});
        if (answers.empty())
            return std::nullopt;
        const Choice answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // A name alone is chosen under the first filter.
    std::deque<Choice> answers;
    std::vector<Question> questions;
};

// Keeps every error box the window shows.
class RecordingErrorBox : public ErrorBox {
public:
    struct Shown {
        QString caption;
        QString text;
    };

    void Show(const QString& caption, const QString& text) override { shown.push_back({caption, text}); }

    std::vector<Shown> shown;
};

// Answers the "go on?" warning from a queue (nothing left: the user
// cancels) and keeps what it was shown. A warning with a third button is
// answered from `choices` first, then like the others.
class ScriptedWarningBox : public WarningBox {
public:
    struct Shown {
        QString caption;
        QString text;
        QString otherButton;
    };

    bool AskGoOn(const QString& caption, const QString& text, const QString&, const QString&) override {
        shown.push_back({caption, text, QString()});
        return NextAnswer();
    }

    Answer AskGoOnOrOther(const QString& caption, const QString& text, const QString&, const QString&,
                          const QString& otherButton) override {
        shown.push_back({caption, text, otherButton});
        if (!choices.empty()) {
            const Answer choice = choices.front();
            choices.pop_front();
            return choice;
        }
        return NextAnswer() ? Answer::GoOn : Answer::Cancel;
    }

    std::deque<bool> answers;
    std::deque<Answer> choices;
    std::vector<Shown> shown;

private:
    bool NextAnswer() {
        if (answers.empty())
            return false;
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

inline Bitmap ToBitmap(const OwnedRaster& raster) {
    Bitmap bitmap(raster.Width(), raster.Height());
    for (int y = 0; y < raster.Height(); ++y)
        for (int x = 0; x < raster.Width(); ++x)
            bitmap.ScanLine(y)[x] = raster.At(x, y);
    return bitmap;
}

// A window with scripted dialogs, shown on the offscreen screen, as at its
// first start: nothing remembered from another test.
class MainFormFixture : public ::testing::Test {
public:
    MainFormFixture() {
        RememberedChoices()->clear();
        StartWindow();
    }

    // Closes the window as the user would and opens a new one, with fresh
    // scripted dialogs, as a new start of the program would.
    void StartWindowAgain() {
        form_->close();
        form_.reset();
        StartWindow();
    }

    template <typename Control>
    Control& Find(const char* name) {
        Control* control = form_->findChild<Control*>(QString::fromLatin1(name));
        if (control == nullptr)
            throw std::runtime_error(std::string("no control named ") + name);
        return *control;
    }

    void StartWindow() {
        auto dialog = std::make_unique<ScriptedFileDialog>();
        auto errors = std::make_unique<RecordingErrorBox>();
        auto warnings = std::make_unique<ScriptedWarningBox>();
        dialog_ = dialog.get();
        errors_ = errors.get();
        warnings_ = warnings.get();
        form_ = std::make_unique<TMainForm>(std::move(dialog), std::move(errors), std::move(warnings));
        form_->show();
    }

    std::unique_ptr<TMainForm> form_;
    ScriptedFileDialog* dialog_ = nullptr;
    RecordingErrorBox* errors_ = nullptr;
    ScriptedWarningBox* warnings_ = nullptr;
};

}  // namespace stereomend::testing
