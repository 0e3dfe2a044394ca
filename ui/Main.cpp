#include "Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CaptionPanel.h"
#include "ErrorText.h"
#include "Messages.h"
#include "PairCheck.h"
#include "PictureControl.h"
#include "ReconstructionRun.h"
#include "StereoPair.h"
#include "RunProgress.h"
#include "StatusLabel.h"
#include "ui_Main.h"

namespace stereomend {
namespace {

// The form's positions and sizes are stored for this text height (that of
// "0" in an 8-point font at 96 pixels per inch) and scaled when it differs.
constexpr int kStoredTextHeight = 13;
constexpr int kStoredLeft = 130;
constexpr int kStoredTop = 148;
constexpr int kStoredClientWidth = 667;
constexpr int kStoredClientHeight = 395;
constexpr int kFontPointSize = 8;
constexpr int kRefreshIntervalMs = 10000;
// Each eye's picture shows this long in a wiggle picture: long enough to see
// it, short enough for the change to read as depth.
constexpr int kWiggleIntervalMs = 150;

// The remembered choices. Folders are kept apart for opening and for saving;
// the save format as its filter's text, so that a filter added later does not
// shift it.
// The zoom's steps, as factors of the picture's size; zooming out past the
// fitted scale fits the pictures.
constexpr double kZoomSteps[] = {0.05, 0.1, 0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                 1.5,  2.0, 3.0,   4.0,     6.0,  8.0};
constexpr double kMostZoom = 8.0;

constexpr char kWideSearchKey[] = "process/wideSearch";
constexpr char kRefineRedKey[] = "process/refineRed";
constexpr char kFitPicturesKey[] = "view/fitPictures";
constexpr char kWiggleKey[] = "view/wiggle";
constexpr char kAnaglyphKey[] = "process/anaglyph";
constexpr char kAutomaticAnaglyph[] = "auto";
constexpr char kOpenFolderKey[] = "files/openFolder";
constexpr char kSaveFolderKey[] = "files/saveFolder";
constexpr char kSaveFilterKey[] = "files/saveFilter";
constexpr char kWindowGeometryKey[] = "window/geometry";

// value * numerator / denominator rounded to the nearest integer, halves away
// from zero, so that negative positions scale like positive ones.
int MulDiv(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// Left and top edges scale to the nearest pixel, and so do the right and
// bottom edges, so that neighbouring controls stay neighbours.
QRect ScaledGeometry(const QRect& rect, int numerator, int denominator) {
    const int left = MulDiv(rect.x(), numerator, denominator);
    const int top = MulDiv(rect.y(), numerator, denominator);
    const int right = MulDiv(rect.x() + rect.width(), numerator, denominator);
    const int bottom = MulDiv(rect.y() + rect.height(), numerator, denominator);
    return QRect(left, top, right - left, bottom - top);
}

// A client area too small for the margins gives sizes below zero; those
// become zero.
void SetLeft(QWidget& control, int left) { control.move(left, control.y()); }
void SetTop(QWidget& control, int top) { control.move(control.x(), top); }
void SetWidth(QWidget& control, int width) { control.resize(std::max(0, width), control.height()); }
void SetHeight(QWidget& control, int height) { control.resize(control.width(), std::max(0, height)); }

void SizeControlToPicture(PictureControl& control) {
    control.SizeToPicture();
    control.PictureChanged();
}

std::string LocalFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

// What each save filter writes, in the order of FileNameDialog::NameFilters.
constexpr PictureFormat kSaveFilterFormats[] = {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Tiff,
                                                PictureFormat::Jpeg};
constexpr StereoLayout kStereoPairFilterLayouts[] = {StereoLayout::Parallel, StereoLayout::CrossEyed,
                                                     StereoLayout::OverUnder, StereoLayout::Jps, StereoLayout::Mpo};

template <typename T, std::size_t N>
T ForFilter(const T (&table)[N], int filter) {
    return table[filter >= 0 && static_cast<std::size_t>(filter) < N ? filter : 0];
}

// A name whose extension names a format written decides it; otherwise the
// chosen filter does.
PictureFormat SaveFormat(const std::string& name, PictureFormat filterFormat) {
    const std::optional<PictureFormat> named = PictureFormatOfName(name);
    return named && CanWrite(*named) ? *named : filterFormat;
}

std::string FileNameOnly(const QString& path) { return QFileInfo(path).fileName().toStdString(); }

std::string SizeText(const Bitmap& picture) {
    return picture.IsEmpty() ? std::string(kNoPicture) : FilledText(kPictureSize, picture.Width(), picture.Height());
}

// What the reader found besides the picture, to follow a load's message: a
// file that ended early is worth knowing about, though it loads.
std::string ReportNote(const QString& name, const LoadReport& report) {
    if (report.missingRows == 0)
        return std::string();
    return FilledText(kFileEndedEarlyNote, FileNameOnly(name).c_str(), report.missingRows, report.fileRows);
}

QLabel* NewStatusLabel(QWidget* parent, const char* name) {
    auto* label = new StatusLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

}  // namespace

std::unique_ptr<QSettings> RememberedChoices() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("stereomend"),
                                       QStringLiteral("stereomend"));
}

TMainForm::TMainForm(std::unique_ptr<FileNameDialog> fileDialog, std::unique_ptr<ErrorBox> errorBox,
                     std::unique_ptr<WarningBox> warningBox, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::TMainForm>()),
      fileDialog_(std::move(fileDialog)),
      errorBox_(std::move(errorBox)),
      warningBox_(std::move(warningBox)) {
    ui_->setupUi(this);
    ScaleToTextHeight();
    CreateStatusLine();
    setAcceptDrops(true);
    RestoreGeometry();
    RestoreChoices();

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(kRefreshIntervalMs);
    WiggleTimer = new QTimer(this);
    WiggleTimer->setObjectName(QStringLiteral("WiggleTimer"));
    WiggleTimer->setInterval(kWiggleIntervalMs);
    ConnectCommands();
    Timer->start();
    FollowWiggleChoice();
}

TMainForm::~TMainForm() = default;

void TMainForm::ConnectCommands() {
    connect(ui_->LoadLeftImage1, &QAction::triggered, this, &TMainForm::LoadLeftImage1Click);
    connect(ui_->LoadAnaglyphImage1, &QAction::triggered, this, &TMainForm::LoadAnaglyphImage1Click);
    connect(ui_->SaveRightImage1, &QAction::triggered, this, &TMainForm::SaveRightImage1Click);
    connect(ui_->SaveStereoPair1, &QAction::triggered, this, &TMainForm::SaveStereoPair1Click);
    connect(ui_->Close1, &QAction::triggered, this, &TMainForm::Close1Click);
    connect(ui_->Start1, &QAction::triggered, this, &TMainForm::Start1Click);
    connect(ui_->Cancel1, &QAction::triggered, this, &TMainForm::Cancel1Click);
    connect(ui_->FitPicturesToPanels1, &QAction::triggered, this, &TMainForm::FitPicturesToPanels1Click);
    connect(ui_->ActualSize1, &QAction::triggered, this, &TMainForm::ActualSize1Click);
    connect(ui_->ZoomIn1, &QAction::triggered, this, &TMainForm::ZoomIn1Click);
    connect(ui_->ZoomOut1, &QAction::triggered, this, &TMainForm::ZoomOut1Click);
    // Ctrl+= as well, for keyboards where + needs Shift.
    ui_->ZoomIn1->setShortcuts({ui_->ZoomIn1->shortcut(), QKeySequence(QStringLiteral("Ctrl+="))});
    connect(ui_->Wiggle1, &QAction::triggered, this, &TMainForm::Wiggle1Click);
    connect(Timer, &QTimer::timeout, this, &TMainForm::TimerTimer);
    connect(WiggleTimer, &QTimer::timeout, this, &TMainForm::WiggleTimerTimer);

    // Any panel's picture tells the status line which pixel is under the pointer.
    for (PictureControl* picture : {ui_->ResultImage, ui_->MonoImage, ui_->AnaglyphImage}) {
        connect(picture, &PictureControl::PointerOverPixel, this,
                [this, picture](QPoint pixel) { ShowPixel(*picture, pixel); });
        connect(picture, &PictureControl::PointerLeft, PointerStatus, &QLabel::clear);
    }

    // The up-down buttons show their position in the edit beside them.
    connect(ui_->UpDown1, &QSpinBox::valueChanged, ui_->Edit1, [edit = ui_->Edit1](int position) {
        edit->setText(QString::number(position));
    });
    connect(ui_->UpDown2, &QSpinBox::valueChanged, ui_->Edit2, [edit = ui_->Edit2](int position) {
        edit->setText(QString::number(position));
    });

    // The panels scroll together, and Ctrl with the wheel zooms all of them.
    for (const auto& [box, picture] : PicturePanels()) {
        for (QScrollBar* bar : {box->horizontalScrollBar(), box->verticalScrollBar()})
            connect(bar, &QScrollBar::valueChanged, this, [this, box = box] { ScrollLike(*box); });
        box->viewport()->installEventFilter(this);
    }

    // The layout follows every size change of the client area and the panels.
    for (QWidget* watched : {static_cast<QWidget*>(ui_->ClientArea), static_cast<QWidget*>(ui_->RightImagePanel),
                             static_cast<QWidget*>(ui_->LeftImagePanel),
                             static_cast<QWidget*>(ui_->AnaglyphImagePanel)})
        watched->installEventFilter(this);
}

void TMainForm::RestoreGeometry() {
    if (restoreGeometry(RememberedChoices()->value(kWindowGeometryKey).toByteArray()))
        return;
    move(kStoredLeft, kStoredTop);
    // The outer size is the stored one: the status line takes its height
    // from the client area.
    resize(kStoredClientWidth, kStoredClientHeight + menuBar()->sizeHint().height());
}

// Nothing remembered leaves every choice as the form describes it.
void TMainForm::RestoreChoices() {
    const std::unique_ptr<QSettings> settings = RememberedChoices();
    ui_->WideSearch1->setChecked(settings->value(kWideSearchKey, false).toBool());
    ui_->RefineRed1->setChecked(settings->value(kRefineRedKey, false).toBool());
    ui_->FitPicturesToPanels1->setChecked(settings->value(kFitPicturesKey, false).toBool());
    ui_->Wiggle1->setChecked(settings->value(kWiggleKey, false).toBool());
    // The kind by the batch command's name for it, which stays when items move.
    const QString anaglyph = settings->value(kAnaglyphKey).toString();
    for (const auto& [action, kind] : AnaglyphItems())
        if (anaglyph == QLatin1String(kind ? OptionNameOfKind(*kind) : kAutomaticAnaglyph))
            action->setChecked(true);
    const QString saveFolder = settings->value(kSaveFolderKey).toString();
    const int saveFilter = static_cast<int>(FileNameDialog::NameFilters(FileNameDialog::Purpose::Save)
                                                .indexOf(settings->value(kSaveFilterKey).toString()));
    FOpenDialogChoice = FileNameDialog::Choice(settings->value(kOpenFolderKey).toString());
    FSaveDialogChoice = FileNameDialog::Choice(saveFolder, std::max(0, saveFilter));
    FStereoPairDialogChoice = FileNameDialog::Choice(saveFolder);

    connect(ui_->WideSearch1, &QAction::toggled, this, [](bool on) { Remember(kWideSearchKey, on); });
    connect(ui_->RefineRed1, &QAction::toggled, this, [](bool on) { Remember(kRefineRedKey, on); });
    connect(ui_->FitPicturesToPanels1, &QAction::toggled, this, [](bool on) { Remember(kFitPicturesKey, on); });
    connect(ui_->Wiggle1, &QAction::toggled, this, [](bool on) { Remember(kWiggleKey, on); });
    for (const auto& [action, kind] : AnaglyphItems())
        connect(action, &QAction::toggled, this, [kind](bool on) {
            if (on)
                Remember(kAnaglyphKey, kind ? OptionNameOfKind(*kind) : kAutomaticAnaglyph);
        });
}

void TMainForm::Remember(const char* key, const QVariant& value) { RememberedChoices()->setValue(key, value); }

void TMainForm::RememberFolder(const char* key, const QString& fileName) {
    Remember(key, QFileInfo(fileName).absolutePath());
}

void TMainForm::ScaleToTextHeight() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kFontPointSize);
    setFont(font);
    // The menu bar keeps the platform's menu font, like its drop-down menus.
    ui_->MainMenu1->setFont(QApplication::font(ui_->MainMenu1));

    const int textHeight = fontMetrics().height();
    if (textHeight != kStoredTextHeight) {
        // Only the form's own controls: the pieces Qt builds inside scroll
        // areas and spin boxes are placed by their owners.
        for (QWidget* control : ui_->ClientArea->findChildren<QWidget*>()) {
            const QString name = control->objectName();
            if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
                control->setGeometry(ScaledGeometry(control->geometry(), textHeight, kStoredTextHeight));
        }
    }
    // Labels fit their caption, whatever the font's widths.
    for (QLabel* label : ui_->ClientArea->findChildren<QLabel*>())
        label->adjustSize();
}

void TMainForm::CreateStatusLine() {
    QStatusBar& bar = *ui_->StatusBar1;
    StatusMessage = NewStatusLabel(&bar, "StatusMessage");
    PointerStatus = NewStatusLabel(&bar, "PointerStatus");
    PictureSizesStatus = NewStatusLabel(&bar, "PictureSizesStatus");
    bar.addWidget(StatusMessage, 1);
    bar.addWidget(PointerStatus);
    bar.addPermanentWidget(PictureSizesStatus);
    // The status texts line up with the panels' left edge and keep the
    // panels' margin between them.
    const int margin = PixelsPerInch() * 8 / 96;
    bar.setContentsMargins(margin, 0, 0, 0);
    StatusMessage->setContentsMargins(0, 0, margin, 0);
    PointerStatus->setContentsMargins(0, 0, margin, 0);
    ShowPictureSizes();
}

int TMainForm::PixelsPerInch() const { return logicalDpiY(); }

template <typename Action>
void TMainForm::Guarded(Action&& action) noexcept {
    try {
        action();
    } catch (const std::exception& failure) {
        ShowFailure(*errorBox_, failure.what());
    } catch (...) {
        ShowFailure(*errorBox_, kUnexpectedFailure);
    }
}

void TMainForm::LoadLeftImage1Click() {
    Guarded([this] { LoadPicture(*ui_->MonoImage); });
}

void TMainForm::LoadAnaglyphImage1Click() {
    Guarded([this] { LoadPicture(*ui_->AnaglyphImage); });
}

void TMainForm::SaveRightImage1Click() {
    Guarded([this] { SaveRightImage(); });
}

void TMainForm::SaveStereoPair1Click() {
    Guarded([this] { SaveStereoPair(); });
}

void TMainForm::Close1Click() {
    Guarded([this] {
        FCancel = true;
        close();
    });
}

void TMainForm::Start1Click() {
    Guarded([this] { StartRun(); });
}

void TMainForm::Cancel1Click() {
    Guarded([this] { FCancel = true; });
}

void TMainForm::TimerTimer() {
    Guarded([this] { ui_->ResultImage->RepaintNow(); });
}

void TMainForm::FormResize() {
    Guarded([this] { LayOutPanels(); });
}

void TMainForm::RightImagePanelResize() {
    Guarded([this] {
        FitScrollBoxToPanel(*ui_->RightImagePanel, *ui_->ResultImageScrollBox);
        FitPictureToScrollBox(*ui_->ResultImage, *ui_->ResultImageScrollBox);
    });
}

void TMainForm::LeftImagePanelResize() {
    Guarded([this] {
        FitScrollBoxToPanel(*ui_->LeftImagePanel, *ui_->LeftImageScrollBox);
        FitPictureToScrollBox(*ui_->MonoImage, *ui_->LeftImageScrollBox);
    });
}

void TMainForm::AnaglyphImagePanelResize() {
    Guarded([this] {
        FitScrollBoxToPanel(*ui_->AnaglyphImagePanel, *ui_->AnaglyphImageScrollBox);
        FitPictureToScrollBox(*ui_->AnaglyphImage, *ui_->AnaglyphImageScrollBox);
    });
}

void TMainForm::FitPicturesToPanels1Click() {
    Guarded([this] {
        // Unfitted, the pictures show at their own size, as Actual Size gives.
        if (!ui_->FitPicturesToPanels1->isChecked())
            FZoom = 1.0;
        FitPicturesToScrollBoxes();
    });
}

void TMainForm::ActualSize1Click() {
    Guarded([this] {
        FZoom = 1.0;
        ui_->FitPicturesToPanels1->setChecked(false);
        FitPicturesToScrollBoxes();
    });
}

void TMainForm::ZoomIn1Click() {
    Guarded([this] { ZoomStep(1, *ui_->ResultImageScrollBox, ui_->ResultImageScrollBox->viewport()->rect().center()); });
}

void TMainForm::ZoomOut1Click() {
    Guarded(
        [this] { ZoomStep(-1, *ui_->ResultImageScrollBox, ui_->ResultImageScrollBox->viewport()->rect().center()); });
}

void TMainForm::Wiggle1Click() {
    Guarded([this] { FollowWiggleChoice(); });
}

void TMainForm::WiggleTimerTimer() {
    Guarded([this] {
        FWiggleShowsLeft = !FWiggleShowsLeft;
        ui_->ResultImage->ShowInstead(FWiggleShowsLeft ? ui_->MonoImage : nullptr);
    });
}

void TMainForm::FormDragDrop(const QList<QUrl>& files, QPoint position) {
    Guarded([&] {
        // The run works on the pictures' rasters in place; they must not move.
        if (FRunInProgress)
            throw std::runtime_error(kWaitForRunToFinish);
        QStringList names;
        for (const QUrl& file : files) {
            if (!file.isLocalFile())
                throw std::runtime_error(kDropOnlyLocalFiles);
            names << file.toLocalFile();
        }
        PictureControl* target = DropTargetAt(position);
        if (names.size() == 1 && target != nullptr)
            LoadPictureFile(*target, names.front());
        else if (names.size() == 2)
            LoadDroppedPair(names[0], names[1]);
        else
            throw std::runtime_error(kDropOneOrTwoFiles);
    });
}

void TMainForm::OpenFiles(const QStringList& names) {
    Guarded([&] {
        if (names.size() == 1)
            LoadPictureFile(*ui_->MonoImage, names.front());
        else if (names.size() == 2)
            LoadDroppedPair(names[0], names[1]);
        else if (names.size() > 2)
            throw std::runtime_error(kOpenOneOrTwoFiles);
    });
}

void TMainForm::LoadPicture(PictureControl& control) {
    // The run works on the pictures' rasters in place; they must not move.
    if (FRunInProgress)
        throw std::runtime_error(kWaitForRunToFinish);
    const std::optional<FileNameDialog::Choice> choice =
        fileDialog_->Ask(FileNameDialog::Purpose::Open, FOpenDialogChoice);
    if (!choice)
        return;
    FOpenDialogChoice = *choice;
    RememberFolder(kOpenFolderKey, choice->name);
    LoadPictureFile(control, choice->name);
}

void TMainForm::LoadPictureFile(PictureControl& control, const QString& name) {
    const LoadReport report = control.Picture().LoadFromFile(LocalFileName(name), RunSizeCheck(LocalFileName(name)));
    control.PictureChanged();
    ShowMessage(FilledText(&control == ui_->MonoImage ? kLeftImageLoaded : kAnaglyphImageLoaded,
                       FileNameOnly(name).c_str()) +
                ReportNote(name, report));
    ShowPictureSizes();
}

void TMainForm::LoadDroppedPair(const QString& first, const QString& second) {
    // Both load before either replaces a picture, so a failure changes nothing.
    Bitmap firstPicture;
    const LoadReport firstReport = firstPicture.LoadFromFile(LocalFileName(first), RunSizeCheck(LocalFileName(first)));
    Bitmap secondPicture;
    const LoadReport secondReport = secondPicture.LoadFromFile(LocalFileName(second), RunSizeCheck(LocalFileName(second)));
    const std::string notes =
        ReportNote(first, firstReport) + ReportNote(second, secondReport);
    const AnaglyphToldApart toldApart = TellAnaglyphApart(firstPicture.View(), secondPicture.View());
    const bool firstIsAnaglyph = toldApart.firstIsAnaglyph;
    const QString& leftName = firstIsAnaglyph ? second : first;
    const QString& anaglyphName = firstIsAnaglyph ? first : second;
    ui_->MonoImage->Picture() = std::move(firstIsAnaglyph ? secondPicture : firstPicture);
    ui_->AnaglyphImage->Picture() = std::move(firstIsAnaglyph ? firstPicture : secondPicture);
    ui_->MonoImage->PictureChanged();
    ui_->AnaglyphImage->PictureChanged();
    ShowMessage(FilledText(toldApart.bySize ? kDroppedPairLoadedBySize : kDroppedPairLoaded,
                           FileNameOnly(leftName).c_str(), FileNameOnly(anaglyphName).c_str()) +
                notes);
    ShowPictureSizes();
}

// The left picture's or the anaglyph's control when `position` lies on its
// panel; nothing elsewhere.
PictureControl* TMainForm::DropTargetAt(QPoint position) {
    for (QWidget* widget = childAt(position); widget != nullptr; widget = widget->parentWidget()) {
        if (widget == ui_->LeftImagePanel)
            return ui_->MonoImage;
        if (widget == ui_->AnaglyphImagePanel)
            return ui_->AnaglyphImage;
    }
    return nullptr;
}

void TMainForm::SaveRightImage() {
    // During a run this writes the rows computed so far.
    const Bitmap& result = ui_->ResultImage->Picture();
    if (result.IsEmpty())
        throw std::runtime_error(kNoRightImageToSave);
    const std::optional<FileNameDialog::Choice> choice =
        fileDialog_->Ask(FileNameDialog::Purpose::Save, FSaveDialogChoice);
    if (!choice)
        return;
    FSaveDialogChoice = *choice;
    RememberFolder(kSaveFolderKey, choice->name);
    Remember(kSaveFilterKey, FileNameDialog::NameFilters(FileNameDialog::Purpose::Save).value(choice->filter));
    const std::string name = LocalFileName(choice->name);
    result.SaveToFile(name, SaveFormat(name, ForFilter(kSaveFilterFormats, choice->filter)));
}

void TMainForm::SaveStereoPair() {
    // The left picture beside the right one computed from it; during a run,
    // the rows computed so far.
    const Bitmap& right = ui_->ResultImage->Picture();
    if (right.IsEmpty())
        throw std::runtime_error(kNoRightImageToSave);
    const std::optional<FileNameDialog::Choice> choice =
        fileDialog_->Ask(FileNameDialog::Purpose::SaveStereoPair, FStereoPairDialogChoice);
    if (!choice)
        return;
    FStereoPairDialogChoice = *choice;
    RememberFolder(kSaveFolderKey, choice->name);
    const std::string name = LocalFileName(choice->name);
    // A .jps or .mpo name brings its layout, whatever the filter.
    const StereoLayout layout =
        StereoLayoutOfName(name).value_or(ForFilter(kStereoPairFilterLayouts, choice->filter));
    stereomend::SaveStereoPair(ui_->MonoImage->Picture(), right, name, layout, SaveFormat(name, PictureFormat::Bmp));
}

void TMainForm::StartRun() {
    if (FRunInProgress)
        throw std::runtime_error(kWaitForRunToFinish);
    CheckReconstructionInputs(ui_->MonoImage->Picture(), ui_->AnaglyphImage->Picture(), ChosenAnaglyph().alignment);
    FCancel = false;
    FRunInProgress = true;
    FollowWiggleChoice();
    PointerStatus->clear();
    try {
        ReconstructIntoResult();
    } catch (...) {
        EndRun();
        throw;
    }
    EndRun();
}

void TMainForm::ReconstructIntoResult() {
    // Pictures are held in 32 bits per pixel from the moment they are loaded
    // or sized, so no conversion comes before the run.
    const RunPictures pictures{ui_->MonoImage->Picture(), ui_->AnaglyphImage->Picture(), ui_->TempImage->Picture(),
                               ui_->ResultImage->Picture()};
    using Clock = RunProgress::Clock;
    // An aligned run has the anaglyph's rows, like any other.
    RunProgress progress(pictures.anaglyph.Height());
    progress.Started(Clock::now());
    ShowMessage(kRunPreparing);
    // Shown before the upsampling, which dispatches no events.
    StatusMessage->repaint();
    // The kind detected, when it is, leads every message of the run.
    std::string kindLine;
    const auto showRunMessage = [&](const std::string& message) {
        ShowMessage(kindLine.empty() ? message : FilledText(kRunWithKind, kindLine.c_str(), message.c_str()));
    };
    AnaglyphChoice anaglyph = ChosenAnaglyph();
    // Where the anaglyph was found comes first when it is aligned.
    const auto leadWith = [&](const std::string& line) {
        kindLine = kindLine.empty() ? line : FilledText(kRunWithKind, kindLine.c_str(), line.c_str());
        showRunMessage(kRunPreparing);
        StatusMessage->repaint();
    };
    anaglyph.detected = leadWith;
    anaglyph.aligned = leadWith;
    const auto goOnDespite = [&](const PairWarningDetails& warning) {
        const PairAnswer answer = GoOnDespite(warning);
        // The user's time to decide is not the run's.
        progress.Started(Clock::now());
        return answer;
    };
    const auto sizeControls = [&] {
        // An aligned run has replaced the left picture with its view on the anaglyph's grid.
        SizeControlToPicture(*ui_->MonoImage);
        SizeControlToPicture(*ui_->TempImage);
        SizeControlToPicture(*ui_->ResultImage);
        progress.SearchStarted(Clock::now());
    };
    // Between rows the window handles whatever happened meanwhile: redraws,
    // the timer, the menus (Cancel and Close set FCancel). The status line's
    // text follows a few times a second; the picture waits for the timer.
    const auto afterRow = [&](int row) {
        const Clock::time_point now = Clock::now();
        if (progress.RowDone(row, now))
            showRunMessage(progress.RunningText(now));
        QCoreApplication::processEvents();
        return FCancel;
    };
    RunFindings findings;
    try {
        const SearchKind search = ui_->WideSearch1->isChecked() ? SearchKind::Wide : SearchKind::Standard;
        const RunExtras extras{nullptr, ui_->RefineRed1->isChecked()};
        findings = RunReconstruction(pictures, search, goOnDespite, sizeControls, afterRow, nullptr, anaglyph, 0, extras);
        if (!findings) {
            showRunMessage(kRunNotStarted);
            return;
        }
    } catch (...) {
        showRunMessage(kRunFailed);
        throw;
    }
    const bool stoppedEarly = FCancel && progress.RowsDone() < progress.SearchedRows();
    if (stoppedEarly) {
        showRunMessage(progress.CancelledText());
        return;
    }
    const std::string hint = WideSearchHint(findings, kWideSearchMenuItem);
    const std::string done = progress.DoneText(Clock::now());
    showRunMessage(hint.empty() ? done : FilledText(kRunDoneWithHint, hint.c_str(), done.c_str()));
}

PairAnswer TMainForm::GoOnDespite(const PairWarningDetails& warning) {
    const QString caption = QGuiApplication::applicationDisplayName();
    const QString text = QString::fromStdString(ErrorBoxText(warning.text));
    const QString question = QString::fromUtf8(kPairGoOnQuestion);
    const QString goOn = QString::fromUtf8(kPairGoOnButton);
    if (!warning.betterKind)
        return warningBox_->AskGoOn(caption, text, question, goOn) ? PairAnswer::GoOn : PairAnswer::Cancel;
    const QString useKind =
        QString::fromStdString(FilledText(kPairUseKindButton, DisplayNameOfKind(*warning.betterKind)));
    switch (warningBox_->AskGoOnOrOther(caption, text, question, goOn, useKind)) {
    case WarningBox::Answer::GoOn:
        return PairAnswer::GoOn;
    case WarningBox::Answer::Other:
        return PairAnswer::UseBetterKind;
    case WarningBox::Answer::Cancel:
        break;
    }
    return PairAnswer::Cancel;
}

std::vector<std::pair<QAction*, std::optional<AnaglyphKind>>> TMainForm::AnaglyphItems() const {
    return {
        {ui_->AnaglyphColour1, AnaglyphKind::Colour},       {ui_->AnaglyphHalfColour1, AnaglyphKind::HalfColour},
        {ui_->AnaglyphOptimized1, AnaglyphKind::Optimized}, {ui_->AnaglyphGrey1, AnaglyphKind::Grey},
        {ui_->AnaglyphTrue1, AnaglyphKind::True},           {ui_->AnaglyphDubois1, AnaglyphKind::Dubois},
        {ui_->AnaglyphAutomatic1, std::nullopt},
    };
}

AnaglyphChoice TMainForm::ChosenAnaglyph() const {
    AnaglyphChoice choice;
    choice.alignment = ui_->AlignPictures1->isChecked() ? Alignment::Always : Alignment::WhenSizesDiffer;
    for (const auto& [action, kind] : AnaglyphItems())
        if (action->isChecked())
            choice.matrices = kind ? std::optional(MatricesOfKind(*kind)) : std::nullopt;
    return choice;
}

void TMainForm::EndRun() {
    FRunInProgress = false;
    FollowWiggleChoice();
    // Show the finished (or stopped) picture now rather than at the next tick.
    ui_->ResultImage->RepaintNow();
    if (FCloseWhenRunEnds) {
        FCloseWhenRunEnds = false;
        // After the handler that ran the search has returned and shown any failure.
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The run borrows the pictures of this window: as File > Close does, a
    // close asks the run to stop after its current row, and the window
    // closes once the run has returned.
    if (FRunInProgress) {
        FCancel = true;
        FCloseWhenRunEnds = true;
        event->ignore();
        return;
    }
    Remember(kWindowGeometryKey, saveGeometry());
    QMainWindow::closeEvent(event);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        for (const auto& [box, picture] : PicturePanels()) {
            if (watched != box->viewport() || !(wheel->modifiers() & Qt::ControlModifier) ||
                wheel->angleDelta().y() == 0)
                continue;
            Guarded([&, box = box] { ZoomStep(wheel->angleDelta().y() > 0 ? 1 : -1, *box, wheel->position().toPoint()); });
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == ui_->ClientArea)
            FormResize();
        else if (watched == ui_->RightImagePanel)
            RightImagePanelResize();
        else if (watched == ui_->LeftImagePanel)
            LeftImagePanelResize();
        else if (watched == ui_->AnaglyphImagePanel)
            AnaglyphImagePanelResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::LayOutPanels() {
    // Margins grow with the screen's density: 8 pixels at 96 per inch.
    const int m = PixelsPerInch() * 8 / 96;
    const QWidget& client = *ui_->ClientArea;
    const QWidget& options = *ui_->OptionsGroupBox;
    QWidget& right = *ui_->RightImagePanel;
    QWidget& left = *ui_->LeftImagePanel;
    QWidget& anaglyph = *ui_->AnaglyphImagePanel;

    SetTop(right, 0);
    SetHeight(right, (client.height() - m) / 2);
    SetLeft(right, m + options.x() + options.width());
    SetWidth(right, client.width() - right.x() - m);
    SetTop(left, right.height());
    SetLeft(left, m);
    SetWidth(left, (client.width() - 3 * left.x()) / 2);
    SetHeight(left, right.height());
    SetTop(anaglyph, left.y());
    SetWidth(anaglyph, left.width());
    SetLeft(anaglyph, client.width() - anaglyph.width() - m);
    SetHeight(anaglyph, left.height());
}

void TMainForm::FitScrollBoxToPanel(const CaptionPanel& panel, QScrollArea& scrollBox) {
    // The scroll box keeps its top below the panel's label.
    SetWidth(scrollBox, panel.contentsRect().width());
    SetHeight(scrollBox, panel.contentsRect().height() - scrollBox.y());
}

void TMainForm::FitPictureToScrollBox(PictureControl& picture, const QScrollArea& scrollBox) {
    // Fitted, a picture needs no scroll bars, so it may use all the box holds.
    if (ui_->FitPicturesToPanels1->isChecked()) {
        picture.SetFitBox(scrollBox.maximumViewportSize());
        return;
    }
    if (picture.FitBox())
        picture.SetFitBox(std::nullopt);
    if (picture.Zoom() != FZoom)
        picture.SetZoom(FZoom);
}

std::vector<std::pair<QScrollArea*, PictureControl*>> TMainForm::PicturePanels() const {
    return {{ui_->ResultImageScrollBox, ui_->ResultImage},
            {ui_->LeftImageScrollBox, ui_->MonoImage},
            {ui_->AnaglyphImageScrollBox, ui_->AnaglyphImage}};
}

double TMainForm::FittedScale() const {
    double scale = 1.0;
    for (const auto& [box, picture] : PicturePanels()) {
        const Bitmap& shown = picture->Picture();
        if (shown.IsEmpty())
            continue;
        const QSize fitted = FittedSize(QSize(shown.Width(), shown.Height()), box->maximumViewportSize());
        scale = std::min(scale, static_cast<double>(fitted.width()) / shown.Width());
    }
    return scale;
}

void TMainForm::ZoomStep(int direction, const QScrollArea& box, QPoint anchor) {
    const bool fitted = ui_->FitPicturesToPanels1->isChecked();
    const double now = fitted ? FittedScale() : FZoom;
    // A step is a change of more than a rounding's worth.
    constexpr double kSameScale = 1e-3;
    if (direction > 0) {
        const double* next = std::find_if(std::begin(kZoomSteps), std::end(kZoomSteps),
                                          [now](double step) { return step > now * (1 + kSameScale); });
        ZoomTo(next == std::end(kZoomSteps) ? kMostZoom : *next, box, anchor);
        return;
    }
    if (fitted)
        return;
    double next = 0.0;
    for (const double step : kZoomSteps)
        if (step < now * (1 - kSameScale))
            next = step;
    // Out as far as the fitted scale, and no further.
    ZoomTo(next > FittedScale() * (1 + kSameScale) ? std::optional(next) : std::nullopt, box, anchor);
}

void TMainForm::ZoomTo(std::optional<double> zoom, const QScrollArea& box, QPoint anchor) {
    // The picture's point under the anchor, as a share of the picture.
    const QWidget& picture = *box.widget();
    const QPoint inPicture = picture.mapFrom(box.viewport(), anchor);
    const QPointF share(picture.width() > 0 ? static_cast<double>(inPicture.x()) / picture.width() : 0.5,
                        picture.height() > 0 ? static_cast<double>(inPicture.y()) / picture.height() : 0.5);
    if (zoom)
        FZoom = std::clamp(*zoom, kZoomSteps[0], kMostZoom);
    ui_->FitPicturesToPanels1->setChecked(!zoom);
    FitPicturesToScrollBoxes();
    // The same point under the anchor again, and the other panels follow.
    auto& scrolled = const_cast<QScrollArea&>(box);
    scrolled.horizontalScrollBar()->setValue(static_cast<int>(std::lround(share.x() * picture.width())) - anchor.x());
    scrolled.verticalScrollBar()->setValue(static_cast<int>(std::lround(share.y() * picture.height())) - anchor.y());
    ScrollLike(box);
}

QPointF TMainForm::CentreOf(const QScrollArea& box) {
    const QWidget& picture = *box.widget();
    const QPoint centre = picture.mapFrom(box.viewport(), box.viewport()->rect().center());
    return QPointF(picture.width() > 0 ? static_cast<double>(centre.x()) / picture.width() : 0.5,
                   picture.height() > 0 ? static_cast<double>(centre.y()) / picture.height() : 0.5);
}

void TMainForm::Centre(QScrollArea& box, QPointF share) {
    const QWidget& picture = *box.widget();
    const QPoint centre = box.viewport()->rect().center();
    box.horizontalScrollBar()->setValue(static_cast<int>(std::lround(share.x() * picture.width())) - centre.x());
    box.verticalScrollBar()->setValue(static_cast<int>(std::lround(share.y() * picture.height())) - centre.y());
}

void TMainForm::ScrollLike(const QScrollArea& box) {
    if (FScrollingTogether)
        return;
    FScrollingTogether = true;
    const QPointF share = CentreOf(box);
    for (const auto& [other, picture] : PicturePanels())
        if (other != &box)
            Centre(*other, share);
    FScrollingTogether = false;
}

void TMainForm::FitPicturesToScrollBoxes() {
    FitPictureToScrollBox(*ui_->ResultImage, *ui_->ResultImageScrollBox);
    FitPictureToScrollBox(*ui_->MonoImage, *ui_->LeftImageScrollBox);
    FitPictureToScrollBox(*ui_->AnaglyphImage, *ui_->AnaglyphImageScrollBox);
}

// A run writes the result row by row: the panel shows it, not the wiggle.
void TMainForm::FollowWiggleChoice() {
    if (ui_->Wiggle1->isChecked() && !FRunInProgress) {
        if (!WiggleTimer->isActive())
            WiggleTimer->start();
        return;
    }
    WiggleTimer->stop();
    FWiggleShowsLeft = false;
    ui_->ResultImage->ShowInstead(nullptr);
}

void TMainForm::ShowMessage(const std::string& message) { StatusMessage->setText(QString::fromStdString(message)); }

void TMainForm::ShowPictureSizes() {
    const std::string left = SizeText(ui_->MonoImage->Picture());
    const std::string anaglyph = SizeText(ui_->AnaglyphImage->Picture());
    PictureSizesStatus->setText(QString::fromStdString(FilledText(kPictureSizes, left.c_str(), anaglyph.c_str())));
}

void TMainForm::ShowPixel(const PictureControl& picture, QPoint pixel) {
    const PixelWord word = picture.Picture().ScanLine(pixel.y())[pixel.x()];
    PointerStatus->setText(QString::fromStdString(
        FilledText(kPixelUnderPointer, pixel.x(), pixel.y(), Red(word), Green(word), Blue(word))));
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Whether the files will do is decided on the drop, where a refusal can
    // say why.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    if (!event->mimeData()->hasUrls())
        return;
    event->acceptProposedAction();
    FormDragDrop(event->mimeData()->urls(), event->position().toPoint());
}

}  // namespace stereomend
