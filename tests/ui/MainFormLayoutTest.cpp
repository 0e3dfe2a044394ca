// Built once per screen density (STEREOMEND_TEST_DPI); each program runs with
// Qt told that density, and the expected figures below were worked out by
// hand from the layout rules for it.
#include <QGroupBox>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>

#include "CaptionPanel.h"
#include "UiTestSupport.h"

#define STEREOMEND_JOIN_(a, b) a##b
#define STEREOMEND_JOIN(a, b) STEREOMEND_JOIN_(a, b)
// The suite carries the density in its name, so that the two programs' tests
// stay apart in CTest.
#define MainFormLayout STEREOMEND_JOIN(MainFormLayoutAt, STEREOMEND_TEST_DPI)

namespace stereomend::testing {
namespace {

::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment(STEREOMEND_TEST_DPI));

struct PanelGeometry {
    QRect right;
    QRect left;
    QRect anaglyph;
    int scrollBoxTop;
};

struct LayoutCase {
    QSize client;
    PanelGeometry panels;
};

struct DensityExpectations {
    int dpi;
    int textHeight;
    // A few stored positions after scaling with the text height.
    QRect tempScrollBox;
    QRect optionsGroupBox;
    QPoint label7;
    // The window keeps its stored size, 667 x 395 below the menu bar; the
    // status line at the bottom takes its height from the client area, so
    // the panels start laid out for 395 less that height.
    int statusLineHeight;
    LayoutCase start;
    std::vector<LayoutCase> layouts;  // the first is the stored client size
};

const DensityExpectations& Expectations() {
    // At 96 per inch m = 8 and nothing scales. At 120, m = 10 and the text
    // height is 15, so stored figures scale by 15/13: the options group's
    // -8..1 becomes -9..1 (right panel's left = 10 - 9 + 10 = 11) and the
    // scroll boxes' top 24 becomes 28. The status line is 22 pixels high at
    // both densities, which leaves a client area of 667 x 373 at the start.
    static const std::vector<DensityExpectations> all = {
        {96, 13, QRect(152, 0, 209, 129), QRect(-8, 8, 9, 129), QPoint(3, 8), 22,
         {{667, 373}, {QRect(9, 0, 650, 182), QRect(8, 182, 321, 182), QRect(338, 182, 321, 182), 24}},
         {
             {{667, 395}, {QRect(9, 0, 650, 193), QRect(8, 193, 321, 193), QRect(338, 193, 321, 193), 24}},
             {{800, 600}, {QRect(9, 0, 783, 296), QRect(8, 296, 388, 296), QRect(404, 296, 388, 296), 24}},
             // Too small for the margins: sizes below zero become zero.
             {{20, 6}, {QRect(9, 0, 3, 0), QRect(8, 0, 0, 0), QRect(12, 0, 0, 0), 24}},
         }},
        {120, 15, QRect(175, 0, 242, 149), QRect(-9, 9, 10, 149), QPoint(3, 9), 22,
         {{667, 373}, {QRect(11, 0, 646, 181), QRect(10, 181, 318, 181), QRect(339, 181, 318, 181), 28}},
         {
             {{667, 395}, {QRect(11, 0, 646, 192), QRect(10, 192, 318, 192), QRect(339, 192, 318, 192), 28}},
             {{800, 600}, {QRect(11, 0, 779, 295), QRect(10, 295, 385, 295), QRect(405, 295, 385, 295), 28}},
             {{20, 6}, {QRect(11, 0, 0, 0), QRect(10, 0, 0, 0), QRect(10, 0, 0, 0), 28}},
         }},
    };
    for (const DensityExpectations& expectations : all)
        if (expectations.dpi == STEREOMEND_TEST_DPI)
            return expectations;
    throw std::logic_error("no expectations for this density");
}

class MainFormLayout : public MainFormFixture {
public:
    void ExpectPanels(const PanelGeometry& want) {
        const struct {
            const char* panel;
            const char* scrollBox;
            QRect geometry;
        } panels[] = {
            {"RightImagePanel", "ResultImageScrollBox", want.right},
            {"LeftImagePanel", "LeftImageScrollBox", want.left},
            {"AnaglyphImagePanel", "AnaglyphImageScrollBox", want.anaglyph},
        };
        for (const auto& panel : panels) {
            SCOPED_TRACE(panel.panel);
            EXPECT_EQ(Find<QWidget>(panel.panel).geometry(), panel.geometry);
            // The scroll box fills the panel below its label.
            const int height = std::max(0, panel.geometry.height() - want.scrollBoxTop);
            EXPECT_EQ(Find<QWidget>(panel.scrollBox).geometry(),
                      QRect(0, want.scrollBoxTop, panel.geometry.width(), height));
        }
    }
};

TEST_F(MainFormLayout, TheWindowSeesTheDensityItRunsAt) {
    EXPECT_EQ(form_->logicalDpiY(), Expectations().dpi);
    EXPECT_EQ(form_->fontMetrics().height(), Expectations().textHeight);
    EXPECT_EQ(form_->font().pointSize(), 8);
}

TEST_F(MainFormLayout, StoredGeometryScalesWithTheTextHeight) {
    EXPECT_EQ(Find<QWidget>("TempScrollBox").geometry(), Expectations().tempScrollBox);
    EXPECT_EQ(Find<QWidget>("OptionsGroupBox").geometry(), Expectations().optionsGroupBox);
    EXPECT_EQ(Find<QWidget>("Label7").pos(), Expectations().label7);
}

TEST_F(MainFormLayout, TheWindowStartsWithTheStoredClientSizeLessTheStatusLine) {
    const DensityExpectations& expected = Expectations();
    EXPECT_EQ(form_->statusBar()->height(), expected.statusLineHeight);
    EXPECT_EQ(form_->centralWidget()->size(), expected.start.client);
    // Below the menu bar the window is as large as stored.
    EXPECT_EQ(form_->height() - form_->menuBar()->height(), 395);
    EXPECT_EQ(form_->width(), 667);
    ExpectPanels(expected.start.panels);
}

TEST_F(MainFormLayout, EveryResizeOfTheClientAreaLaysOutThePanels) {
    for (const LayoutCase& layout : Expectations().layouts) {
        SCOPED_TRACE(::testing::Message() << layout.client.width() << " x " << layout.client.height());
        form_->centralWidget()->resize(layout.client);
        ExpectPanels(layout.panels);
    }
}

TEST_F(MainFormLayout, ResizingAPanelRefitsItsScrollBox) {
    auto& panel = Find<QWidget>("LeftImagePanel");
    panel.resize(100, 90);
    EXPECT_EQ(Find<QWidget>("LeftImageScrollBox").geometry(),
              QRect(0, Expectations().layouts.front().panels.scrollBoxTop, 100,
                    90 - Expectations().layouts.front().panels.scrollBoxTop));
}

// The panel draws its caption centred in itself, behind its label and scroll
// box: a panel little higher than the scroll box's top shows it, one of
// twice that top and a text line hides it behind the scroll box.
TEST_F(MainFormLayout, APanelShowsItsCaptionOnlyWhereItsScrollBoxLeavesRoom) {
    auto& panel = Find<CaptionPanel>("RightImagePanel");
    const int scrollBoxTop = Expectations().layouts.front().panels.scrollBoxTop;
    // Pixels of the caption above the scroll box, in a band around the
    // panel's centre that the label does not reach.
    const auto captionPixels = [&](int panelHeight) {
        panel.resize(400, panelHeight);
        const QImage image = panel.grab().toImage();
        const QRgb background = panel.palette().color(QPalette::Window).rgb();
        int pixels = 0;
        for (int y = 0; y < scrollBoxTop; ++y)
            for (int x = 200 - 30; x < 200 + 30; ++x)
                pixels += image.pixel(x, y) != background;
        return pixels;
    };
    EXPECT_GT(captionPixels(scrollBoxTop + 12), 0);
    EXPECT_EQ(captionPixels(2 * scrollBoxTop + Expectations().textHeight), 0);
}

}  // namespace
}  // namespace stereomend::testing
