#pragma once

#include <QMainWindow>
#include <QString>
#include <memory>

#include "ErrorBox.h"
#include "FileNameDialog.h"

class QScrollArea;
class QTimer;

namespace Ui {
class TMainForm;
}

namespace stereomend {

class CaptionPanel;
class PictureControl;

// The one window: three picture panels laid out by the client area's size,
// the File and Process menus, and the run that fills the right image while
// the window keeps answering between rows.
class TMainForm : public QMainWindow {
    Q_OBJECT

public:
    TMainForm(std::unique_ptr<FileNameDialog> fileDialog, std::unique_ptr<ErrorBox> errorBox,
              QWidget* parent = nullptr);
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

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    template <typename Action>
    void Guarded(Action&& action) noexcept;

    void ConnectCommands();
    void ScaleToTextHeight();
    int PixelsPerInch() const;

    void LoadPicture(PictureControl& control);
    void SaveRightImage();
    void SaveStereoPair();
    void StartRun();
    void ReconstructIntoResult();
    void EndRun();
    void LayOutPanels();
    static void FitScrollBoxToPanel(const CaptionPanel& panel, QScrollArea& scrollBox);

    std::unique_ptr<Ui::TMainForm> ui_;
    std::unique_ptr<FileNameDialog> fileDialog_;
    std::unique_ptr<ErrorBox> errorBox_;
    QTimer* Timer = nullptr;

    // Asks a running search to stop after its current row.
    bool FCancel = false;
    bool FRunInProgress = false;
    // A close asked for during a run, carried out once the run has returned.
    bool FCloseWhenRunEnds = false;
    // Each dialog starts from the name it gave last; both load commands share one.
    QString FOpenDialogFileName;
    QString FSaveDialogFileName;
    QString FStereoPairDialogFileName;
};

}  // namespace stereomend
