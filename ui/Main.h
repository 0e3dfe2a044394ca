#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ErrorBox.h"
#include "FileNameDialog.h"
#include "ReconstructionRun.h"
#include "WarningBox.h"

class QLabel;
class QScrollArea;
class QSettings;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace stereomend {

class CaptionPanel;
class PictureControl;

// Where the window keeps the user's choices from one start to the next: the
// file stereomend/stereomend.conf in the user's configuration folder
// ($XDG_CONFIG_HOME, ~/.config when unset).
std::unique_ptr<QSettings> RememberedChoices();

// The one window: three picture panels laid out by the client area's size,
// the File, Process and View menus, a status line, and the run that fills the
// right image while the window keeps answering between rows. Files dropped on
// it load like the load commands.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(std::unique_ptr<FileNameDialog> fileDialog, std::unique_ptr<ErrorBox> errorBox,
              std::unique_ptr<WarningBox> warningBox, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The handlers. Each runs under the guard that shows a failure in the
    // error box, so none ever throws into Qt's event loop.
    void LoadLeftImage1Click();
    void LoadAnaglyphImage1Click();
    void SaveRightImage1Click();
    void SaveStereoPair1Click();
    void Close1Click();
    void Start1Click();
    void Cancel1Click();
    void TimerTimer();
    void FormResize();
    void RightImagePanelResize();
    void LeftImagePanelResize();
    void AnaglyphImagePanelResize();
    void FitPicturesToPanels1Click();
    void ActualSize1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void Wiggle1Click();
    void WiggleTimerTimer();
    // Files dropped at `position` (in the window's coordinates).
    void FormDragDrop(const QList<QUrl>& files, QPoint position);
    // The pictures named on the command line: one is the left image; two are
    // told apart as two dropped files are.
    void OpenFiles(const QStringList& names);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    template <typename Action>
    void Guarded(Action&& action) noexcept;

    void ConnectCommands();
    void RestoreChoices();
    void RestoreGeometry();
    static void Remember(const char* key, const QVariant& value);
    void RememberFolder(const char* key, const QString& fileName);
    void ScaleToTextHeight();
    int PixelsPerInch() const;

    void CreateStatusLine();
    void LoadPicture(PictureControl& control);
    void LoadPictureFile(PictureControl& control, const QString& name);
    void LoadDroppedPair(const QString& first, const QString& second);
    PictureControl* DropTargetAt(QPoint position);
    void SaveRightImage();
    void SaveStereoPair();
    void StartRun();
    void ReconstructIntoResult();
    void EndRun();
    PairAnswer GoOnDespite(const PairWarningDetails& warning);
    // Process > Anaglyph's items and the kind each chooses (none: detected).
    std::vector<std::pair<QAction*, std::optional<AnaglyphKind>>> AnaglyphItems() const;
    // How the next run reads the anaglyph, from Process > Anaglyph.
    AnaglyphChoice ChosenAnaglyph() const;
    void LayOutPanels();
    static void FitScrollBoxToPanel(const CaptionPanel& panel, QScrollArea& scrollBox);
    void FitPictureToScrollBox(PictureControl& picture, const QScrollArea& scrollBox);
    void FitPicturesToScrollBoxes();
    // The scale every panel shows its picture at: fitted, the smallest of the
    // panels' fitted scales (a picture never scales up to fit).
    double FittedScale() const;
    // Shows all pictures at `zoom` (nullopt: fitted), keeping the picture's
    // point at `anchor` of `box`'s viewport where it is.
    void ZoomTo(std::optional<double> zoom, const QScrollArea& box, QPoint anchor);
    // One step in (+1) or out (-1) from the scale shown now.
    void ZoomStep(int direction, const QScrollArea& box, QPoint anchor);
    // The picture's point at the centre of `box`'s viewport, as a share of
    // its width and height.
    static QPointF CentreOf(const QScrollArea& box);
    static void Centre(QScrollArea& box, QPointF share);
    // Scrolls the other panels to show the place `box` shows.
    void ScrollLike(const QScrollArea& box);
    std::vector<std::pair<QScrollArea*, PictureControl*>> PicturePanels() const;
    // Starts or stops the wiggle picture as View > Wiggle and the run say.
    void FollowWiggleChoice();
    void ShowMessage(const std::string& message);
    void ShowPictureSizes();
    void ShowPixel(const PictureControl& picture, QPoint pixel);

    std::unique_ptr<Ui::TMainForm> ui_;
    std::unique_ptr<FileNameDialog> fileDialog_;
    std::unique_ptr<ErrorBox> errorBox_;
    std::unique_ptr<WarningBox> warningBox_;
    QTimer* Timer = nullptr;
    // Alternates the result panel between the left and the right picture.
    QTimer* WiggleTimer = nullptr;
    // The status line: what happened last (a run's progress and end, a load),
    // the pixel under the mouse pointer, the loaded pictures' sizes.
    QLabel* StatusMessage = nullptr;
    QLabel* PointerStatus = nullptr;
    QLabel* PictureSizesStatus = nullptr;

    // Asks a running search to stop after its current row.
    bool FCancel = false;
    bool FRunInProgress = false;
    // A close asked for during a run, carried out once the run has returned.
    bool FCloseWhenRunEnds = false;
    // The wiggle's turn: the left picture stands in for the right one.
    bool FWiggleShowsLeft = false;
    // Unfitted, every picture shows this many times its size.
    double FZoom = 1.0;
    // Set while the panels are being scrolled to follow one of them.
    bool FScrollingTogether = false;
    // Each dialog starts from the name and filter it gave last; both load
    // commands share one. After a new start they begin in the folders and
    // with the save format chosen last.
    FileNameDialog::Choice FOpenDialogChoice{QString()};
    FileNameDialog::Choice FSaveDialogChoice{QString()};
    FileNameDialog::Choice FStereoPairDialogChoice{QString()};
};

}  // namespace stereomend
