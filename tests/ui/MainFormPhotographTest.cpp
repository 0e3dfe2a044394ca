// What the window offers for large photographs: the status line, fitting the
// pictures to their panels, dropped files, and the warning for pictures that
// do not belong together.
#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QDropEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "KindAnaglyphs.h"
#include "MatchWindow.h"
#include "PlacedPicture.h"
#include "Messages.h"
#include "PictureControl.h"
#include "ReconstructionRun.h"
#include "SyntheticScene.h"
#include "UiTestSupport.h"
#include "WideScene.h"

namespace stereomend::testing {
namespace {

::testing::Environment* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(96));

bool SamePixels(const Bitmap& a, const Bitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (!std::equal(a.ScanLine(y), a.ScanLine(y) + a.Width(), b.ScanLine(y)))
            return false;
    return true;
}

// A picture of two flat halves, so that what is painted shows which part of
// it is on screen.
Bitmap TwoHalves(int width, int height, PixelWord leftHalf, PixelWord rightHalf) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap.ScanLine(y)[x] = x < width / 2 ? leftHalf : rightHalf;
    return bitmap;
}

class MainFormPhotographTest : public MainFormFixture {
public:
    static constexpr int kWidth = 48;
    static constexpr int kHeight = 40;
    static constexpr int kSearchedRows = kHeight - 2 * kSearchMargin;

    QString Path(const QString& name) const { return dir_.filePath(name); }

    QString WriteBmp(const QString& name, const Bitmap& bitmap) const {
        bitmap.SaveToFile(Path(name).toStdString());
        return Path(name);
    }
    QString WriteBmp(const QString& name, const OwnedRaster& raster) const { return WriteBmp(name, ToBitmap(raster)); }

    void Trigger(const char* action) { Find<QAction>(action).trigger(); }

    void LoadThrough(const char* action, const QString& path) {
        dialog_->answers.push_back(path);
        Trigger(action);
    }
    void LoadPair(const OwnedRaster& left, const OwnedRaster& anaglyph) {
        LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", left));
        LoadThrough("LoadAnaglyphImage1", WriteBmp("anaglyph.bmp", anaglyph));
    }

    Bitmap& Picture(const char* control) { return Find<PictureControl>(control).Picture(); }
    QString Status(const char* label) { return Find<QLabel>(label).text(); }

    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : errors_->shown)
            texts.push_back(shown.text.toStdString());
        return texts;
    }

    // Drags the files onto `target` at `point` (in its coordinates) and drops
    // them, through the window as the window system does: Qt hands the drag
    // to the widget under the pointer that takes drops.
    bool Drag(QMimeData& mime, QWidget& target, QPoint point = QPoint(5, 5)) {
        const QPoint at = target.mapTo(form_.get(), point);
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->windowHandle(), &enter);
        return enter.isAccepted();
    }
    void Drop(const QStringList& files, QWidget& target, QPoint point = QPoint(5, 5)) {
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << (file.contains("://") ? QUrl(file) : QUrl::fromLocalFile(file));
        QMimeData mime;
        mime.setUrls(urls);
        ASSERT_TRUE(Drag(mime, target, point));
        const QPointF at(target.mapTo(form_.get(), point));
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form_->windowHandle(), &drop);
    }

    // Runs `command` from the first event dispatch between two searched rows.
    void DuringTheRun(std::function<void()> command) { QTimer::singleShot(0, form_.get(), std::move(command)); }

    QTemporaryDir dir_;
    SyntheticStereoPair pair_ = MakeSyntheticStereoPair(kWidth, kHeight, 5);
};

// ---- The status line ----

TEST_F(MainFormPhotographTest, StatusLineGivesTheLoadedPicturesSizes) {
    EXPECT_EQ(Status("PictureSizesStatus"), "Left none, anaglyph none");
    LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", pair_.left));
    EXPECT_EQ(Status("PictureSizesStatus"), "Left 48 \u00D7 40, anaglyph none");
    EXPECT_EQ(Status("StatusMessage"), "Left image loaded from left.bmp");
    LoadThrough("LoadAnaglyphImage1", WriteBmp("other.bmp", Bitmap(64, 50)));
    EXPECT_EQ(Status("PictureSizesStatus"), "Left 48 \u00D7 40, anaglyph 64 \u00D7 50");
    EXPECT_EQ(Status("StatusMessage"), "Anaglyph image loaded from other.bmp");
}

TEST_F(MainFormPhotographTest, StatusLineSaysWhenAFileEndedEarly) {
    // Three rows' worth of bytes cut off the end of a 32-bit file.
    const QString path = WriteBmp("cut.bmp", pair_.left);
    QFile file(path);
    ASSERT_TRUE(file.resize(file.size() - 3 * 4 * kWidth));
    LoadThrough("LoadLeftImage1", path);
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_EQ(Status("StatusMessage").toStdString(),
              "Left image loaded from cut.bmp; cut.bmp ended early: 3 of its 40 rows are missing and were read as "
              "zeros");
}

TEST_F(MainFormPhotographTest, StatusLineGivesThePixelUnderThePointer) {
    Bitmap picture(300, 200);
    picture.ScanLine(7)[5] = 0x00C86432;
    picture.ScanLine(150)[200] = 0x00010203;
    LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", picture));
    auto& control = Find<PictureControl>("MonoImage");

    QTest::mouseMove(&control, QPoint(5, 7));
    EXPECT_EQ(Status("PointerStatus").toStdString(), "Pixel (5, 7): red 200, green 100, blue 50");
    // Fitted into 319 x 156 the picture is 234 x 156, and the pointer's place
    // is scaled back to the picture's pixels.
    Trigger("FitPicturesToPanels1");
    ASSERT_EQ(control.size(), QSize(234, 156));
    QTest::mouseMove(&control, QPoint(156, 117));
    EXPECT_EQ(Status("PointerStatus").toStdString(), "Pixel (200, 150): red 1, green 2, blue 3");

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&control, &leave);
    EXPECT_EQ(Status("PointerStatus").toStdString(), "");
}

TEST_F(MainFormPhotographTest, StatusLineFollowsTheRunAndSaysHowItEnded) {
    LoadPair(pair_.left, pair_.anaglyph);
    QString during;
    DuringTheRun([&] { during = Status("StatusMessage"); });
    Trigger("Start1");
    // The time left waits for a second of search (RunProgress's tests).
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Row [1-8] of 8 \\(\\d+ %\\), \\d+\\.\\d s elapsed(, about "
                                                  "\\d+\\.\\d s left)?$"))
                    .match(during)
                    .hasMatch())
        << during.toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done in \\d+\\.\\d s$")).match(Status("StatusMessage")).hasMatch())
        << Status("StatusMessage").toStdString();
}

// Shifts beyond the standard reach put many pixels at its edge: the status
// line names the menu item that looks further, and says nothing of it once
// the wide search is chosen.
TEST_F(MainFormPhotographTest, StatusLineSuggestsTheWideSearchWhereShiftsGoBeyondTheStandardReach) {
    const SyntheticStereoPair wide = MakeWideStereoPair(192);
    LoadPair(wide.left, wide.anaglyph);
    Trigger("Start1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Process \u203A Wide Search may do better: \\d+ % of the pixels matched "
                                                  "at the edge of the standard search's reach\\. Done in \\d+\\.\\d s$"))
                    .match(Status("StatusMessage"))
                    .hasMatch())
        << Status("StatusMessage").toStdString();
    Trigger("WideSearch1");
    Trigger("Start1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done in \\d+\\.\\d s$")).match(Status("StatusMessage")).hasMatch())
        << Status("StatusMessage").toStdString();
    // Pictures within reach get no hint.
    Trigger("WideSearch1");
    LoadPair(pair_.left, pair_.anaglyph);
    Trigger("Start1");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done in \\d+\\.\\d s$")).match(Status("StatusMessage")).hasMatch())
        << Status("StatusMessage").toStdString();
}

TEST_F(MainFormPhotographTest, StatusLineSaysHowFarACancelledRunCame) {
    LoadPair(pair_.left, pair_.anaglyph);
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

    // The rows written are the rows the status line counts.
    int written = 0;
    const PixelWord* firstUnwritten = nullptr;
    for (int y = kSearchMargin; y < kHeight - kSearchMargin; ++y) {
        if (Picture("ResultImage").ScanLine(y)[kSearchMargin] == Bitmap::kNewAreaColour) {
            firstUnwritten = Picture("ResultImage").ScanLine(y);
            break;
        }
        ++written;
    }
    ASSERT_NE(firstUnwritten, nullptr);
    EXPECT_EQ(Status("StatusMessage").toStdString(),
              "Cancelled after " + std::to_string(written * 100 / kSearchedRows) + " % (row " +
                  std::to_string(written) + " of 8)");
}

// ---- Fit to panel and actual size ----

// Where the picture's two colours are painted in the viewport of a scroll box.
struct Painted {
    QRect area;  // the smallest rectangle holding both colours
    bool leftHalf = false;
    bool rightHalf = false;
};

Painted PaintedIn(QScrollArea& box, QRgb leftHalf, QRgb rightHalf) {
    const QImage shot = box.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    Painted painted;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y) & 0xFFFFFF;
            if (pixel == leftHalf || pixel == rightHalf) {
                painted.area |= QRect(x, y, 1, 1);
                painted.leftHalf |= pixel == leftHalf;
                painted.rightHalf |= pixel == rightHalf;
            }
        }
    return painted;
}

TEST_F(MainFormPhotographTest, FittedAPictureIsScaledDownWholeIntoItsPanelAndActualSizeShowsItOneToOne) {
    constexpr PixelWord kRed = 0xC02020, kBlue = 0x2020C0;
    LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", TwoHalves(640, 320, kRed, kBlue)));
    auto& control = Find<PictureControl>("MonoImage");
    auto& box = Find<QScrollArea>("LeftImageScrollBox");
    const QSize room = box.maximumViewportSize();  // 319 x 156 at the start

    // At actual size only a corner shows, with scroll bars.
    Painted painted = PaintedIn(box, kRed, kBlue);
    EXPECT_EQ(control.size(), QSize(640, 320));
    QTRY_VERIFY(box.horizontalScrollBar()->isVisible());
    painted = PaintedIn(box, kRed, kBlue);
    EXPECT_EQ(painted.area, QRect(QPoint(0, 0), box.viewport()->size()));
    EXPECT_FALSE(painted.rightHalf);

    // Fitted: the whole picture, proportions kept, height-bound here.
    Trigger("FitPicturesToPanels1");
    EXPECT_TRUE(Find<QAction>("FitPicturesToPanels1").isChecked());
    const QSize fitted(room.height() * 2, room.height());
    EXPECT_EQ(control.size(), fitted);
    QTRY_VERIFY(!box.horizontalScrollBar()->isVisible());
    painted = PaintedIn(box, kRed, kBlue);
    EXPECT_EQ(painted.area, QRect(QPoint(0, 0), fitted));
    EXPECT_TRUE(painted.leftHalf && painted.rightHalf);

    // The panel grows with the window and the picture with it, up to its own size.
    form_->resize(1400, 1000);
    QTRY_COMPARE(control.size(), QSize(640, 320));
    EXPECT_EQ(PaintedIn(box, kRed, kBlue).area, QRect(0, 0, 640, 320));

    // Ctrl+1 goes back to 1:1 and clears the check mark.
    form_->resize(667, 449);
    Trigger("ActualSize1");
    EXPECT_FALSE(Find<QAction>("FitPicturesToPanels1").isChecked());
    EXPECT_EQ(control.size(), QSize(640, 320));
    EXPECT_FALSE(PaintedIn(box, kRed, kBlue).rightHalf);
}

TEST_F(MainFormPhotographTest, FittedTheResultIsSizedToItsPanelByTheRun) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(1200, 40, 5);
    Trigger("FitPicturesToPanels1");
    LoadPair(pair.left, pair.anaglyph);
    Trigger("Start1");
    ASSERT_TRUE(errors_->shown.empty());
    const QSize room = Find<QScrollArea>("ResultImageScrollBox").maximumViewportSize();
    EXPECT_EQ(Find<QWidget>("ResultImage").size(), QSize(room.width(), (40 * room.width() + 600) / 1200));
    EXPECT_EQ(Find<QWidget>("MonoImage").size(), Find<QWidget>("AnaglyphImage").size());
    EXPECT_LT(Find<QWidget>("MonoImage").width(), 1200);
}

TEST(FittedSize, ScalesDownByOneFactorAndNeverUp) {
    EXPECT_EQ(FittedSize(QSize(640, 320), QSize(319, 156)), QSize(312, 156));
    EXPECT_EQ(FittedSize(QSize(4000, 3000), QSize(650, 156)), QSize(208, 156));
    EXPECT_EQ(FittedSize(QSize(100, 50), QSize(650, 156)), QSize(100, 50));
    // A thin picture keeps a pixel; a box with no room gives none.
    EXPECT_EQ(FittedSize(QSize(10000, 3), QSize(100, 100)), QSize(100, 1));
    EXPECT_EQ(FittedSize(QSize(100, 50), QSize(0, 0)), QSize(0, 0));
}

// A fitted picture is scaled smoothly: columns one pixel wide, black and
// white in turn, show grey at half size, where dropping every other column
// would show one of the two.
TEST(FittedPicture, OfOnePixelBlackAndWhiteColumnsShowsGreyAtHalfSize) {
    PictureControl control;
    control.Picture().Recreate(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            control.Picture().ScanLine(y)[x] = x % 2 == 0 ? 0x000000 : 0xFFFFFF;
    control.SetFitBox(QSize(20, 10));
    ASSERT_EQ(control.size(), QSize(20, 10));
    const QImage shot = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            for (const int channel : {qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y)), qBlue(shot.pixel(x, y))})
                ASSERT_TRUE(channel > 96 && channel < 160) << x << ", " << y << ": " << channel;
}

// A picture shown larger paints each of its pixels as a square, and only the
// part in view: a 2 x 2 checkerboard at 800 % is four squares of 8 x 8.
TEST(ZoomedPicture, PaintsEachPixelAsASquare) {
    PictureControl control;
    control.Picture().Recreate(2, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            control.Picture().ScanLine(y)[x] = (x + y) % 2 == 0 ? 0x000000 : 0xFFFFFF;
    control.SetZoom(8.0);
    ASSERT_EQ(control.size(), QSize(16, 16));
    const QImage shot = control.grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            ASSERT_EQ(shot.pixel(x, y) & 0xFFFFFFu, (x / 8 + y / 8) % 2 == 0 ? 0u : 0xFFFFFFu) << x << ", " << y;
}

// While only the size changes, the scaled copy is stretched; once the size
// has stayed, the picture is scaled smoothly again at the new size, exactly
// as a first paint at that size would show it. A changed picture is scaled
// at once.
TEST(FittedPicture, AfterAResizeSettlesItIsScaledAgainAtTheNewSize) {
    PictureControl control;
    control.Picture().Recreate(400, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            control.Picture().ScanLine(y)[x] = (x * 7 + y * 13) % 256 * 0x010101u;
    const auto shot = [&] { return control.grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const auto smoothlyScaled = [&](QSize size) {
        PictureControl fresh;
        fresh.Picture() = control.Picture();
        fresh.SetFitBox(size);
        return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    control.SetFitBox(QSize(100, 50));
    EXPECT_EQ(shot(), smoothlyScaled(QSize(100, 50)));
    control.SetFitBox(QSize(130, 65));
    ASSERT_EQ(control.size(), QSize(130, 65));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shot() == smoothlyScaled(QSize(130, 65)); }, 5000));

    std::fill_n(control.Picture().ScanLine(0), 400, 0xFF0000u);
    control.RepaintNow();
    EXPECT_EQ(shot(), smoothlyScaled(QSize(130, 65)));
}

// Ctrl++ and Ctrl+- zoom all three panels together, by steps, from the
// fitted scale up to 800 %; Ctrl+- stops at the fitted scale, checking Fit.
TEST_F(MainFormPhotographTest, ZoomKeysZoomAllPanelsTogetherBetweenFittedAndEightHundredPerCent) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(400, 300, 5);
    LoadPair(pair.left, pair.anaglyph);
    Trigger("Start1");
    ASSERT_TRUE(errors_->shown.empty());
    const auto sizes = [&] {
        return std::vector<QSize>{Find<QWidget>("ResultImage").size(), Find<QWidget>("MonoImage").size(),
                                  Find<QWidget>("AnaglyphImage").size()};
    };
    const auto allAt = [](QSize size) { return std::vector<QSize>(3, size); };
    QApplication::setActiveWindow(form_.get());
    const auto press = [&](Qt::Key key) { QTest::keyClick(form_.get(), key, Qt::ControlModifier); };

    press(Qt::Key_Plus);
    EXPECT_EQ(sizes(), allAt(QSize(600, 450)));
    press(Qt::Key_Equal);
    EXPECT_EQ(sizes(), allAt(QSize(800, 600)));
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Plus);
    EXPECT_EQ(sizes(), allAt(QSize(3200, 2400)));
    EXPECT_FALSE(Find<QAction>("FitPicturesToPanels1").isChecked());

    press(Qt::Key_1);
    EXPECT_EQ(sizes(), allAt(QSize(400, 300)));
    press(Qt::Key_Minus);
    EXPECT_EQ(sizes(), allAt(QSize(267, 200)));
    for (int i = 0; i < 8; ++i)
        press(Qt::Key_Minus);
    EXPECT_TRUE(Find<QAction>("FitPicturesToPanels1").isChecked());
    // Fitted, each panel holds its whole picture.
    for (const char* box : {"ResultImageScrollBox", "LeftImageScrollBox", "AnaglyphImageScrollBox"}) {
        const QScrollArea& area = Find<QScrollArea>(box);
        EXPECT_EQ(area.widget()->size(), FittedSize(QSize(400, 300), area.maximumViewportSize())) << box;
    }
    // In from fitted: the step above the smallest panel's scale, for all.
    press(Qt::Key_Plus);
    EXPECT_FALSE(Find<QAction>("FitPicturesToPanels1").isChecked());
    const std::vector<QSize> zoomed = sizes();
    EXPECT_EQ(zoomed, allAt(zoomed[0]));
    EXPECT_GT(zoomed[1].width(), Find<QWidget>("LeftImageScrollBox").width() / 2);
}

// Scrolling one panel scrolls the others to the same place, and Ctrl with
// the wheel zooms all of them, keeping the place under the pointer.
TEST_F(MainFormPhotographTest, PanelsScrollTogetherAndCtrlWheelZoomsAboutThePointer) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(400, 300, 5);
    LoadPair(pair.left, pair.anaglyph);
    Trigger("Start1");
    Trigger("ZoomIn1");
    Trigger("ZoomIn1");
    auto& result = Find<QScrollArea>("ResultImageScrollBox");
    auto& left = Find<QScrollArea>("LeftImageScrollBox");
    auto& anaglyph = Find<QScrollArea>("AnaglyphImageScrollBox");
    // The picture's point at the centre of a panel, in picture pixels.
    const auto centre = [](const QScrollArea& box) {
        const QPointF at = box.widget()->mapFrom(box.viewport(), box.viewport()->rect().center());
        return at * (400.0 / box.widget()->width());
    };
    left.horizontalScrollBar()->setValue(300);
    left.verticalScrollBar()->setValue(200);
    for (const QScrollArea* other : {&result, &anaglyph}) {
        EXPECT_NEAR(centre(*other).x(), centre(left).x(), 1.0);
        EXPECT_NEAR(centre(*other).y(), centre(left).y(), 1.0);
    }

    const QPoint pointer(40, 30);
    const QPointF under = (left.widget()->mapFrom(left.viewport(), pointer)) * (400.0 / left.widget()->width());
    QWheelEvent wheel(pointer, left.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left.viewport(), &wheel);
    EXPECT_EQ(left.widget()->width(), 1200);
    EXPECT_EQ(result.widget()->width(), 1200);
    const QPointF after = (left.widget()->mapFrom(left.viewport(), pointer)) * (400.0 / left.widget()->width());
    EXPECT_NEAR(after.x(), under.x(), 1.0);
    EXPECT_NEAR(after.y(), under.y(), 1.0);
    // Without Ctrl the wheel scrolls, as ever.
    const int before = left.verticalScrollBar()->value();
    QWheelEvent scroll(pointer, left.viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(left.viewport(), &scroll);
    EXPECT_GT(left.verticalScrollBar()->value(), before);
    EXPECT_EQ(left.widget()->width(), 1200);
}

// ---- Dropped files ----

TEST_F(MainFormPhotographTest, AFileDroppedOnAPanelLoadsAsThatPanelsPicture) {
    Drop({WriteBmp("a.bmp", pair_.left)}, Find<QWidget>("LeftImageScrollBox"));
    Drop({WriteBmp("b.bmp", pair_.anaglyph)}, Find<QWidget>("Label2"));
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_TRUE(SamePixels(Picture("MonoImage"), ToBitmap(pair_.left)));
    EXPECT_TRUE(SamePixels(Picture("AnaglyphImage"), ToBitmap(pair_.anaglyph)));
    EXPECT_EQ(Find<QWidget>("AnaglyphImage").size(), QSize(kWidth, kHeight));
    EXPECT_EQ(Status("StatusMessage"), "Anaglyph image loaded from b.bmp");
}

TEST_F(MainFormPhotographTest, TwoFilesDroppedTogetherAreToldApartInEitherOrder) {
    // The sample-like pair, whose colours are unrelated noise, and a
    // photograph-like one, at equal sizes. Then each with its anaglyph at
    // half size, as found on a web page, where the sizes decide (the
    // half-size anaglyph of unrelated colours looks less like one than the
    // left picture does); and a half-size photograph with a full-size
    // anaglyph, where the pictures themselves still say which is which.
    const std::string byLikeness = "(its red departs more from its green and blue)";
    const std::string bySize = "(the smaller picture)";
    struct Case {
        SceneColours colours;
        double anaglyphShare;  // of the pair's size
        double leftShare;
        std::string reason;
    };
    for (const Case& c : {Case{SceneColours::Independent, 1, 1, byLikeness},
                          Case{SceneColours::Photographic, 1, 1, byLikeness},
                          Case{SceneColours::Independent, 0.5, 1, bySize},
                          Case{SceneColours::Photographic, 0.5, 1, bySize},
                          Case{SceneColours::Photographic, 1, 0.5, byLikeness}}) {
        SCOPED_TRACE(::testing::Message() << "anaglyph at " << c.anaglyphShare << ", left at " << c.leftShare);
        const SyntheticStereoPair pair = MakeSyntheticStereoPair(160, 120, 3, c.colours);
        const auto atShare = [](const OwnedRaster& picture, double share) {
            AnaglyphPlacement placement;
            placement.scale = 1 / share;
            return testing::PlacedPicture(picture, placement, static_cast<int>(picture.Width() * share),
                                          static_cast<int>(picture.Height() * share));
        };
        const Bitmap leftPicture = ToBitmap(atShare(pair.left, c.leftShare));
        const Bitmap anaglyphPicture = ToBitmap(atShare(pair.anaglyph, c.anaglyphShare));
        const QString left = WriteBmp("left.bmp", leftPicture);
        const QString anaglyph = WriteBmp("anaglyph.bmp", anaglyphPicture);
        for (const QStringList& files : {QStringList{left, anaglyph}, QStringList{anaglyph, left}}) {
            Picture("MonoImage") = Bitmap();
            Picture("AnaglyphImage") = Bitmap();
            Drop(files, Find<QWidget>("ResultImageScrollBox"));
            EXPECT_TRUE(errors_->shown.empty());
            EXPECT_TRUE(SamePixels(Picture("MonoImage"), leftPicture));
            EXPECT_TRUE(SamePixels(Picture("AnaglyphImage"), anaglyphPicture));
            EXPECT_EQ(Status("StatusMessage").toStdString(),
                      "Left image: left.bmp; anaglyph image: anaglyph.bmp " + c.reason);
        }
    }
}

// ---- Pictures named on the command line ----

TEST_F(MainFormPhotographTest, PicturesGivenAtTheStartOpenAsLeftImageOrAsAPairToldApart) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(160, 120, 3, SceneColours::Photographic);
    const QString left = WriteBmp("left.bmp", pair.left);
    const QString anaglyph = WriteBmp("anaglyph.bmp", pair.anaglyph);
    struct Case {
        QStringList names;
        bool leftLoaded;
        bool anaglyphLoaded;
    };
    for (const Case& c : {Case{{left}, true, false}, Case{{anaglyph}, false, false},
                          Case{{left, anaglyph}, true, true}, Case{{anaglyph, left}, true, true}}) {
        SCOPED_TRACE(c.names.join(' ').toStdString());
        StartWindowAgain();
        form_->OpenFiles(c.names);
        EXPECT_TRUE(errors_->shown.empty());
        // One picture is the left image, whatever it looks like.
        EXPECT_TRUE(SamePixels(Picture("MonoImage"), ToBitmap(c.leftLoaded ? pair.left : pair.anaglyph)));
        EXPECT_EQ(Picture("AnaglyphImage").IsEmpty(), !c.anaglyphLoaded);
        if (c.anaglyphLoaded) {
            EXPECT_TRUE(SamePixels(Picture("AnaglyphImage"), ToBitmap(pair.anaglyph)));
        }
    }

    // A picture that fails, or too many, change nothing and say why.
    StartWindowAgain();
    form_->OpenFiles({left, Path("missing.bmp")});
    form_->OpenFiles({left, anaglyph, left});
    ASSERT_EQ(errors_->shown.size(), 2u);
    EXPECT_TRUE(errors_->shown[0].text.contains("missing.bmp"));
    EXPECT_EQ(errors_->shown[1].text.toStdString(), std::string(kOpenOneOrTwoFiles) + ".");
    EXPECT_TRUE(Picture("MonoImage").IsEmpty());
    EXPECT_TRUE(Picture("AnaglyphImage").IsEmpty());
    // Nothing given opens nothing.
    form_->OpenFiles({});
    EXPECT_EQ(errors_->shown.size(), 2u);
}

struct RefusedDrop {
    const char* name;
    std::function<QStringList(MainFormPhotographTest&)> files;
    const char* where;  // the control dropped on
    std::function<std::string(MainFormPhotographTest&)> message;  // before the error box's "."
};

void PrintTo(const RefusedDrop& drop, std::ostream* out) { *out << drop.name; }

class RefusedDropTest : public MainFormPhotographTest, public ::testing::WithParamInterface<RefusedDrop> {};

TEST_P(RefusedDropTest, GivesTheUsualErrorBoxAndChangesNothing) {
    LoadPair(pair_.left, pair_.anaglyph);
    const QString before = Status("StatusMessage");
    Drop(GetParam().files(*this), Find<QWidget>(GetParam().where));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{GetParam().message(*this) + "."});
    EXPECT_TRUE(SamePixels(Picture("MonoImage"), ToBitmap(pair_.left)));
    EXPECT_TRUE(SamePixels(Picture("AnaglyphImage"), ToBitmap(pair_.anaglyph)));
    EXPECT_EQ(Status("StatusMessage"), before);
}

QString NotAPicture(MainFormPhotographTest& t) {
    QFile file(t.Path("notes.bmp"));
    file.open(QIODevice::WriteOnly);
    file.write("This is text, not a picture.");
    return file.fileName();
}

INSTANTIATE_TEST_SUITE_P(
    MainForm, RefusedDropTest,
    ::testing::Values(
        RefusedDrop{"AFolder", [](MainFormPhotographTest& t) { return QStringList{t.dir_.path()}; },
                    "LeftImageScrollBox",
                    [](MainFormPhotographTest& t) {
                        return "Cannot open file \"" + t.dir_.path().toStdString() + "\". Is a directory";
                    }},
        RefusedDrop{"NotAPicture", [](MainFormPhotographTest& t) { return QStringList{NotAPicture(t)}; },
                    "AnaglyphImageScrollBox", [](MainFormPhotographTest&) { return std::string(kBitmapNotValid); }},
        // Neither picture is replaced when one of the two fails.
        RefusedDrop{"TwoFilesOneNotAPicture",
                    [](MainFormPhotographTest& t) {
                        return QStringList{t.WriteBmp("c.bmp", Bitmap(48, 40)), NotAPicture(t)};
                    },
                    "RightImagePanel", [](MainFormPhotographTest&) { return std::string(kBitmapNotValid); }},
        RefusedDrop{"ThreeFiles",
                    [](MainFormPhotographTest& t) {
                        const QString file = t.WriteBmp("c.bmp", Bitmap(48, 40));
                        return QStringList{file, file, file};
                    },
                    "LeftImageScrollBox", [](MainFormPhotographTest&) { return std::string(kDropOneOrTwoFiles); }},
        RefusedDrop{"OneFileOnTheResult",
                    [](MainFormPhotographTest& t) { return QStringList{t.WriteBmp("c.bmp", Bitmap(48, 40))}; },
                    "ResultImageScrollBox", [](MainFormPhotographTest&) { return std::string(kDropOneOrTwoFiles); }},
        RefusedDrop{"AWebAddress",
                    [](MainFormPhotographTest&) { return QStringList{"https://example.com/left.bmp"}; },
                    "LeftImageScrollBox", [](MainFormPhotographTest&) { return std::string(kDropOnlyLocalFiles); }}),
    [](const ::testing::TestParamInfo<RefusedDrop>& info) { return std::string(info.param.name); });

TEST_F(MainFormPhotographTest, DropsDuringARunAreRefusedLikeTheLoadCommands) {
    LoadPair(pair_.left, pair_.anaglyph);
    DuringTheRun([&] { Drop({WriteBmp("c.bmp", Bitmap(48, 40))}, Find<QWidget>("LeftImageScrollBox")); });
    Trigger("Start1");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{std::string(kWaitForRunToFinish) + "."});
    EXPECT_TRUE(SamePixels(Picture("MonoImage"), ToBitmap(pair_.left)));
}

TEST_F(MainFormPhotographTest, TheWindowTakesDragsOfFilesOnly) {
    QMimeData text;
    text.setText("left.bmp");
    EXPECT_FALSE(Drag(text, Find<QWidget>("LeftImageScrollBox")));
    QDragLeaveEvent leave;
    QApplication::sendEvent(form_->windowHandle(), &leave);
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(Path("a.bmp"))});
    EXPECT_TRUE(Drag(files, Find<QWidget>("LeftImageScrollBox")));
}

// ---- Pictures that do not belong together ----

TEST_F(MainFormPhotographTest, APairFromTwoScenesIsWarnedAboutAndCancellingChangesNothing) {
    LoadPair(MakeSyntheticStereoPair(kWidth, kHeight, 105).left, pair_.anaglyph);
    Trigger("Start1");  // no answer queued: the user cancels
    ASSERT_EQ(warnings_->shown.size(), 1u);
    EXPECT_EQ(warnings_->shown[0].caption, "Stereomend");
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^The anaglyph's red does not match the left image's red "
                                                  "\\(\\d+\\.\\d dB\\)\\. .* the result will be poor\\.$"))
                    .match(warnings_->shown[0].text)
                    .hasMatch())
        << warnings_->shown[0].text.toStdString();
    EXPECT_TRUE(Picture("ResultImage").IsEmpty());
    EXPECT_TRUE(Picture("TempImage").IsEmpty());
    EXPECT_EQ(Status("StatusMessage"), kRunNotStarted);
    EXPECT_TRUE(errors_->shown.empty());

    // Going on computes as usual.
    warnings_->answers.push_back(true);
    Trigger("Start1");
    EXPECT_EQ(warnings_->shown.size(), 2u);
    EXPECT_EQ(Picture("ResultImage").Width(), kWidth);
    EXPECT_TRUE(Status("StatusMessage").startsWith("Done in "));
}

TEST_F(MainFormPhotographTest, ASwappedPairIsWarnedAboutAsSwapped) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(160, 120, 2, SceneColours::Photographic);
    LoadPair(pair.anaglyph, pair.left);
    Trigger("Start1");
    ASSERT_EQ(warnings_->shown.size(), 1u);
    EXPECT_EQ(warnings_->shown[0].text.toStdString(), std::string(kPairSwapped) + ".");
}

TEST_F(MainFormPhotographTest, AMatchingPairWithAJpegAnaglyphRunsWithoutWarning) {
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(160, 120, 4);
    // The anaglyph as a JPEG file gives it back, subsampled colours and all.
    const QString jpeg = Path("anaglyph.jpg");
    ASSERT_TRUE(QImage(WriteBmp("anaglyph.bmp", pair.anaglyph)).save(jpeg, "JPEG", 75));
    const QImage decoded = QImage(jpeg).convertToFormat(QImage::Format_RGB32);
    Bitmap anaglyph(decoded.width(), decoded.height());
    for (int y = 0; y < decoded.height(); ++y)
        for (int x = 0; x < decoded.width(); ++x)
            anaglyph.ScanLine(y)[x] = decoded.pixel(x, y) & 0xFFFFFF;
    ASSERT_FALSE(SamePixels(anaglyph, ToBitmap(pair.anaglyph)));

    LoadThrough("LoadLeftImage1", WriteBmp("left.bmp", pair.left));
    LoadThrough("LoadAnaglyphImage1", WriteBmp("from-jpeg.bmp", anaglyph));
    Trigger("Start1");
    EXPECT_TRUE(warnings_->shown.empty());
    EXPECT_TRUE(errors_->shown.empty());
    EXPECT_TRUE(Status("StatusMessage").startsWith("Done in "));
}

// ---- Kinds of anaglyph ----

// The right picture the run gives for a pair read as `kind`.
Bitmap KindResult(const OwnedRaster& leftPicture, const OwnedRaster& anaglyphPicture, AnaglyphKind kind) {
    Bitmap left = ToBitmap(leftPicture);
    Bitmap anaglyph = ToBitmap(anaglyphPicture);
    Bitmap upsampled;
    Bitmap result;
    RunReconstruction({left, anaglyph, upsampled, result}, SearchKind::Standard, nullptr, nullptr,
                      [](int) { return false; }, nullptr,
                      {MatricesOfKind(kind), nullptr, Alignment::WhenSizesDiffer, nullptr});
    return result;
}

class MainFormKindsTest : public MainFormPhotographTest {
protected:
    SyntheticStereoPair photograph_ = MakeSyntheticStereoPair(160, 120, 5, SceneColours::Photographic);
    OwnedRaster dubois_ = MakeAnaglyph(photograph_.left, photograph_.right, MatricesOfKind(AnaglyphKind::Dubois));
};

TEST_F(MainFormKindsTest, TheAnaglyphSubmenuOffersTheKindsAsOneChoiceColourFirst) {
    const QList<QAction*> items = Find<QMenu>("Anaglyph1").actions();
    const std::vector<std::pair<QString, QString>> expected = {
        {"AnaglyphColour1", "Colour"}, {"AnaglyphHalfColour1", "Half-colour"}, {"AnaglyphOptimized1", "Optimized"},
        {"AnaglyphGrey1", "Grey"},     {"AnaglyphTrue1", "True"},             {"AnaglyphDubois1", "Dubois"},
        {"AnaglyphAutomatic1", "Automatic"}};
    ASSERT_EQ(static_cast<std::size_t>(items.size()), expected.size());
    const QActionGroup& group = Find<QActionGroup>("AnaglyphKindGroup");
    EXPECT_TRUE(group.isExclusive());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i]->objectName(), expected[i].first);
        EXPECT_EQ(QString(items[i]->text()).remove('&'), expected[i].second);
        EXPECT_TRUE(items[i]->isCheckable());
        EXPECT_EQ(items[i]->actionGroup(), &group);
        EXPECT_EQ(items[i]->isChecked(), i == 0) << expected[i].first.toStdString();
    }
    EXPECT_EQ(QString(Find<QMenu>("Anaglyph1").title()).remove('&'), "Anaglyph");
}

TEST_F(MainFormKindsTest, ADuboisAnaglyphReadAsColourIsWarnedAboutWithAButtonToUseDubois) {
    LoadPair(photograph_.left, dubois_);
    warnings_->choices.push_back(WarningBox::Answer::Other);
    Trigger("Start1");
    ASSERT_EQ(warnings_->shown.size(), 1u);
    EXPECT_EQ(warnings_->shown[0].otherButton, "Use Dubois");
    EXPECT_NE(warnings_->shown[0].text.indexOf("It fits another kind of anaglyph: Dubois ("), -1)
        << warnings_->shown[0].text.toStdString();
    EXPECT_TRUE(SamePixels(Picture("ResultImage"), KindResult(photograph_.left, dubois_, AnaglyphKind::Dubois)));
    EXPECT_TRUE(Status("StatusMessage").startsWith("Done in "));
    // The button reads this run as Dubois; the menu's choice stays.
    EXPECT_TRUE(Find<QAction>("AnaglyphColour1").isChecked());
}

TEST_F(MainFormKindsTest, AutomaticSaysWhichKindItFoundInTheStatusLine) {
    LoadPair(photograph_.left, dubois_);
    Trigger("AnaglyphAutomatic1");
    Trigger("Start1");
    EXPECT_TRUE(warnings_->shown.empty());
    EXPECT_TRUE(SamePixels(Picture("ResultImage"), KindResult(photograph_.left, dubois_, AnaglyphKind::Dubois)));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Dubois anaglyph \\(detected\\)\\. Done in \\d+\\.\\d s$"))
                    .match(Status("StatusMessage"))
                    .hasMatch())
        << Status("StatusMessage").toStdString();
}

TEST_F(MainFormKindsTest, AKindChosenDuringARunAppliesToTheNextRun) {
    LoadPair(photograph_.left, dubois_);
    Trigger("AnaglyphGrey1");
    warnings_->answers.push_back(true);  // a Dubois anaglyph read as grey is warned about
    DuringTheRun([&] { Trigger("AnaglyphDubois1"); });
    Trigger("Start1");
    EXPECT_TRUE(SamePixels(Picture("ResultImage"), KindResult(photograph_.left, dubois_, AnaglyphKind::Grey)));
    const std::size_t warningsBefore = warnings_->shown.size();
    Trigger("Start1");
    EXPECT_TRUE(SamePixels(Picture("ResultImage"), KindResult(photograph_.left, dubois_, AnaglyphKind::Dubois)));
    EXPECT_EQ(warnings_->shown.size(), warningsBefore);
}

}  // namespace
}  // namespace stereomend::testing

namespace stereomend::testing {
namespace {

// ---- An anaglyph of another size or crop ----

struct AlignCase {
    const char* name;
    bool halfSize;     // the anaglyph at half size, cropped by 16 and 12 left pixels; else the pair's own
    bool alignAsked;   // Process > Align Pictures checked
    const char* lead;  // what the status line begins with; "" for no alignment
};

void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }

class MainFormAlignTest : public MainFormPhotographTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(MainFormAlignTest, AlignsWhenTheSizesDifferOrWhenAskedAndSaysWhereTheAnaglyphLies) {
    const AlignCase& c = GetParam();
    const SyntheticStereoPair pair = MakeSyntheticStereoPair(320, 240, 6, SceneColours::Photographic);
    AnaglyphPlacement placement;
    placement.scale = 2;
    placement.shiftX = 16;
    placement.shiftY = 12;
    LoadPair(pair.left, c.halfSize ? PlacedPicture(pair.anaglyph, placement, 152, 114) : pair.anaglyph);
    Find<QAction>("AlignPictures1").setChecked(c.alignAsked);
    Trigger("Start1");
    ASSERT_TRUE(errors_->shown.empty()) << ErrorTexts()[0];
    const QString status = Status("StatusMessage");
    const QRegularExpression done(QString::fromUtf8(c.lead) + QStringLiteral("Done in \\d+\\.\\d s$"));
    EXPECT_TRUE(done.match(status).hasMatch()) << status.toStdString();
    const int width = c.halfSize ? 152 : 320, height = c.halfSize ? 114 : 240;
    EXPECT_EQ(Picture("ResultImage").Width(), width);
    EXPECT_EQ(Picture("ResultImage").Height(), height);
    // The left picture is seen on the anaglyph's grid.
    EXPECT_EQ(Picture("MonoImage").Width(), width);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainFormAlignTest,
    ::testing::Values(
        AlignCase{"HalfSize", true, false,
                  "^anaglyph found in the left picture at 50\\.0 %, shifted 16\\.0, 12\\.0 px, turned 0\\.0\u00b0\\. "},
        AlignCase{"EqualSizeAsked", false, true,
                  "^anaglyph found in the left picture at 100\\.0 %, shifted 0\\.0, 0\\.0 px, turned 0\\.0\u00b0\\. "},
        AlignCase{"EqualSizeNotAsked", false, false, "^"}),
    [](const ::testing::TestParamInfo<AlignCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stereomend::testing
