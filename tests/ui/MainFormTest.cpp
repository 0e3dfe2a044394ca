/*
 * Drives the main window through its menu actions, keys and scripted dialog answers, and compares
 * the pictures its controls hold with what the engine computes for the same pair on its own. The
 * fixture writes pictures into a temporary folder, queues their names as dialog answers and
 * triggers the load commands; error boxes are recorded instead of shown to a user. Triggering
 * Start returns only when the run has ended, so whatever has to happen during a run must be queued
 * on a zero-delay timer beforehand. Tables of cases cover saving, commands issued in the middle of
 * a run, and failures.
 */
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Messages.h"
#include "BmpWriter.h"
#include "CaptionPanel.h"
#include "FileNameDialog.h"
#include "ErrorText.h"
#include "MatchWindow.h"
#include "PictureControl.h"
#include "ReconstructRightImage.h"
#include "ReconstructionRun.h"
#include "StereoPair.h"
#include "SyntheticScene.h"
#include "UiTestSupport.h"
#include "WideScene.h"

namespace stereomend::testing {
namespace {

::testing::Environment* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(96));

// The colour sizing gives to new pixels. Rows that a run has not reached are recognised by it.
constexpr PixelWord kWhite = Bitmap::kNewAreaColour;

// Copies the Width() pixels of one row, so that rows compare by value and a kept row does not
// change when the bitmap is written again.
std::vector<PixelWord> RowOf(const Bitmap& bitmap, int y) {
    const PixelWord* row = bitmap.ScanLine(y);
    return std::vector<PixelWord>(row, row + bitmap.Width());
}

// Joins the rows from top to bottom and drops the dimensions: one-coloured pictures of 2 x 3 and 3
// x 2 pixels would compare equal. Where the size could differ it has to be checked separately.
std::vector<PixelWord> PixelsOf(const Bitmap& bitmap) {
    std::vector<PixelWord> pixels;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::vector<PixelWord> row = RowOf(bitmap, y);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    return pixels;
}

// What the engine computes for the pair on its own, without the window.
Bitmap EngineResult(Bitmap left, Bitmap anaglyph, SearchKind search = SearchKind::Standard, bool refineRed = false) {
    // Both start empty and are sized and filled by the run. The upsampled picture is only working
    // space and is dropped on return.
    Bitmap upsampled;
    Bitmap result;
    // Only the search and the red refinement vary between callers. The other arguments are fixed,
    // so two results for the same pair can differ through these two alone.
    RunReconstruction({left, anaglyph, upsampled, result}, search, nullptr, nullptr, [](int) { return false; }, nullptr,
                      {}, 0, {nullptr, refineRed});
    return result;
}

// The message constants are kept without the full stop that the error box shows, so expected texts
// pass through here before they are compared.
std::string WithFullStop(const std::string& text) { return text + "."; }

// Helpers are public so that the tables of cases below can reach them.
class MainFormTest : public MainFormFixture {
public:
    // Small enough for a run of a fraction of a second, large enough for a
    // few searched rows (16 to 23).
    static constexpr int kWidth = 48;
    // Must stay above twice the search margin, or no row would be searched and the tests that stop
    // a run part-way would have nothing to count.
    static constexpr int kHeight = 40;

    MainFormTest() : pair_(MakeSyntheticStereoPair(kWidth, kHeight, 5)) {}

    // Only builds the name and creates nothing, so tests also use it for files that must not
    // exist.
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

    // A file already written under this name is replaced. Tests that load a second pair depend on
    // that, because LoadPair uses the same two names each time.
    QString WriteBmp(const char* name, const Bitmap& bitmap) const {
        const QString path = Path(name);
        bitmap.SaveToFile(path.toStdString());
        return path;
    }

    // trigger() runs the connected code before it returns. After Trigger("Start1") the whole run
    // is over, and after a load or save command its dialog has been answered.
    void Trigger(const char* action) { Find<QAction>(action).trigger(); }

    // "menu" triggers Cancel; "Escape" presses its key in the active window.
    void CancelThrough(const std::string& way) {
        // Any value other than "menu" takes the key's path below.
        if (way == "menu") {
            Trigger("Cancel1");
            return;
        }
        // A window's shortcut fires only while that window is active, so the form is activated
        // before the key is sent.
        QApplication::setActiveWindow(form_.get());
        QTest::keyClick(form_.get(), Qt::Key_Escape);
    }

    // The answer is queued first because the command asks its dialog inside Trigger. If the
    // command is refused before it asks, the answer stays queued for the next question.
    void LoadThrough(const char* action, const QString& path) {
        dialog_->answers.push_back(path);
        Trigger(action);
    }

    // The left picture goes first: the dialog tests count on question 0 being the left one and on
    // question 1 starting from left.bmp.
    void LoadPair(const SyntheticStereoPair& pair) {
        LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", ToBitmap(pair.left)));
        LoadThrough("LoadAnaglyphImage1", WriteBmp("anaglyph.bmp", ToBitmap(pair.anaglyph)));
    }

    // A reference to the control's own bitmap, not a copy: its contents follow later loads and
    // runs. A test that needs the picture of one moment has to copy it.
    Bitmap& Picture(const char* control) { return Find<PictureControl>(control).Picture(); }

    // Computed afresh from pair_ at each call, with the standard search and no refinement. A test
    // that replaces pair_ therefore gets the result for the new pair.
    Bitmap Expected() { return EngineResult(ToBitmap(pair_.left), ToBitmap(pair_.anaglyph)); }

    // Runs `command` from the first event dispatch between two searched rows.
    void DuringTheRun(std::function<void()> command) { QTimer::singleShot(0, form_.get(), std::move(command)); }

    // Texts in the order they were shown. Comparing the whole list with a list of one also proves
    // that no second box appeared.
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : errors_->shown)
            texts.push_back(shown.text.toStdString());
        return texts;
    }

    // The rows the search wrote (from 16 on) must match the engine's whole,
    // and every other row must still be as sizing left it. Gives the number
    // of rows written.
    int ExpectWholeRowsThenUntouched(const Bitmap& result, const Bitmap& expected) {
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions can be used only in
        // functions that return void.
        EXPECT_EQ(result.Width(), expected.Width());
        EXPECT_EQ(result.Height(), expected.Height());
        const std::vector<PixelWord> whiteRow(result.Width(), kWhite);
        // Walks down for as long as the rows equal the engine's. If three rows were written, y
        // stops at 19 and the count is 19 - 16 = 3; rows 0 to 15 and 19 to 39 must then be white.
        int y = kSearchMargin;
        while (y < result.Height() - kSearchMargin && RowOf(result, y) == RowOf(expected, y))
            ++y;
        const int written = y - kSearchMargin;
        for (int row = 0; row < result.Height(); ++row) {
            // A row written only in part fails here: it differs from the engine's row, which ends
            // the walk above, and it is not all white either.
            if (row < kSearchMargin || row >= y) {
                EXPECT_EQ(RowOf(result, row), whiteRow) << "row " << row;
            }
        }
        return written;
    }

    // 40 - 2 * 16 = 8 rows. A finished run writes all 8; a run stopped part-way must show fewer.
    static constexpr int kSearchedRows = kHeight - 2 * kSearchMargin;

    // Removes the folder and all its files when the test object is destroyed, so tests do not see
    // each other's files.
    QTemporaryDir dir_;
    // The pair that Expected() computes from. Tests may assign another one, but must then load it
    // as well.
    SyntheticStereoPair pair_;
};

// ---- The form ----

struct MenuItem {
    // Object name of the QMenu that holds the item, not its visible title: "Proces1" is the menu
    // titled "&Process".
    const char* menu;
    // Object name of the action, "" for the entry that opens the Anaglyph submenu.
    const char* name;
    const char* caption;      // without the access-key mark
    const char* accessKey;    // what Alt plus the key is, "" for separators
    // Key text as QKeySequence parses it. "" gives an empty sequence, which equals that of an
    // action without a shortcut.
    const char* shortcut;
};

// Flattens the three menus into one list and compares it with the table by index, so a moved item
// fails as surely as a missing one.
TEST_F(MainFormTest, MenusHoldTheCommandsInOrderWithCaptionsAccessKeysAndShortcuts) {
    // Menus from left to right, each from top to bottom. Access keys may repeat between menus, as
    // Alt+S does in File1 and Proces1, but not within one, where the key has to pick a single
    // item.
    const std::vector<MenuItem> expected = {
        {"File1", "LoadLeftImage1", "Load Left Image", "Alt+L", "F2"},
        {"File1", "LoadAnaglyphImage1", "Load Anaglyph Image", "Alt+O", "F3"},
        {"File1", "N1", "", "", ""},
        {"File1", "SaveRightImage1", "Save Right Image...", "Alt+S", ""},
        {"File1", "SaveStereoPair1", "Save Stereo Pair...", "Alt+A", ""},
        {"File1", "N2", "", "", ""},
        {"File1", "Close1", "Close", "Alt+C", ""},
        {"Proces1", "Start1", "Start", "Alt+S", "F4"},
        {"Proces1", "Cancel1", "Cancel", "Alt+C", "Esc"},
        {"Proces1", "N3", "", "", ""},
        {"Proces1", "WideSearch1", "Wide Search", "Alt+W", ""},
        {"Proces1", "RefineRed1", "Refine Red", "Alt+R", ""},
        {"Proces1", "AlignPictures1", "Align Pictures", "Alt+L", ""},
        {"Proces1", "", "Anaglyph", "Alt+A", ""},  // the submenu, whose items MainFormKindsTest checks
        {"View1", "FitPicturesToPanels1", "Fit Pictures to Panels", "Alt+F", "Ctrl+F"},
        {"View1", "ActualSize1", "Actual Size", "Alt+A", "Ctrl+1"},
        {"View1", "ZoomIn1", "Zoom In", "Alt+I", "Ctrl++"},
        {"View1", "ZoomOut1", "Zoom Out", "Alt+O", "Ctrl+-"},
        {"View1", "N4", "", "", ""},
        {"View1", "Wiggle1", "Wiggle", "Alt+W", "W"},
    };
    auto& bar = Find<QMenuBar>("MainMenu1");
    EXPECT_EQ(form_->menuBar(), &bar);
    const QList<QAction*> menus = bar.actions();
    // Fatal, because the lines below index menus 0 to 2 and the menuKeys array has exactly three
    // entries.
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[0]->text(), "&File");
    EXPECT_EQ(menus[1]->text(), "&Process");
    EXPECT_EQ(menus[2]->text(), "&View");

    std::vector<QAction*> items;
    const char* menuKeys[] = {"Alt+F", "Alt+P", "Alt+V"};
    for (int i = 0; i < menus.size(); ++i) {
        QAction* menu = menus[i];
        EXPECT_EQ(QKeySequence::mnemonic(menu->text()), QKeySequence(menuKeys[i]));
        for (QAction* item : menu->menu()->actions())
            items.push_back(item);
    }
    // Fatal, because the loop below uses one index for both lists.
    ASSERT_EQ(items.size(), expected.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItem& want = expected[i];
        QAction& item = *items[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(item.objectName(), want.name);
        EXPECT_TRUE(item.associatedObjects().contains(&Find<QMenu>(want.menu)));
        // An empty caption marks a separator in the table: the first character of "" is the
        // terminating zero.
        EXPECT_EQ(item.isSeparator(), *want.caption == '\0');
        // The text is copied into a new QString because remove() changes the string it is called
        // on.
        EXPECT_EQ(QString(item.text()).remove('&'), want.caption);
        // mnemonic() gives Alt plus the letter after the "&", and an empty sequence when there is
        // none, which is what "" in the table parses to.
        EXPECT_EQ(QKeySequence::mnemonic(item.text()), QKeySequence(want.accessKey));
        EXPECT_EQ(item.shortcut(), QKeySequence(want.shortcut));
        EXPECT_TRUE(item.isEnabled());
        // Only the wide search, refining, aligning, fitting and the wiggle
        // are states, shown by their check marks, off at the start.
        EXPECT_EQ(item.isCheckable(), item.objectName() == "WideSearch1" || item.objectName() == "RefineRed1" ||
                                          item.objectName() == "AlignPictures1" ||
                                          item.objectName() == "FitPicturesToPanels1" ||
                                          item.objectName() == "Wiggle1");
        EXPECT_FALSE(item.isChecked());
    }
}

struct ExpectedControl {
    const char* name;
    // The name the meta-object reports, which includes the namespace for the program's own classes
    // but not for Qt's.
    const char* kind;
    const char* parent;  // the control that holds it; scroll boxes hold pictures through their viewport
    const char* caption;
    // Whether the control itself is hidden, not whether it can be seen: TempImage is listed as
    // false although the TempScrollBox around it is hidden.
    bool hidden;
};

TEST_F(MainFormTest, ControlsHaveTheirNamesKindsCaptionsAndHiddenStates) {
    const std::vector<ExpectedControl> controls = {
        {"TempScrollBox", "QScrollArea", "ClientArea", "", true},
        {"TempImage", "stereomend::PictureControl", "TempScrollBox", "", false},
        {"OptionsGroupBox", "QGroupBox", "ClientArea", "Options", true},
        {"Label3", "QLabel", "OptionsGroupBox", "Horizontal search range:", false},
        {"Label4", "QLabel", "OptionsGroupBox", "Pixels", false},
        {"Label5", "QLabel", "OptionsGroupBox", "Vertical search range:", false},
        {"Label6", "QLabel", "OptionsGroupBox", "Pixels", false},
        {"Edit1", "QLineEdit", "OptionsGroupBox", "0", false},
        {"UpDown1", "QSpinBox", "OptionsGroupBox", "", false},
        {"Edit2", "QLineEdit", "OptionsGroupBox", "0", false},
        {"UpDown2", "QSpinBox", "OptionsGroupBox", "", false},
        {"RightImagePanel", "stereomend::CaptionPanel", "ClientArea", "RightImagePanel", false},
        {"Label7", "QLabel", "RightImagePanel", "Calculated Right Image:", false},
        {"ResultImageScrollBox", "QScrollArea", "RightImagePanel", "", false},
        {"ResultImage", "stereomend::PictureControl", "ResultImageScrollBox", "", false},
        {"LeftImagePanel", "stereomend::CaptionPanel", "ClientArea", "LeftImagePanel", false},
        {"Label1", "QLabel", "LeftImagePanel", "Left Image:", false},
        {"LeftImageScrollBox", "QScrollArea", "LeftImagePanel", "", false},
        {"MonoImage", "stereomend::PictureControl", "LeftImageScrollBox", "", false},
        {"AnaglyphImagePanel", "stereomend::CaptionPanel", "ClientArea", "AnaglyphImagePanel", false},
        {"Label2", "QLabel", "AnaglyphImagePanel", "Anaglyph Image:", false},
        {"AnaglyphImageScrollBox", "QScrollArea", "AnaglyphImagePanel", "", false},
        {"AnaglyphImage", "stereomend::PictureControl", "AnaglyphImageScrollBox", "", false},
    };
    EXPECT_EQ(form_->windowTitle(), "Stereomend");
    EXPECT_EQ(form_->centralWidget(), &Find<QWidget>("ClientArea"));

    for (const ExpectedControl& expected : controls) {
        SCOPED_TRACE(expected.name);
        QWidget& control = Find<QWidget>(expected.name);
        EXPECT_STREQ(control.metaObject()->className(), expected.kind);
        // QScrollArea puts its content inside a viewport widget. The parent of TempImage is that
        // viewport, and only the viewport's parent is TempScrollBox, so the check goes one level
        // further when it meets a scroll area there.
        QWidget* holder = control.parentWidget();
        if (auto* viewportOwner = qobject_cast<QScrollArea*>(holder ? holder->parentWidget() : nullptr))
            holder = viewportOwner;
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->objectName(), expected.parent);
        // isHidden() reports the control's own state, while isVisible() would be false for each
        // child of a hidden box as well.
        EXPECT_EQ(control.isHidden(), expected.hidden);

        // Kinds without a caption to read, such as scroll boxes and spin boxes, leave this null. A
        // null QString equals the "" in the table.
        QString caption;
        if (auto* label = qobject_cast<QLabel*>(&control))
            caption = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(&control))
            caption = group->title();
        else if (auto* panel = qobject_cast<CaptionPanel*>(&control))
            caption = panel->Caption();
        else if (auto* edit = qobject_cast<QLineEdit*>(&control))
            caption = edit->text();
        EXPECT_EQ(caption, expected.caption);
    }

    // Panels draw no bevel; scroll boxes have a single-line border.
    for (const char* panel : {"RightImagePanel", "LeftImagePanel", "AnaglyphImagePanel"})
        EXPECT_EQ(Find<QFrame>(panel).frameWidth(), 0) << panel;
    for (const char* box : {"TempScrollBox", "ResultImageScrollBox", "LeftImageScrollBox", "AnaglyphImageScrollBox"})
        EXPECT_EQ(Find<QScrollArea>(box).frameWidth(), 1) << box;

    // Only the left picture and the anaglyph size themselves to their picture.
    EXPECT_TRUE(Find<PictureControl>("MonoImage").AutoSize());
    EXPECT_TRUE(Find<PictureControl>("AnaglyphImage").AutoSize());
    EXPECT_FALSE(Find<PictureControl>("ResultImage").AutoSize());
    EXPECT_FALSE(Find<PictureControl>("TempImage").AutoSize());
}

// children() lists objects in the order they were added, and a later raise() or lower() would
// change it. Children that are not widgets, such as a layout, are filtered out.
TEST_F(MainFormTest, ClientAreaControlsAreCreatedInOrder) {
    QStringList names;
    for (QObject* child : Find<QWidget>("ClientArea").children())
        if (child->isWidgetType())
            names << child->objectName();
    EXPECT_EQ(names, QStringList({"TempScrollBox", "OptionsGroupBox", "RightImagePanel", "LeftImagePanel",
                                  "AnaglyphImagePanel"}));
}

TEST_F(MainFormTest, TabOrderRunsThroughTheEditsAndScrollBoxesInTurn) {
    const QStringList order = {"TempScrollBox", "Edit1", "UpDown1", "Edit2", "UpDown2",
                               "ResultImageScrollBox", "LeftImageScrollBox", "AnaglyphImageScrollBox"};
    // The focus chain also passes through the pieces Qt builds inside the
    // controls; only the named controls' order counts.
    QStringList met;
    // The focus chain is a ring, so the walk may start at any widget, but it has to start at
    // TempScrollBox for the names to be met in the listed order.
    QWidget* first = &Find<QWidget>("TempScrollBox");
    QWidget* widget = first;
    // The test comes after the body because the walk starts on the very widget that ends it; a
    // plain while loop would stop at once.
    do {
        if (order.contains(widget->objectName()) && !met.contains(widget->objectName()))
            met << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    EXPECT_EQ(met, order);
}

TEST_F(MainFormTest, UpDownButtonsShowTheirPositionInTheirEdit) {
    // Two different values, so that a button wired to the other one's edit would be noticed.
    Find<QSpinBox>("UpDown1").setValue(7);
    Find<QSpinBox>("UpDown2").setValue(3);
    EXPECT_EQ(Find<QLineEdit>("Edit1").text(), "7");
    EXPECT_EQ(Find<QLineEdit>("Edit2").text(), "3");
}

TEST_F(MainFormTest, TimerTicksEveryTenSecondsFromTheStart) {
    auto& timer = Find<QTimer>("Timer");
    EXPECT_TRUE(timer.isActive());
    // In milliseconds.
    EXPECT_EQ(timer.interval(), 10000);
}

// ---- Loading and saving through the dialogs ----

TEST_F(MainFormTest, LoadingShowsThePictureAndSizesItsControl) {
    LoadPair(pair_);
    // Fatal, because the next lines index both questions.
    ASSERT_EQ(dialog_->questions.size(), 2u);
    EXPECT_EQ(dialog_->questions[0].purpose, FileNameDialog::Purpose::Open);
    EXPECT_EQ(dialog_->questions[1].purpose, FileNameDialog::Purpose::Open);
    // Both load commands share one dialog, which starts from its last name.
    EXPECT_EQ(dialog_->questions[0].startName, "");
    EXPECT_EQ(dialog_->questions[1].startName, Path("left.bmp"));

    EXPECT_EQ(PixelsOf(Picture("MonoImage")), PixelsOf(ToBitmap(pair_.left)));
    EXPECT_EQ(PixelsOf(Picture("AnaglyphImage")), PixelsOf(ToBitmap(pair_.anaglyph)));
    // This control sizes itself to its picture, so its size changes with the load and no run is
    // needed.
    EXPECT_EQ(Find<QWidget>("MonoImage").size(), QSize(kWidth, kHeight));
    EXPECT_EQ(Find<QWidget>("AnaglyphImage").size(), QSize(kWidth, kHeight));
    EXPECT_TRUE(errors_->shown.empty());
}

TEST_F(MainFormTest, CancellingTheDialogChangesNothing) {
    // Uses up both queued answers, so the two load commands that follow find none.
    LoadPair(pair_);
    Trigger("LoadLeftImage1");  // no answer: the user cancels
    Trigger("LoadAnaglyphImage1");
    EXPECT_EQ(PixelsOf(Picture("MonoImage")), PixelsOf(ToBitmap(pair_.left)));
    EXPECT_EQ(PixelsOf(Picture("AnaglyphImage")), PixelsOf(ToBitmap(pair_.anaglyph)));
    EXPECT_TRUE(errors_->shown.empty());
}

TEST_F(MainFormTest, AFailedLoadKeepsThePreviousPicture) {
    LoadPair(pair_);
    QFile notABitmap(Path("not-a-bitmap.bmp"));
    ASSERT_TRUE(notABitmap.open(QIODevice::WriteOnly));
    notABitmap.write("This is text, not a picture.");
    // Closing flushes the buffered text, so the load that follows reads the whole file.
    notABitmap.close();

    LoadThrough("LoadLeftImage1", notABitmap.fileName());
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{WithFullStop(kBitmapNotValid)});
    EXPECT_EQ(PixelsOf(Picture("MonoImage")), PixelsOf(ToBitmap(pair_.left)));
    // The control must keep its size too, not only its pixels: a failed load may not resize it to
    // a picture that was never taken over.
    EXPECT_EQ(Find<QWidget>("MonoImage").size(), QSize(kWidth, kHeight));
}

TEST_F(MainFormTest, SaveWritesTheResultAndReplacesTheFileWithoutAsking) {
    LoadPair(pair_);
    Trigger("Start1");
    const QString saved = Path("right.bmp");
    dialog_->answers.push_back(saved);
    Trigger("SaveRightImage1");
    // A BMP file header of 14 bytes and an info header of 40, then 4 bytes for each pixel: 54 + 4
    // * 48 * 40 = 7734 bytes. Rows of 4-byte pixels need no padding.
    EXPECT_EQ(QFileInfo(saved).size(), 54 + 4 * kWidth * kHeight);
    Bitmap readBack;
    readBack.LoadFromFile(saved.toStdString());
    EXPECT_EQ(PixelsOf(readBack), PixelsOf(Picture("ResultImage")));

    // A second run on another pair, saved to the same name: the dialog starts
    // there and the file is replaced.
    pair_ = MakeSyntheticStereoPair(kWidth, kHeight, 6);
    // The fixture's own pair was replaced, so Expected() at the end of this test computes the new
    // pair's result. The old file's contents would not match it.
    LoadPair(pair_);
    Trigger("Start1");
    dialog_->answers.push_back(saved);
    Trigger("SaveRightImage1");
    EXPECT_EQ(dialog_->questions.back().purpose, FileNameDialog::Purpose::Save);
    EXPECT_EQ(dialog_->questions.back().startName, saved);
    readBack.LoadFromFile(saved.toStdString());
    EXPECT_EQ(PixelsOf(readBack), PixelsOf(Expected()));
    EXPECT_TRUE(errors_->shown.empty());
}

// ---- Choices remembered from one start to the next ----

TEST_F(MainFormTest, TheChoicesOfOneStartComeBackAtTheNext) {
    // Opened from one folder, saved as PNG into another.
    QDir(dir_.path()).mkdir("saved");
    LoadPair(pair_);
    Trigger("Start1");
    // Filters count from 0, so 1 is PNG in the save dialog's list. The name has no extension,
    // which leaves the format to the filter.
    dialog_->answers.push_back(FileNameDialog::Choice(Path("saved/right"), 1));
    Trigger("SaveRightImage1");
    Trigger("WideSearch1");
    Trigger("RefineRed1");
    Trigger("FitPicturesToPanels1");
    Trigger("Wiggle1");
    Trigger("AnaglyphDubois1");
    form_->move(60, 40);
    form_->resize(900, 610);
    // Read back instead of built from the numbers above: move() places the window with its frame,
    // while geometry() leaves the frame out.
    const QRect geometry = form_->geometry();

    // Everything checked from here on has to come from the stored settings.
    StartWindowAgain();
    EXPECT_TRUE(Find<QAction>("WideSearch1").isChecked());
    EXPECT_TRUE(Find<QAction>("RefineRed1").isChecked());
    EXPECT_TRUE(Find<QAction>("FitPicturesToPanels1").isChecked());
    EXPECT_TRUE(Find<QAction>("Wiggle1").isChecked());
    // Restoring the check mark is not enough: the timer that swaps the pictures must be running
    // again too.
    EXPECT_TRUE(Find<QTimer>("WiggleTimer").isActive());
    EXPECT_TRUE(Find<QAction>("AnaglyphDubois1").isChecked());
    EXPECT_FALSE(Find<QAction>("AnaglyphColour1").isChecked());
    EXPECT_EQ(form_->geometry(), geometry);
    // The pair is a colour anaglyph: read as Dubois it would be warned of.
    Trigger("AnaglyphColour1");
    LoadPair(pair_);
    Trigger("Start1");
    // No answers are queued, so both save dialogs are cancelled. What counts is the folder and the
    // filter they were asked with.
    Trigger("SaveRightImage1");
    Trigger("SaveStereoPair1");
    // Four and not seven: the record starts anew with the window. Questions 0 and 1 are the loads,
    // 2 is the right picture and 3 the stereo pair.
    ASSERT_EQ(dialog_->questions.size(), 4u);
    // The folder alone is remembered, without a file name: the last save went to saved/right, and
    // the save dialogs now start at saved. Opening and saving keep separate folders.
    EXPECT_EQ(dialog_->questions[0].startName, dir_.path());
    EXPECT_EQ(dialog_->questions[2].startName, Path("saved"));
    EXPECT_EQ(dialog_->questions[2].startFilter, 1);
    // Saving a stereo pair starts from the same folder as saving the right picture, although no
    // pair was saved before.
    EXPECT_EQ(dialog_->questions[3].startName, Path("saved"));
    EXPECT_TRUE(errors_->shown.empty());
    // They were kept in the scratch configuration folder, not in memory alone.
    EXPECT_TRUE(QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + "/stereomend/stereomend.conf"));

    // Set back, they stay back.
    Trigger("WideSearch1");
    Trigger("RefineRed1");
    // Fitting is not toggled off by its own item here; Actual Size has to clear its check mark,
    // which the next start then shows.
    Trigger("ActualSize1");
    Trigger("Wiggle1");
    Trigger("AnaglyphAutomatic1");
    StartWindowAgain();
    EXPECT_FALSE(Find<QAction>("WideSearch1").isChecked());
    EXPECT_FALSE(Find<QAction>("RefineRed1").isChecked());
    EXPECT_FALSE(Find<QAction>("FitPicturesToPanels1").isChecked());
    EXPECT_FALSE(Find<QAction>("Wiggle1").isChecked());
    EXPECT_TRUE(Find<QAction>("AnaglyphAutomatic1").isChecked());
    // Automatic was the stored kind up to here. The third start shows that a fixed kind replaces
    // it in the settings.
    Trigger("AnaglyphColour1");
    StartWindowAgain();
    EXPECT_TRUE(Find<QAction>("AnaglyphColour1").isChecked());
}

TEST_F(MainFormTest, SavingBeforeAnyRunTellsTheUserWithoutShowingTheDialog) {
    LoadPair(pair_);
    const std::size_t questionsBefore = dialog_->questions.size();
    // Queued on purpose: if the dialog were asked after all, it would be answered and the file
    // written, and the checks below would fail.
    dialog_->answers.push_back(Path("right.bmp"));
    Trigger("SaveRightImage1");
    EXPECT_EQ(dialog_->questions.size(), questionsBefore);
    EXPECT_FALSE(QFile::exists(Path("right.bmp")));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{WithFullStop(kNoRightImageToSave)});
}

TEST_F(MainFormTest, DialogsListEveryFormatReadAndWrittenWithBitmapsForemost) {
    const QStringList open = FileNameDialog::NameFilters(FileNameDialog::Purpose::Open);
    // Fatal, because the first, second and last entries are read next.
    ASSERT_GE(open.size(), 3);
    EXPECT_EQ(open[0], "Pictures (*.bmp *.png *.jpg *.jpeg *.tif *.tiff *.webp)");
    EXPECT_EQ(open[1], "Bitmaps (*.bmp)");
    EXPECT_EQ(open.back(), "All files (*)");
    // The order matters beyond display: a chosen filter is passed on as its index in this list, so
    // a new entry in the middle would shift the meaning of the later ones.
    EXPECT_EQ(FileNameDialog::NameFilters(FileNameDialog::Purpose::Save),
              QStringList({"Bitmaps (*.bmp)", "PNG (*.png)", "TIFF (*.tif *.tiff)", "JPEG (*.jpg *.jpeg)"}));
    EXPECT_EQ(FileNameDialog::NameFilters(FileNameDialog::Purpose::SaveStereoPair).size(), 5);
}

TEST_F(MainFormTest, PicturesOfOtherFormatsLoadAndRunLikeBitmaps) {
    const QString left = Path("left.png");
    const QString anaglyph = Path("anaglyph.tif");
    // PNG and TIFF are written without loss here, so the result must equal, pixel for pixel, the
    // one computed from the pictures in memory.
    ToBitmap(pair_.left).SaveToFile(left.toStdString(), PictureFormat::Png);
    ToBitmap(pair_.anaglyph).SaveToFile(anaglyph.toStdString(), PictureFormat::Tiff);
    LoadThrough("LoadLeftImage1", left);
    LoadThrough("LoadAnaglyphImage1", anaglyph);
    Trigger("Start1");
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(Expected()));
}

// What a save command writes for the name and filter chosen in its dialog:
// a known extension decides the format, otherwise the filter does; a .jps or
// .mpo name brings its layout.
struct SaveCase {
    // Also becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    const char* action;
    FileNameDialog::Purpose purpose;
    const char* fileName;
    // Index into the filters of this purpose's dialog; the same number means different things when
    // saving a picture and when saving a pair.
    int filter;
    // What the file's content must turn out to be, whatever its name says.
    PictureFormat writtenFormat;
    std::optional<StereoLayout> layout;  // none: the right picture alone
    // Largest difference allowed in each colour byte: 0 for lossless formats, 40 of 255 for JPEG.
    int tolerance;
    // GoogleTest finds this through the argument's type and prints the name in failure messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }
};

// GoogleTest builds a new fixture object for each case, so each one starts with its own window and
// an empty folder.
class MainFormSave : public MainFormTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(MainFormSave, WritesWhatTheNameAndFilterAskFor) {
    const SaveCase& c = GetParam();
    LoadPair(pair_);
    Trigger("Start1");
    const QString path = Path(c.fileName);
    dialog_->answers.push_back(FileNameDialog::Choice(path, c.filter));
    Trigger(c.action);
    // The streamed part is evaluated only when the check fails, so front() is called only on a
    // list that has an entry.
    ASSERT_TRUE(errors_->shown.empty()) << ErrorTexts().front();
    EXPECT_EQ(dialog_->questions.back().purpose, c.purpose);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The format is judged from the first bytes and not from the extension, since names such as
    // "right.out" say nothing about it.
    const QByteArray head = file.read(16);
    const std::vector<std::uint8_t> bytes(head.begin(), head.end());
    EXPECT_EQ(PictureFormatOfContent(bytes), c.writtenFormat);

    const Bitmap& result = Picture("ResultImage");
    // The pair is composed from the pictures the window holds now, so this checks the layout and
    // the writing, not the run.
    const Bitmap expected = c.layout ? ComposeStereoPair(Picture("MonoImage"), result, *c.layout) : result;
    Bitmap written;
    written.LoadFromFile(path.toStdString());
    ASSERT_EQ(written.Width(), expected.Width());
    ASSERT_EQ(written.Height(), expected.Height());
    // Compares the three colour bytes one by one and ignores the top byte: for 0x00123456 the
    // shifts 0, 8 and 16 give 0x56, 0x34 and 0x12. ASSERT stops at the first bad pixel instead of
    // reporting each one.
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x)
            for (int shift : {0, 8, 16})
                ASSERT_NEAR(static_cast<int>(written.ScanLine(y)[x] >> shift & 0xFF),
                            static_cast<int>(expected.ScanLine(y)[x] >> shift & 0xFF), c.tolerance)
                    << "pixel " << x << ", " << y;
}

// Several cases set name and filter against each other. "right.TIF" comes with the bitmap filter
// 0, and the extension wins even in capitals. In the pair dialog the filters used here bring the
// layouts 0 Parallel, 1 CrossEyed and 2 OverUnder, but "pair.jps" with filter 0 gets the Jps
// layout.
INSTANTIATE_TEST_SUITE_P(
    Cases, MainFormSave,
    ::testing::Values(
        SaveCase{"RightAsPngByFilter", "SaveRightImage1", FileNameDialog::Purpose::Save, "right.out", 1,
                 PictureFormat::Png, std::nullopt, 0},
        SaveCase{"RightAsTiffByExtension", "SaveRightImage1", FileNameDialog::Purpose::Save, "right.TIF", 0,
                 PictureFormat::Tiff, std::nullopt, 0},
        SaveCase{"PairCrossEyedAsPng", "SaveStereoPair1", FileNameDialog::Purpose::SaveStereoPair, "pair.png", 1,
                 PictureFormat::Png, StereoLayout::CrossEyed, 0},
        SaveCase{"PairOverUnderAsBmpWithoutExtension", "SaveStereoPair1", FileNameDialog::Purpose::SaveStereoPair,
                 "pair", 2, PictureFormat::Bmp, StereoLayout::OverUnder, 0},
        SaveCase{"PairParallelAsJpeg", "SaveStereoPair1", FileNameDialog::Purpose::SaveStereoPair, "pair.jpg", 0,
                 PictureFormat::Jpeg, StereoLayout::Parallel, 40},
        SaveCase{"JpsNameBringsItsLayout", "SaveStereoPair1", FileNameDialog::Purpose::SaveStereoPair, "pair.jps",
                 0, PictureFormat::Jpeg, StereoLayout::Jps, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Runs ----

TEST_F(MainFormTest, StartGivesTheEnginesResultAndSizesTheWorkingPictures) {
    LoadPair(pair_);
    Trigger("Start1");
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(Expected()));
    // ResultImage and TempImage do not size themselves to their pictures, so these sizes show that
    // the run resized the controls.
    EXPECT_EQ(Find<QWidget>("ResultImage").size(), QSize(kWidth, kHeight));
    // One pixel between each two neighbours and none after the last: 48 becomes 95 and 40 becomes
    // 79.
    EXPECT_EQ(Picture("TempImage").Width(), 2 * kWidth - 1);
    EXPECT_EQ(Picture("TempImage").Height(), 2 * kHeight - 1);
    EXPECT_EQ(Find<QWidget>("TempImage").size(), QSize(2 * kWidth - 1, 2 * kHeight - 1));
}

TEST_F(MainFormTest, StartOnTheSamplePairGivesTheEnginesResult) {
    // The macro must expand to a string literal: it is used in QStringLiteral here and joined to
    // the file names by the compiler below.
    const QString samples = QStringLiteral(STEREOMEND_SAMPLES_DIR);
    LoadThrough("LoadLeftImage1", samples + "/left.bmp");
    LoadThrough("LoadAnaglyphImage1", samples + "/anaglyph.bmp");
    Trigger("Start1");
    EXPECT_TRUE(errors_->shown.empty());

    Bitmap left;
    Bitmap anaglyph;
    left.LoadFromFile(STEREOMEND_SAMPLES_DIR "/left.bmp");
    anaglyph.LoadFromFile(STEREOMEND_SAMPLES_DIR "/anaglyph.bmp");
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(EngineResult(left, anaglyph)));
}

TEST_F(MainFormTest, WideSearchIsACheckableItemThatStartsUnchecked) {
    const QAction& wide = Find<QAction>("WideSearch1");
    EXPECT_TRUE(wide.isCheckable());
    EXPECT_FALSE(wide.isChecked());
}

// A pair whose shifts exceed the standard reach, so that the two searches
// give different pictures.
TEST_F(MainFormTest, StartUsesTheWideSearchWhileItIsCheckedAndTheStandardOneOtherwise) {
    const SyntheticStereoPair pair = MakeWideStereoPair(192);
    LoadPair(pair);
    const Bitmap standard = EngineResult(ToBitmap(pair.left), ToBitmap(pair.anaglyph), SearchKind::Standard);
    const Bitmap wide = EngineResult(ToBitmap(pair.left), ToBitmap(pair.anaglyph), SearchKind::Wide);
    // Guards the test itself: if both searches gave the same picture, the comparisons below could
    // not tell which one had run.
    ASSERT_NE(PixelsOf(standard), PixelsOf(wide));

    // The item toggles: this trigger checks it, and the one after the first run unchecks it again.
    Trigger("WideSearch1");
    Trigger("Start1");
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(wide));
    Trigger("WideSearch1");
    Trigger("Start1");
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(standard));
    EXPECT_TRUE(errors_->shown.empty());
}

// With Refine Red checked, Start gives the run's refined picture, with
// either search.
TEST_F(MainFormTest, StartRefinesTheRedWhileRefineRedIsChecked) {
    const SyntheticStereoPair pair = MakeWideStereoPair(192);
    LoadPair(pair);
    Trigger("RefineRed1");
    // Standard has to come first. Wide Search is triggered once, in the second pass, and stays
    // checked from then on, while Refine Red stays checked for both.
    for (const SearchKind search : {SearchKind::Standard, SearchKind::Wide}) {
        const Bitmap plain = EngineResult(ToBitmap(pair.left), ToBitmap(pair.anaglyph), search);
        const Bitmap refined = EngineResult(ToBitmap(pair.left), ToBitmap(pair.anaglyph), search, true);
        // Without a visible effect of the refinement on this pair, a run that ignored the check
        // mark would pass unnoticed.
        ASSERT_NE(PixelsOf(plain), PixelsOf(refined));
        if (search == SearchKind::Wide)
            Trigger("WideSearch1");
        Trigger("Start1");
        EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(refined));
    }
    EXPECT_TRUE(errors_->shown.empty());
}

// ---- The wiggle picture ----

// What `control` paints at its point (x, y).
QRgb PaintedAt(PictureControl& control, int x, int y) { return control.grab().toImage().pixel(x, y) & 0xFFFFFFu; }

// W turns the wiggle on: the result panel shows the left picture and the right
// one in turn, 150 ms each. A run stops it, so that the rows being written
// show, and it goes on once the run has ended; W again turns it off.
TEST_F(MainFormTest, WiggleAlternatesTheResultPanelBetweenBothEyesExceptDuringARun) {
    LoadPair(pair_);
    Trigger("Start1");
    PictureControl& result = Find<PictureControl>("ResultImage");
    const Bitmap& left = Picture("MonoImage");
    // A pixel at which the two eyes' pictures differ.
    QPoint at(-1, -1);
    // Both loops also test at.x(), so the first differing pixel ends them together. If there is
    // none, it stays -1 and the ASSERT below stops the test.
    for (int y = kSearchMargin; y < kHeight - kSearchMargin && at.x() < 0; ++y)
        for (int x = kSearchMargin; x < kWidth - kSearchMargin && at.x() < 0; ++x)
            if ((left.ScanLine(y)[x] & 0xFFFFFFu) != (Picture("ResultImage").ScanLine(y)[x] & 0xFFFFFFu))
                at = QPoint(x, y);
    ASSERT_GE(at.x(), 0);
    const QRgb leftPixel = left.ScanLine(at.y())[at.x()] & 0xFFFFFFu;
    const QRgb rightPixel = Picture("ResultImage").ScanLine(at.y())[at.x()] & 0xFFFFFFu;
    const QTimer& wiggle = Find<QTimer>("WiggleTimer");
    EXPECT_EQ(wiggle.interval(), 150);
    EXPECT_FALSE(wiggle.isActive());
    // With the wiggle off, the panel must paint the right picture.
    EXPECT_EQ(PaintedAt(result, at.x(), at.y()), rightPixel);

    QApplication::setActiveWindow(form_.get());
    QTest::keyClick(form_.get(), Qt::Key_W);
    EXPECT_TRUE(Find<QAction>("Wiggle1").isChecked());
    // qWaitFor handles events while it waits, which lets the wiggle timer fire. Seeing the left
    // picture and then the right one shows a swap in each direction; the 5000 ms are only an upper
    // limit for turns of 150 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedAt(result, at.x(), at.y()) == leftPixel; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedAt(result, at.x(), at.y()) == rightPixel; }, 5000));

    // Starts with the value that fails the check: if the command never ran during the run,
    // EXPECT_FALSE below would report it.
    bool wiggledDuringTheRun = true;
    QRgb paintedDuringTheRun = 0;
    DuringTheRun([&] {
        wiggledDuringTheRun = wiggle.isActive();
        paintedDuringTheRun = PaintedAt(result, at.x(), at.y());
    });
    Trigger("Start1");
    EXPECT_FALSE(wiggledDuringTheRun);
    // Only "not the left picture" can be required, because at this moment the pixel may be either
    // still white or already computed.
    EXPECT_NE(paintedDuringTheRun, leftPixel);
    EXPECT_TRUE(wiggle.isActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedAt(result, at.x(), at.y()) == leftPixel; }, 5000));

    QTest::keyClick(form_.get(), Qt::Key_W);
    EXPECT_FALSE(Find<QAction>("Wiggle1").isChecked());
    EXPECT_FALSE(wiggle.isActive());
    // The wait above ended on the left picture, so turning the wiggle off has to bring back the
    // right one at once and not leave the panel where the timer stopped.
    EXPECT_EQ(PaintedAt(result, at.x(), at.y()), rightPixel);
    EXPECT_TRUE(errors_->shown.empty());
}

// Cancel from the menu, or with its key, Escape.
constexpr const char* kWaysToCancel[] = {"menu", "Escape"};

TEST_F(MainFormTest, CancelFromBetweenRowsLeavesWholeRowsAndTheRestUntouched) {
    LoadPair(pair_);
    for (const std::string way : kWaysToCancel) {
        SCOPED_TRACE(way);
        // Cancel at the third event dispatch, so a few rows are written first.
        int dispatches = 0;
        QTimer ticker;
        // An interval of 0 makes the timer fire whenever events are dispatched, so its ticks count
        // the dispatches of the run.
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Equality and not "at least", so that cancel is issued exactly once per run.
            if (++dispatches == 3)
                CancelThrough(way);
        });
        // Has to start before the run, because Start1 does not return until the run is over.
        ticker.start();
        Trigger("Start1");
        ticker.stop();

        const int written = ExpectWholeRowsThenUntouched(Picture("ResultImage"), Expected());
        // At least one row shows that the run had begun, and fewer than all 8 that the cancel took
        // effect before the end.
        EXPECT_GE(written, 1);
        EXPECT_LT(written, kSearchedRows);
    }
    EXPECT_TRUE(errors_->shown.empty());
}

// The open dialog, as a user types a name without an extension into it: the
// name as typed when it names a file (a PNG named "photo" beside a
// "photo.bmp"), with ".bmp" only when it does not.
TEST_F(MainFormTest, TheOpenDialogAddsBmpOnlyToANameThatNamesNoFile) {
    for (const char* name : {"photo", "photo.bmp", "left.bmp"}) {
        // The files stay empty, since only their names matter, and are closed when the object
        // leaves the loop body.
        QFile file(Path(name));
        file.open(QIODevice::WriteOnly);
    }
    // "photo" names a file and stays as it is, although photo.bmp exists too; "left" names none
    // and becomes left.bmp; "photo.bmp" gets no second extension.
    const struct {
        const char* typed;
        const char* chosen;
    } cases[] = {{"photo", "photo"}, {"left", "left.bmp"}, {"photo.bmp", "photo.bmp"}};
    for (const auto& c : cases) {
        // Queued before Ask, which blocks until the dialog is closed; the dialog's own event loop
        // then runs this. The captured case outlives it, because Ask returns within the same pass.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                    // "fileNameEdit" is the object name inside Qt's own file dialog; a native
                    // dialog of the platform would have no such child.
                    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromLatin1(c.typed));
                    // Called by name because QFileDialog declares accept() as protected, while as
                    // a slot it can still be invoked through the meta-object.
                    QMetaObject::invokeMethod(dialog, "accept");
                }
        });
        // The real dialog, not the scripted one that the fixture gives to the window.
        BitmapFileDialog dialog;
        const std::optional<FileNameDialog::Choice> choice =
            dialog.Ask(FileNameDialog::Purpose::Open, FileNameDialog::Choice(dir_.path()));
        ASSERT_TRUE(choice.has_value()) << c.typed;
        EXPECT_EQ(choice->name, Path(c.chosen)) << c.typed;
    }
}

TEST_F(MainFormTest, CancelWithoutARunDoesNotStopTheNextOne) {
    LoadPair(pair_);
    for (const std::string way : kWaysToCancel) {
        SCOPED_TRACE(way);
        // Nothing is running yet. If this request were kept, the next run would stop early and its
        // picture would lack rows.
        CancelThrough(way);
        Trigger("Start1");
        EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(Expected()));
    }
}

// Commands that cannot be carried out during a run are answered with a message rather than greyed
// out; the command table further down checks those answers.
TEST_F(MainFormTest, MenusStayEnabledDuringARun) {
    LoadPair(pair_);
    // Filled during the run and checked after it, so that a failure can name the actions.
    std::vector<QString> disabled;
    DuringTheRun([&] {
        for (QAction* action : form_->findChildren<QAction*>())
            if (!action->isEnabled())
                disabled.push_back(action->objectName());
    });
    Trigger("Start1");
    EXPECT_TRUE(disabled.empty());
}

// Every command reached between two rows of a run leaves the run's pictures
// valid; only Cancel and a close (File > Close or the window's close button)
// stop it early, and a close waits for the run to return.
struct CommandDuringRun {
    const char* name;
    std::function<void(MainFormTest&, TMainForm&)> issue;
    bool refused;           // answered with the wait message, dialog not shown
    // Tells which row count is expected: fewer than all searched rows if true, exactly all of them
    // if false.
    bool stopsTheRun;
    bool closesTheWindow;   // once the run has returned
};

void PrintTo(const CommandDuringRun& command, std::ostream* out) { *out << command.name; }

// The cases reach the fixture's helpers through the reference passed to them, from lambdas outside
// the class.
class CommandDuringRunTest : public MainFormTest, public ::testing::WithParamInterface<CommandDuringRun> {};

TEST_P(CommandDuringRunTest, IsSafeAndDoesWhatItSays) {
    const CommandDuringRun& command = GetParam();
    LoadPair(pair_);
    // Taken after loading, so that a refused command must leave the count where the two loads put
    // it.
    const std::size_t questionsBefore = dialog_->questions.size();
    DuringTheRun([&] { command.issue(*this, *form_); });
    Trigger("Start1");
    // Even a close leaves the window standing until the run has returned.
    EXPECT_TRUE(form_->isVisible());
    if (command.refused) {
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{WithFullStop(kWaitForRunToFinish)});
        EXPECT_EQ(dialog_->questions.size(), questionsBefore);
    } else {
        EXPECT_TRUE(errors_->shown.empty());
    }
    // The pictures the run used are still the loaded ones.
    EXPECT_EQ(PixelsOf(Picture("MonoImage")), PixelsOf(ToBitmap(pair_.left)));
    EXPECT_EQ(PixelsOf(Picture("AnaglyphImage")), PixelsOf(ToBitmap(pair_.anaglyph)));

    // Holds for all commands, stopped or not: no row may be left half written.
    const int written = ExpectWholeRowsThenUntouched(Picture("ResultImage"), Expected());
    if (command.stopsTheRun)
        EXPECT_LT(written, kSearchedRows);
    else
        EXPECT_EQ(written, kSearchedRows);

    // The close is finished by events handled after Start1 has returned, so the check is repeated
    // for a while instead of made once.
    if (command.closesTheWindow)
        QTRY_VERIFY(!form_->isVisible());
    else
        EXPECT_TRUE(form_->isVisible());
}

// The three flags after each lambda are refused, stopsTheRun and closesTheWindow, in that order.
// Cancel is false, true, false, and a close is false, true, true.
INSTANTIATE_TEST_SUITE_P(
    MainForm, CommandDuringRunTest,
    ::testing::Values(
        CommandDuringRun{"LoadLeftImage", [](MainFormTest& t, TMainForm&) {
                             t.Trigger("LoadLeftImage1");
                         }, true, false, false},
        CommandDuringRun{"LoadAnaglyphImage", [](MainFormTest& t, TMainForm&) {
                             t.Trigger("LoadAnaglyphImage1");
                         }, true, false, false},
        CommandDuringRun{"StartAgain", [](MainFormTest& t, TMainForm&) {
                             // A run started inside another would size the result anew while the
                             // outer one is still writing rows into it, so it is refused like a
                             // load.
                             t.Trigger("Start1");
                         }, true, false, false},
        CommandDuringRun{"Cancel", [](MainFormTest& t, TMainForm&) {
                             t.Trigger("Cancel1");
                         }, false, true, false},
        CommandDuringRun{"Close", [](MainFormTest& t, TMainForm&) {
                             t.Trigger("Close1");
                         }, false, true, true},
        CommandDuringRun{"WindowSystemClose", [](MainFormTest&, TMainForm& form) { form.close(); }, false, true,
                         true},
        CommandDuringRun{"TimerTick", [](MainFormTest&, TMainForm& form) { form.TimerTimer(); }, false, false, false},
        CommandDuringRun{"ResizeWindow", [](MainFormTest&, TMainForm& form) { form.resize(900, 700); }, false,
                         false, false}),
    [](const ::testing::TestParamInfo<CommandDuringRun>& info) { return std::string(info.param.name); });

// Nothing of an earlier run's result shows in a later one: neither in the
// margin of a run of another shape nor below the rows of a stopped rerun.
TEST_F(MainFormTest, EveryRunsResultStartsWhite) {
    // Wide first, then tall: the second result is narrower and higher, so leftovers of the first
    // would land in places the second run does not write.
    LoadPair(MakeSyntheticStereoPair(100, 60, 1));
    Trigger("Start1");
    const SyntheticStereoPair tall = MakeSyntheticStereoPair(60, 100, 2);
    LoadPair(tall);
    Trigger("Start1");
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(EngineResult(ToBitmap(tall.left), ToBitmap(tall.anaglyph))));

    // The same pair again, cancelled after a few rows.
    int dispatches = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++dispatches == 3)
            Trigger("Cancel1");
    });
    ticker.start();
    Trigger("Start1");
    ticker.stop();
    const int written =
        ExpectWholeRowsThenUntouched(Picture("ResultImage"), EngineResult(ToBitmap(tall.left), ToBitmap(tall.anaglyph)));
    // 100 - 2 * 16 = 68 rows would be a full run. Because the pair is the same, old rows left
    // below the stop would match the engine's and be counted as written, giving 68, which this
    // check catches.
    EXPECT_LT(written, 100 - 2 * kSearchMargin);
    EXPECT_TRUE(errors_->shown.empty());
}

// The timer's tick is what brings the rows computed so far to the screen:
// what the window shows (its backing store, read back from the screen) has
// them after a tick.
TEST_F(MainFormTest, ATimerTickDuringARunShowsTheRowsComputedSoFar) {
    LoadPair(pair_);
    auto& control = Find<PictureControl>("ResultImage");
    int dispatches = 0;
    QImage beforeTick;
    QImage afterTick;
    Bitmap computed;
    QTimer ticker;
    ticker.setInterval(0);
    // Reads the control's area from the screen rather than painting it anew, as grab() would,
    // since painting would show the rows even without a tick. In Format_RGB32 pixel() reports the
    // alpha byte as 0xFF.
    const auto shown = [&] {
        const QPoint at = control.mapTo(form_.get(), QPoint(0, 0));
        return form_->screen()
            ->grabWindow(form_->winId(), at.x(), at.y(), kWidth, kHeight)
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Acts once, at the fourth dispatch, so that some rows have been computed by then.
        if (++dispatches != 4)
            return;
        // The run stands still while this handler works, so the two screen pictures and the copied
        // bitmap belong to the same state, and only the tick lies between the screen pictures.
        beforeTick = shown();
        form_->TimerTimer();
        afterTick = shown();
        computed = control.Picture();
        Trigger("Cancel1");
    });
    ticker.start();
    Trigger("Start1");
    ticker.stop();

    // Fatal, because the loops below read pixels up to this size.
    ASSERT_EQ(afterTick.size(), QSize(kWidth, kHeight));
    const int written = ExpectWholeRowsThenUntouched(computed, Expected());
    ASSERT_GE(written, 1);
    int rowsNewlyShown = 0;
    for (int y = kSearchMargin; y < kSearchMargin + written; ++y) {
        bool rowShown = true;
        bool rowShownBefore = true;
        for (int x = 0; x < kWidth; ++x) {
            // The bitmap's top byte is replaced by 0xFF to match what the screen picture reports.
            const QRgb expected = 0xFF000000u | (computed.ScanLine(y)[x] & 0x00FFFFFFu);
            rowShown = rowShown && afterTick.pixel(x, y) == expected;
            rowShownBefore = rowShownBefore && beforeTick.pixel(x, y) == expected;
        }
        EXPECT_TRUE(rowShown) << "row " << y;
        // Adds 1 only for a row that is complete after the tick and was not before it.
        rowsNewlyShown += rowShown && !rowShownBefore;
    }
    // At least one row must have become visible through the tick itself; otherwise something else
    // had already brought them all to the screen.
    EXPECT_GE(rowsNewlyShown, 1);
}

TEST_F(MainFormTest, SaveDuringARunWritesTheRowsComputedSoFar) {
    LoadPair(pair_);
    const QString saved = Path("partial.bmp");
    // Queued before the run, because the save asks its dialog in the middle of it.
    dialog_->answers.push_back(saved);
    DuringTheRun([&] { Trigger("SaveRightImage1"); });
    Trigger("Start1");

    EXPECT_TRUE(errors_->shown.empty());
    Bitmap partial;
    partial.LoadFromFile(saved.toStdString());
    // The file must hold whole rows only, followed by white ones, just like the result of a
    // stopped run.
    const int written = ExpectWholeRowsThenUntouched(partial, Expected());
    EXPECT_GE(written, 1);
    EXPECT_LT(written, kSearchedRows);
    // The run itself went on to the end.
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(Expected()));
}

// ---- Failures: each shown once, captioned with the title, with the "." rule ----

struct FailureCase {
    const char* name;
    // Must lead to exactly one error box; anything shown on the way there has to be cleared within
    // it.
    std::function<void(MainFormTest&)> act;
    // A function and not a text, because some messages contain the path of the temporary folder,
    // which is known only once the test runs.
    std::function<std::string(MainFormTest&)> expectedMessage;  // before the error box's "."
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.name; }

class FailureTest : public MainFormTest, public ::testing::WithParamInterface<FailureCase> {};

// The format must take two strings, the path and then the system's error text. strerror() supplies
// the latter, so the expectation follows the platform's wording. Text beyond 1023 characters would
// be cut off.
std::string FileError(const char* format, const QString& path, int error) {
    char text[1024];
    std::snprintf(text, sizeof text, format, path.toStdString().c_str(), std::strerror(error));
    return text;
}

TEST_P(FailureTest, IsShownInTheErrorBoxAndTheWindowCarriesOn) {
    GetParam().act(*this);
    // Fatal, because the next lines read the first entry.
    ASSERT_EQ(errors_->shown.size(), 1u);
    EXPECT_EQ(errors_->shown[0].caption, "Stereomend");
    EXPECT_EQ(errors_->shown[0].text.toStdString(), WithFullStop(GetParam().expectedMessage(*this)));

    // The window carries on: a fresh pair runs normally.
    errors_->shown.clear();
    // Loads both pictures anew, so the run does not depend on what the failed action left in the
    // window.
    LoadPair(pair_);
    Trigger("Start1");
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_EQ(PixelsOf(Picture("ResultImage")), PixelsOf(Expected()));
}

// Between them, the first two cases fix the order of the checks at the start of a run: with
// nothing loaded, only the missing left picture is reported.
INSTANTIATE_TEST_SUITE_P(
    MainForm, FailureTest,
    ::testing::Values(
        FailureCase{"StartWithNothingLoaded", [](MainFormTest& t) { t.Trigger("Start1"); },
                    [](MainFormTest&) { return std::string(kNoLeftImage); }},
        FailureCase{"StartWithoutAnaglyph",
                    [](MainFormTest& t) {
                        // The anaglyph is left out, so the check for the left picture passes and
                        // the next one has to fail.
                        t.LoadThrough("LoadLeftImage1",
                                          t.WriteBmp("left.bmp", ToBitmap(MakeSyntheticStereoPair(40, 40, 1).left)));
                        t.Trigger("Start1");
                    },
                    [](MainFormTest&) { return std::string(kNoAnaglyphImage); }},
        // Pictures of two sizes are aligned: two white ones have nothing to find.
        FailureCase{"StartWithPicturesOfDifferentSizes",
                    [](MainFormTest& t) {
                        t.LoadThrough("LoadLeftImage1", t.WriteBmp("left.bmp", Bitmap(48, 40)));
                        t.LoadThrough("LoadAnaglyphImage1", t.WriteBmp("anaglyph.bmp", Bitmap(40, 48)));
                        t.Trigger("Start1");
                    },
                    [](MainFormTest&) { return std::string(kAnaglyphNotFound); }},
        FailureCase{"LoadAPictureTooLargeForARun",
                    [](MainFormTest& t) {
                        // Only the headers of a BMP file of 12000 x 12000 pixels.
                        const auto headers = Bmp32Headers(12000, 12000);
                        // No pixel data follows the headers, so the expected message appears only
                        // if the size is judged before the pixels are read.
                        QFile file(t.Path("huge.bmp"));
                        file.open(QIODevice::WriteOnly);
                        file.write(reinterpret_cast<const char*>(headers.data()), headers.size());
                        file.close();
                        t.LoadThrough("LoadLeftImage1", file.fileName());
                    },
                    [](MainFormTest& t) {
                        // 12000 * 12000 = 144,000,000 pixels, which the message gives as 144.
                        return FilledText(kPictureTooLargeForRun, t.Path("huge.bmp").toStdString().c_str(), 144LL,
                                          134LL);
                    }},
        FailureCase{"SaveBeforeAnyRun", [](MainFormTest& t) { t.Trigger("SaveRightImage1"); },
                    [](MainFormTest&) { return std::string(kNoRightImageToSave); }},
        FailureCase{"SaveStereoPairBeforeAnyRun", [](MainFormTest& t) { t.Trigger("SaveStereoPair1"); },
                    [](MainFormTest&) { return std::string(kNoRightImageToSave); }},
        FailureCase{"LoadADamagedPng",
                    [](MainFormTest& t) {
                        QFile file(t.Path("damaged.png"));
                        file.open(QIODevice::WriteOnly);
                        // Begins with the eight-byte PNG signature, so the file is taken for a PNG
                        // and the failure comes from reading its header, not from an unknown
                        // format.
                        file.write("\x89PNG\r\n\x1A\n and then nothing a PNG reader could use");
                        file.close();
                        t.LoadThrough("LoadLeftImage1", file.fileName());
                    },
                    [](MainFormTest& t) {
                        return "The PNG file \"" + t.Path("damaged.png").toStdString() +
                               "\" cannot be read: its header is damaged or incomplete";
                    }},
        FailureCase{"LoadAMissingFile",
                    [](MainFormTest& t) { t.LoadThrough("LoadAnaglyphImage1", t.Path("missing.bmp")); },
                    [](MainFormTest& t) { return FileError(kCannotOpenFile, t.Path("missing.bmp"), ENOENT); }},
        FailureCase{"SaveIntoAMissingFolder",
                    [](MainFormTest& t) {
                        // A run that fails in the search has still sized the result.
                        t.LoadPair(MakeSyntheticStereoPair(40, 1, 1));
                        // The picture is one row high, less than the two margins of 16, so there
                        // is no row to search and the run fails.
                        t.Trigger("Start1");
                        // Drops the failed run's own message, so that the save's error is the only
                        // one counted.
                        t.errors_->shown.clear();
                        // The folder is never created, so creating the file fails with ENOENT, the
                        // error the expected message is built from.
                        t.dialog_->answers.push_back(t.Path("no-such-folder/right.bmp"));
                        t.Trigger("SaveRightImage1");
                    },
                    [](MainFormTest& t) {
                        return FileError(kCannotCreateFile, t.Path("no-such-folder/right.bmp"), ENOENT);
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend::testing
