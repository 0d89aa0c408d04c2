/*
 * Scans one sheet from a scanner and saves it as a JPEG or TIFF file in TargetFolder. Showing the
 * dialog lists devices through a background list job, whose end (SourcesFound) fills the scanner
 * box and opens the first device. ReadSourceParams copies the open device's settings into the
 * controls, and WriteSourceParams checks the controls and sends them back. Acquire checks the
 * settings and the file name, then runs a scan job with a progress form; ScanDone converts and
 * saves the image or reports why it could not. A cancel starts stopTimer_, and GiveUpScan abandons
 * a driver that has not stopped by then; closeAfterScan_ makes a close request wait for the scan
 * to end.
 */
#include "tools/qmTwain.h"

#include "core/MainWindowIntf.h"
#include "core/MesssagDlg.h"
#include "core/qmGougeForm.h"
#include "imaging/ImageIO.h"
#include "imaging/ScanImage.h"
#include "platform/ScannerJobs.h"
#include "widgets/GlowButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

// Indexed by the pixel-type codes the device reports; ReadSourceParams skips any code outside this
// table's range.
const std::array<const char*, 10> TwainPixelTypeNames = {
    "Black&White", "GrayScale", "RGB", "Palette", "CMY", "CMYK", "YUV", "YUVK", "CIEXYZ", "LAB",
};

namespace {

// The dialog's fixed size, applied with setFixedSize in the constructor.
constexpr int ClientWidth = 519;
constexpr int ClientHeight = 359;
// Converts the image's dots per metre to dots per inch: 11811 dots/m × 0.0254 = 299.9994, which
// rounds to 300.
constexpr double MetresPerInch = 0.0254;
// Shown as the reason when ScanToImage returns a null image.
constexpr const char* UnknownImageKind = "the scanner sent an image of a kind that cannot be shown";
// Set as the open error and shown as the reason when GiveUpScan abandons a scan.
constexpr const char* NoAnswer = "the scanner did not answer";
// The resolution a device is set to when it starts at one it does not allow itself.
constexpr double SettledDpi = 300;
// How long a driver gets to stop after a cancel before the scan is given up and left to it.
constexpr int StopLimitMs = 3000;

// The same entries go into both resolution boxes; the boxes are editable, so any other whole
// number can be typed.
const char* const DpiEntries[] = {"75",   "100",  "150",  "200",  "300",  "600",  "1200",
                                  "2400", "3600", "4800", "7200", "9600", "19200"};

// Indexes of cbFileType's entries, in the order the constructor adds them.
enum TFileType
{
    FileJpeg = 0,
    FileTiff = 1,
};

// A decimal number as the edits show it: the C locale's point, and the user's own decimal
// separator accepted as well.
std::optional<double> ParseNumber(const QString& text)
{
    // The C locale is tried first; only a text it cannot read goes to the user's locale, and
    // infinities or NaN are refused so that no edge gets a non-finite value.
    bool ok = false;
    double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        value = QLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// Up to six significant digits with trailing zeros dropped, so 8.5 shows as "8.5" and 11.69291 as
// "11.6929".
QString NumberText(double value)
{
    return QString::number(value, 'g', 6);
}

// The label starts with no text; ApplyLanguage fills it.
QLabel* FieldLabel(const char* name, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Returns the same pointer so a widget can be created, named and assigned in one expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

} // namespace

// Carries the image's resolution into the save parameters; replace is passed to SaveNewFile
// unchanged, and on failure error gets the writer's message.
bool SaveScannedImage(const QImage& image, const QString& path, bool replace, QString& error)
{
    TImageIO io;
    io.Bitmap = image;
    io.Params.DPIX = int32_t(std::lround(image.dotsPerMeterX() * MetresPerInch));
    io.Params.DPIY = int32_t(std::lround(image.dotsPerMeterY() * MetresPerInch));
    if (io.SaveNewFile(path, replace))
        return true;
    error = io.errorString();
    return false;
}

// Builds the controls; their captions come later from ApplyLanguage, called on each show the
// program makes.
TFmTwain::TFmTwain(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("FmTwain"));
    setWindowTitle(QStringLiteral("Twain"));
    setFixedSize(ClientWidth, ClientHeight);
    auto* layout = new QVBoxLayout(this);

    lbPath = Named(new QLabel(QStringLiteral("Path"), this), "lbPath");
    lbPath->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lbPath);

    auto* groups = new QHBoxLayout;
    GbOptions = Named(new QGroupBox(QStringLiteral("Options"), this), "GbOptions");
    auto* options = new QFormLayout(GbOptions);
    cbSelect = Named(new QComboBox(GbOptions), "cbSelect");
    cbDpiX = Named(new QComboBox(GbOptions), "cbDpiX");
    cbDpiY = Named(new QComboBox(GbOptions), "cbDpiY");
    cbColors = Named(new QComboBox(GbOptions), "cbColors");
    lbSelect = FieldLabel("lbSelect", GbOptions);
    lbDpiX = FieldLabel("lbDpiX", GbOptions);
    lbDpiY = FieldLabel("lbDpiY", GbOptions);
    lbColors = FieldLabel("lbColors", GbOptions);
    for (QComboBox* dpi : {cbDpiX, cbDpiY}) {
        dpi->setEditable(true);
        for (const char* entry : DpiEntries)
            dpi->addItem(QString::fromLatin1(entry));
        // "0" stands for no known resolution until an open device's values are read.
        dpi->setEditText(QStringLiteral("0"));
    }
    options->addRow(lbSelect, cbSelect);
    options->addRow(lbDpiX, cbDpiX);
    options->addRow(lbDpiY, cbDpiY);
    options->addRow(lbColors, cbColors);
    groups->addWidget(GbOptions, 2);

    GbMargine = Named(new QGroupBox(QStringLiteral("Acquire frame (inch)"), this), "GbMargine");
    auto* frame = new QFormLayout(GbMargine);
    EdLeft = Named(new QLineEdit(QStringLiteral("0"), GbMargine), "EdLeft");
    EdTop = Named(new QLineEdit(QStringLiteral("0"), GbMargine), "EdTop");
    EdRight = Named(new QLineEdit(QStringLiteral("0"), GbMargine), "EdRight");
    EdBottom = Named(new QLineEdit(QStringLiteral("0"), GbMargine), "EdBottom");
    lbLeft = FieldLabel("lbLeft", GbMargine);
    lbTop = FieldLabel("lbTop", GbMargine);
    lbRight = FieldLabel("lbRight", GbMargine);
    lbBottom = FieldLabel("lbBottom", GbMargine);
    frame->addRow(lbLeft, EdLeft);
    frame->addRow(lbTop, EdTop);
    frame->addRow(lbRight, EdRight);
    frame->addRow(lbBottom, EdBottom);
    chkFrame = Named(new QCheckBox(QStringLiteral("Enable"), GbMargine), "chkFrame");
    frame->addRow(chkFrame);
    // The frame edits stay disabled until chkFrame is checked; chkFrameClick enables them.
    for (QLineEdit* edit : {EdLeft, EdTop, EdRight, EdBottom})
        edit->setEnabled(false);
    groups->addWidget(GbMargine, 1);
    layout->addLayout(groups);

    GbFile = Named(new QGroupBox(QStringLiteral("File options"), this), "GbFile");
    auto* file = new QFormLayout(GbFile);
    cbFileType = Named(new QComboBox(GbFile), "cbFileType");
    cbFileType->addItems({QStringLiteral("JPEG"), QStringLiteral("TIFF")});
    edFileName = Named(new QLineEdit(GbFile), "edFileName");
    lbFileType = FieldLabel("lbFileType", GbFile);
    lbFileName = FieldLabel("lbFileName", GbFile);
    file->addRow(lbFileType, cbFileType);
    file->addRow(lbFileName, edFileName);
    layout->addWidget(GbFile);

    auto* bottom = new QHBoxLayout;
    GbtnRefresh = Named(new TAdvGlowButton(this), "GbtnRefresh");
    GbtnNegotiate = Named(new TAdvGlowButton(this), "GbtnNegotiate");
    GbtnAcquire = Named(new TAdvGlowButton(this), "GbtnAcquire");
    for (TAdvGlowButton* button : {GbtnRefresh, GbtnNegotiate, GbtnAcquire}) {
        button->setMinimumSize(150, 30);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    bottom->addWidget(GbtnRefresh);
    bottom->addWidget(GbtnNegotiate);
    bottom->addStretch();
    bottom->addWidget(GbtnAcquire);
    layout->addLayout(bottom);

    connect(cbSelect, &QComboBox::activated, this, &TFmTwain::cbSelectChange);
    connect(GbtnRefresh, &QToolButton::clicked, this, &TFmTwain::GbtnRefreshClick);
    connect(chkFrame, &QCheckBox::clicked, this, &TFmTwain::chkFrameClick);
    connect(GbtnNegotiate, &QToolButton::clicked, this, &TFmTwain::GbtnNegotiateClick);
    connect(GbtnAcquire, &QToolButton::clicked, this, &TFmTwain::GbtnAcquireClick);

    // Started by StopScan and stopped by ScanDone; if it runs out first, GiveUpScan abandons the
    // scan.
    stopTimer_ = new QTimer(this);
    stopTimer_->setSingleShot(true);
    stopTimer_->setInterval(StopLimitMs);
    connect(stopTimer_, &QTimer::timeout, this, &TFmTwain::GiveUpScan);
}

// A scan or listing still running is cancelled and left to end on its own: nothing waits for it.
TFmTwain::~TFmTwain() = default;

// Sets every caption, title and tooltip from the language keys; FormShow calls it, so texts follow
// the current language each time the dialog is opened.
void TFmTwain::ApplyLanguage()
{
    setWindowTitle(LangText("cap_import_twain"));
    const std::pair<QLabel*, const char*> labels[] = {
        {lbSelect, "cap_select_scanner"}, {lbDpiX, "cap_dpix"},     {lbDpiY, "cap_dpiy"},
        {lbColors, "cap_colors"},         {lbLeft, "cap_left"},     {lbTop, "cap_top"},
        {lbRight, "cap_right"},           {lbBottom, "cap_bottom"}, {lbFileType, "cap_file_type"},
        {lbFileName, "cap_file_name"},
    };
    for (const auto& [label, key] : labels)
        label->setText(LangText(key));
    chkFrame->setText(LangText("cap_enable"));
    GbOptions->setTitle(LangText("cap_options"));
    GbMargine->setTitle(LangText("cap_acquire_frame"));
    GbFile->setTitle(LangText("cap_file_options"));
    GbtnAcquire->setText(LangText("cap_acquire"));
    GbtnAcquire->setToolTip(LangText("cap_acquire_hint"));
    GbtnRefresh->setText(LangText("cap_refresh_scanners"));
    GbtnRefresh->setToolTip(LangText("cap_refresh_scanners_hint"));
    GbtnNegotiate->setText(LangText("cap_negotiate"));
    GbtnNegotiate->setToolTip(LangText("cap_negotiate_hint"));
}

void TFmTwain::showEvent(QShowEvent* event)
{
    TfmParent::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window; only a
    // show the program makes resets the file name and lists the devices again.
    if (!event->spontaneous())
        FormShow();
}

void TFmTwain::FormShow()
{
    ApplyLanguage();
    lbPath->setText(LangText("text_scann_to") + QStringLiteral(": ") +
                    QDir::toNativeSeparators(TargetFolder));
    // With the year and every part two digits wide: names of one day sort and never repeat.
    edFileName->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy MM dd hh mm ss")).replace(u' ', u'_'));
    // Centres the dialog over the owner's top-level window.
    if (const QWidget* owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    ListSources();
}

void TFmTwain::GbtnRefreshClick()
{
    ListSources();
}

// Resets the dialog to no device: ReadSourceParams with the scanner closed puts back the "0"
// resolutions and empties the colours, and SetBusy keeps the controls disabled until SourcesFound
// runs.
void TFmTwain::ListSources()
{
    // SANE looks for new devices only while none is open.
    scanner_.Close();
    cbSelect->clear();
    devices_.clear();
    ReadSourceParams();
    SetBusy(true);
    // The job is made once and reused, so Finished is connected only once and SourcesFound runs
    // once per listing.
    if (!listJob_) {
        listJob_ = std::make_unique<platform::TScannerListJob>();
        connect(listJob_.get(), &platform::TScannerListJob::Finished, this, &TFmTwain::SourcesFound);
    }
    listJob_->Start();
}

void TFmTwain::SourcesFound()
{
    // The job's error is kept so that Acquire can show why no device is open.
    devices_ = listJob_->Devices;
    openError_ = listJob_->Error;
    cbSelect->clear();
    for (const platform::TScannerDevice& d : devices_) {
        // Shows vendor, model and device name; the tooltip repeats the full text for names wider
        // than the box.
        const QString name = QString::fromStdString(d.Vendor + " " + d.Model + " (" + d.Name + ")");
        cbSelect->addItem(name);
        cbSelect->setItemData(cbSelect->count() - 1, name, Qt::ToolTipRole);
    }
    SetBusy(false);
    // The first device is opened at once; with no device and no error from the job, a message of
    // its own is set.
    if (!devices_.empty()) {
        cbSelect->setCurrentIndex(0);
        cbSelectChange(0);
    } else if (openError_.isEmpty()) {
        openError_ = QStringLiteral("no scanner was found");
    }
    // Emitted whether or not a device was found.
    emit SourcesListed();
}

// The previous device is always closed first; an index of -1, as an empty box gives, leaves no
// device open, and openError_ is cleared only when a device is tried.
void TFmTwain::cbSelectChange(int index)
{
    scanner_.Close();
    if (index >= 0 && size_t(index) < devices_.size()) {
        std::string why;
        openError_.clear();
        if (!scanner_.Open(devices_[size_t(index)].Name, &why))
            openError_ = QString::fromStdString(why);
        else
            scanner_.SettleResolution(SettledDpi);
    }
    ReadSourceParams();
}

void TFmTwain::chkFrameClick()
{
    const bool on = chkFrame->isChecked();
    for (QLineEdit* edit : {EdLeft, EdTop, EdRight, EdBottom})
        edit->setEnabled(on);
    // Without a frame the whole area is scanned; with one, the edits start from the area as it is.
    if (!on && scanner_.IsOpen())
        scanner_.SetFrame(std::nullopt);
    // Refreshes the controls so the edits show the area the device now has.
    ReadSourceParams();
}

// Writes the settings and reads them back, so the controls show what the device actually accepted.
void TFmTwain::GbtnNegotiateClick()
{
    QString error;
    if (!WriteSourceParams(error))
        return ShowError(error);
    ReadSourceParams();
}

void TFmTwain::ReadSourceParams()
{
    // Cleared first, so a closed device leaves the colour box empty.
    cbColors->clear();
    if (!scanner_.IsOpen()) {
        // No device, no resolution: the placeholder of the empty dialog, not the last device's.
        for (QComboBox* dpi : {cbDpiX, cbDpiY})
            dpi->setEditText(QStringLiteral("0"));
        return;
    }
    // Whole numbers, as WriteSourceParams reads them: a device may keep its resolution as a fraction.
    cbDpiX->setEditText(QString::number(std::lround(scanner_.XResolution())));
    cbDpiY->setEditText(QString::number(std::lround(scanner_.YResolution())));
    const auto current = scanner_.PixelType();
    // The device's current mode becomes the selected entry; unknown codes get no entry.
    for (const int type : scanner_.PixelTypes()) {
        if (type < 0 || size_t(type) >= TwainPixelTypeNames.size())
            continue;
        cbColors->addItem(QString::fromLatin1(TwainPixelTypeNames[size_t(type)]), type);
        if (current == type)
            cbColors->setCurrentIndex(cbColors->count() - 1);
    }
    const auto frame = scanner_.Frame();
    // The frame group is usable only while the device reports a scan area.
    GbMargine->setEnabled(frame.has_value());
    if (frame) {
        EdLeft->setText(NumberText(frame->Left));
        EdTop->setText(NumberText(frame->Top));
        EdRight->setText(NumberText(frame->Right));
        EdBottom->setText(NumberText(frame->Bottom));
    }
}

// On failure error holds the offending label's caption and its text, such as "DPI X: 300.5", since
// toInt accepts only whole numbers.
bool TFmTwain::WriteSourceParams(QString& error)
{
    // Everything is read first: a text that is no number leaves the source as it was.
    bool okX = false, okY = false;
    const int dpiX = cbDpiX->currentText().trimmed().toInt(&okX);
    const int dpiY = cbDpiY->currentText().trimmed().toInt(&okY);
    if (!okX || !okY) {
        error =
            (okX ? lbDpiY : lbDpiX)->text() + QStringLiteral(": ") + (okX ? cbDpiY : cbDpiX)->currentText();
        return false;
    }
    platform::TScanFrame frame;
    const std::pair<QLineEdit*, double*> edges[] = {
        {EdLeft, &frame.Left}, {EdTop, &frame.Top}, {EdRight, &frame.Right}, {EdBottom, &frame.Bottom}};
    // The edges are read only when the frame is enabled; otherwise frame keeps its defaults and is
    // not used.
    if (chkFrame->isChecked()) {
        for (const auto& [edit, value] : edges) {
            const auto number = ParseNumber(edit->text());
            if (!number) {
                const QLabel* label = edit == EdLeft    ? lbLeft
                                      : edit == EdTop   ? lbTop
                                      : edit == EdRight ? lbRight
                                                        : lbBottom;
                error = label->text() + QStringLiteral(": ") + edit->text();
                return false;
            }
            *value = *number;
        }
    }
    // With no device open the controls are only checked, and the call still succeeds.
    if (!scanner_.IsOpen())
        return true;
    // The mode first: a device may offer other resolutions in another mode, and an area counted in
    // pixels depends on the resolution. A value the device refuses stays as the device has it, which
    // ReadSourceParams then shows.
    if (cbColors->currentIndex() >= 0)
        scanner_.SetPixelType(cbColors->currentData().toInt());
    scanner_.SetResolution(dpiX, dpiY);
    if (chkFrame->isChecked())
        scanner_.SetFrame(frame);
    else
        scanner_.SetFrame(std::nullopt);
    return true;
}

// True only while a scan job exists and reports itself running.
bool TFmTwain::Scanning() const
{
    return scanJob_ && scanJob_->Running();
}

// Disables every group and button while busy; on return the frame group follows the same rule as
// in ReadSourceParams rather than becoming enabled in every case.
void TFmTwain::SetBusy(bool busy)
{
    for (QWidget* w : std::initializer_list<QWidget*>{GbOptions, GbMargine, GbFile, GbtnRefresh,
                                                      GbtnNegotiate, GbtnAcquire})
        w->setEnabled(!busy);
    if (!busy)
        GbMargine->setEnabled(scanner_.IsOpen() && scanner_.Frame().has_value());
}

// A second click during a scan is ignored; the settings are written and read back before the
// device is checked, so the controls show the device's values.
void TFmTwain::GbtnAcquireClick()
{
    if (Scanning())
        return;
    QString error;
    if (!WriteSourceParams(error))
        return ShowError(error);
    ReadSourceParams();
    // openError_ may be empty, in which case only the general scan error is shown.
    if (!scanner_.IsOpen())
        return ScanFailed(openError_);
    // The name is settled before the sheet is scanned: a refused name or a declined replacement
    // costs no scan.
    const std::optional<TTarget> target = ChooseTarget();
    if (!target)
        return;
    target_ = *target;

    // Made once and bound to scanner_; Finished is connected only at creation, so ScanDone runs
    // once per scan.
    if (!scanJob_) {
        scanJob_ = std::make_unique<platform::TScanJob>(scanner_);
        connect(scanJob_.get(), &platform::TScanJob::Finished, this, &TFmTwain::ScanDone);
    }
    SetBusy(true);
    // A new progress form for each scan; its bar starts at 0 to 100 and switches to a busy
    // indicator when the job reports a negative percentage.
    progress_ = TfmParent::Create<TfmGouge>(this);
    progress_->GaugeProgress->setRange(0, 100);
    connect(progress_->BtnCancel, &QPushButton::clicked, this, &TFmTwain::StopScan);
    connect(scanJob_.get(), &platform::TScanJob::Progress, progress_,
            [bar = progress_->GaugeProgress](int percent) {
                // A hand scanner does not know where the image ends: the bar only shows that it is busy.
                if (percent < 0)
                    bar->setRange(0, 0);
                else
                    bar->setValue(percent);
            });
    progress_->show();
    scanJob_->Start();
}

// A second cancel does not restart the timer, so the driver's limit counts from the first cancel.
void TFmTwain::StopScan()
{
    if (!Scanning())
        return;
    scanJob_->Cancel();
    if (!stopTimer_->isActive())
        stopTimer_->start();
}

// Runs when the driver has not finished within StopLimitMs of a cancel.
void TFmTwain::GiveUpScan()
{
    if (!Scanning())
        return;
    // The driver keeps the call and the device; the dialog goes on without them.
    scanJob_->LeaveBehind();
    openError_ = QString::fromLatin1(NoAnswer);
    if (progress_)
        progress_->close();
    SetBusy(false);
    emit ScanFinished();
    // std::exchange reads and clears the close request; the message offers only OK, and the base
    // reject is called directly, bypassing this class's reject and its Scanning check.
    if (std::exchange(closeAfterScan_, false)) {
        ShowMsgDlg(LangText("mess_scann_err") + QStringLiteral("\n") + QString::fromLatin1(NoAnswer),
                   MsgKindError, MsgBtnOk);
        return TfmParent::reject();
    }
    ScanFailed(QString::fromLatin1(NoAnswer));
}

// Stopping the timer first keeps a finished scan from also being given up.
void TFmTwain::ScanDone()
{
    stopTimer_->stop();
    if (progress_) {
        // Disconnects the progress handler before closing the form, so no further percentage
        // reaches its bar.
        disconnect(scanJob_.get(), &platform::TScanJob::Progress, progress_, nullptr);
        progress_->close();
    }
    SetBusy(false);
    emit ScanFinished();
    // A close requested during the scan takes precedence over any result, even a good image.
    if (std::exchange(closeAfterScan_, false))
        return reject();
    if (scanJob_->Cancelled)
        return; // the user's own choice: the dialog stays for another try
    if (!scanJob_->Ok)
        return ScanFailed(scanJob_->Error);
    const QImage image = ScanToImage(scanJob_->Image);
    // Releases the raw scan data once it has been converted.
    scanJob_->Image = platform::TScanImage();
    if (image.isNull())
        return ScanFailed(QString::fromLatin1(UnknownImageKind));
    SaveScan(image);
}

// OK closes the dialog; Cancel keeps it open for another try.
void TFmTwain::ScanFailed(const QString& reason)
{
    QString text = LangText("mess_scann_err");
    if (!reason.isEmpty())
        text += QStringLiteral("\n") + reason;
    if (ShowMsgDlg(text, MsgKindError, MsgBtnOk | MsgBtnCancel) == MsgResultOk)
        reject();
}

void TFmTwain::ShowError(const QString& reason)
{
    ShowMsgDlg(LangText("mess_error") + QStringLiteral("\n") + reason, MsgKindError, MsgBtnOk);
}

// Returns the full path and whether an existing file may be replaced, or nothing after showing an
// error or getting a refusal.
std::optional<TFmTwain::TTarget> TFmTwain::ChooseTarget()
{
    // The name comes from the user: it names a file in the target folder and nothing else.
    const QString name = edFileName->text().trimmed();
    if (name.isEmpty() || name == u'.' || name == QStringLiteral("..") || name.contains(u'/') ||
        name.contains(QChar(0))) {
        ShowError(lbFileName->text() + QStringLiteral(": ") + name);
        return std::nullopt;
    }
    // Without a folder the name would land wherever the program happens to run.
    if (!QDir::isAbsolutePath(TargetFolder)) {
        ShowError(lbPath->text());
        return std::nullopt;
    }
    const QString extension =
        cbFileType->currentIndex() == FileTiff ? QStringLiteral(".tif") : QStringLiteral(".jpg");
    // The extension follows the file type: folder "/scans", name "page1" and TIFF give
    // "/scans/page1.tif".
    TTarget target{QDir(TargetFolder).filePath(name + extension), false};
    if (QFileInfo::exists(target.Path)) {
        // The path replaces the "%s" placeholder in the language text.
        const QString question = LangText("mess_file_exists").replace(QStringLiteral("%s"), target.Path);
        if (ShowMsgDlg(question, MsgKindConfirmation, MsgBtnYes | MsgBtnNo) != MsgResultYes)
            return std::nullopt;
        // Replacement is permitted only for a file the user agreed to overwrite.
        target.Replace = true;
    }
    return target;
}

// The dialog is accepted before the main window shows the new file.
void TFmTwain::SaveScan(const QImage& image)
{
    // A file that appeared at the name during the scan is not replaced unasked: the save refuses.
    QString error;
    if (!SaveScannedImage(image, target_.Path, target_.Replace, error))
        return ShowError(QDir::toNativeSeparators(target_.Path) + QStringLiteral(": ") + error);
    accept();
    if (MainWindow)
        MainWindow->ShowAcquiredFile(target_.Path);
}

// Overrides the base reject, so every close goes through this check.
void TFmTwain::reject()
{
    // Closing while a scan runs cancels it; the dialog closes once the scanner has stopped, or
    // after StopLimit with word that the scanner did not answer.
    if (Scanning()) {
        closeAfterScan_ = true;
        return StopScan();
    }
    TfmParent::reject();
}
