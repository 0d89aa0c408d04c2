/*
 * Builds the information-sheet dialog and fills, prints or exports its sheet. The constructor lays
 * out the field boxes, option boxes and buttons and restores their ticks from the settings; the
 * destructor writes them back. Each action first empties PrintGrid with ClearGrid, then adds files
 * with AddFileToGrid: one block per file stacked in two columns, or, in the horizontal spreadsheet
 * layout, one column per file after a shared names column. Printing uses PrintSheet and the one
 * printer_ kept for the dialog's life. Export runs ChooseTargetAndExport, then ExportFiles, which
 * reads the files in a batch and passes the sheet to SaveGrid to be written as xls or rtf.
 */
#include "tools/qmPrintInfo.h"

#include "base/qmIniRegistry.h"
#include "core/InfoLines.h"
#include "core/MainWindowIntf.h"
#include "core/MesssagDlg.h"
#include "core/SheetLines.h"
#include "core/nvFileDialog.h"
#include "core/nvFolderDialog.h"
#include "core/qmDm.h"
#include "core/qmIptcText.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "metadata/ExifReader.h"
#include "metadata/MakerNoteLines.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "platform/ShellOpen.h"
#include "tools/GridPrinter.h"
#include "tools/ReadFiles.h"
#include "tools/RtfWriter.h"
#include "tools/XlsWriter.h"
#include "ui/SheetBlocks.h"
#include "ui/qmFrIPTC.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <span>

namespace {

// The dialog's client size in pixels; setFixedSize in the constructor stops it from being resized.
constexpr int ClientWidth = 394;
constexpr int ClientHeight = 228;

// The texts of one mode: the caption and open-box language keys, the file dialog filter, and the
// extension the export appends. The print entry leaves the last three empty.
struct TModeInfo
{
    const char* CaptionKey;
    const char* OpenKey;
    const char* Filter;
    const char* Ext;
};

// By mode: print, spreadsheet, rich text.
constexpr TModeInfo Modes[] = {
    {"cap_print_info", "", "", ""},
    {"cap_export_to_exel", "cap_open_in_exel", "Microsoft Office Exel|*.xls", ".xls"},
    {"cap_export_to_word", "cap_open_in_word", "Rich Text Format|*.rtf", ".rtf"},
};

// Clamps an out-of-range mode to the last entry, so a mode of 7 reads the rich-text entry instead
// of reading past the array.
const TModeInfo& ModeInfo(uint8_t mode)
{
    return Modes[std::min<size_t>(mode, std::size(Modes) - 1)];
}

// Lets a section write the names column of the horizontal layout together with the values of a file
// other than the first: it writes its values into column 1, which lands in the file's column.
class TColumnRedirect : public TPrintGrid
{
public:
    // Holds a reference to grid, so it must not outlive it; AddFileToGrid creates it on the stack
    // for a single call.
    TColumnRedirect(TPrintGrid& grid, int valueColumn) : grid_(grid), valueColumn_(valueColumn) {}

    int RowCount() const override { return grid_.RowCount(); }
    void SetRowCount(int rows) override { grid_.SetRowCount(rows); }
    int ColCount() const override { return grid_.ColCount(); }
    int AddRow() override { return grid_.AddRow(); }
    void SetCell(int column, int row, const QString& text) override { grid_.SetCell(Map(column), row, text); }
    QString Cell(int column, int row) const override { return grid_.Cell(Map(column), row); }
    // Only the start column is mapped; the column and row spans pass through unchanged.
    void MergeCells(int column, int row, int columns, int rows) override
    {
        grid_.MergeCells(Map(column), row, columns, rows);
    }

private:
    // Only column 1 moves; column 0, the names, and every other column pass through. Example: with
    // valueColumn 3, SetCell(1, 5, v) writes cell (3, 5), while SetCell(0, 5, name) stays at (0,
    // 5).
    int Map(int column) const { return column == 1 ? valueColumn_ : column; }

    TPrintGrid& grid_;
    int valueColumn_;
};

QString FileNameOnly(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

// The printer is created once, at high resolution. Page settings chosen under Settings therefore
// still hold for Preview and Print. ApplyLanguage runs last, once every widget it labels exists.
TfmPrintInfo::TfmPrintInfo(QWidget* owner)
    : TfmParent(owner), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    setObjectName(QStringLiteral("fmPrintInfo"));
    setFixedSize(ClientWidth, ClientHeight);

    const auto check = [](QWidget* parent, const char* name) {
        auto* box = new QCheckBox(parent);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    gbFields = new QGroupBox(this);
    gbFields->setObjectName(QStringLiteral("gbFields"));
    cbMain = check(gbFields, "cbMain");
    cbExif = check(gbFields, "cbExif");
    cbIptc = check(gbFields, "cbIptc");
    cbMakerNotes = check(gbFields, "cbMakerNotes");
    auto* fields = new QGridLayout(gbFields);
    fields->addWidget(cbMain, 0, 0);
    fields->addWidget(cbExif, 0, 1);
    fields->addWidget(cbIptc, 1, 0);
    fields->addWidget(cbMakerNotes, 1, 1);

    gbOptions = new QGroupBox(this);
    gbOptions->setObjectName(QStringLiteral("gbOptions"));
    cbOpen = check(gbOptions, "cbOpen");
    cbSingleFile = check(gbOptions, "cbSingleFile");
    rbVertical = new QRadioButton(gbOptions);
    rbVertical->setObjectName(QStringLiteral("rbVertical"));
    rbHorizontal = new QRadioButton(gbOptions);
    rbHorizontal->setObjectName(QStringLiteral("rbHorizontal"));
    auto* options = new QGridLayout(gbOptions);
    options->addWidget(cbOpen, 0, 0);
    options->addWidget(cbSingleFile, 1, 0);
    options->addWidget(rbVertical, 0, 1);
    options->addWidget(rbHorizontal, 1, 1);

    // No button takes Enter through auto-default; only gbtnOk is made the default, so Enter takes
    // the OK path.
    const auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    gbtnPreview = button("gbtnPreview");
    gbtnSettings = button("gbtnSettings");
    gbtnOk = button("gbtnOk");
    gbtnOk->setDefault(true);
    gbtnCancel = button("gbtnCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(gbtnPreview);
    buttons->addWidget(gbtnSettings);
    buttons->addStretch(1);
    buttons->addWidget(gbtnOk);
    buttons->addWidget(gbtnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbFields, 1);
    layout->addWidget(gbOptions);
    layout->addLayout(buttons);

    // The action runs first and the dialog is accepted after it, whatever the action's outcome.
    // gbtnOkClick hides the dialog before its own dialogs appear.
    connect(gbtnOk, &QPushButton::clicked, this, [this] {
        gbtnOkClick();
        accept();
    });
    connect(gbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(gbtnSettings, &QPushButton::clicked, this, &TfmPrintInfo::gbtnSettingsClick);
    connect(gbtnPreview, &QPushButton::clicked, this, &TfmPrintInfo::gbtnPreviewClick);
    connect(cbSingleFile, &QCheckBox::clicked, this, &TfmPrintInfo::cbSingleFileClick);
    // Both layout buttons share one handler, since UpdateOptions reads the state of both.
    connect(rbVertical, &QRadioButton::clicked, this, &TfmPrintInfo::rbVerticalClick);
    connect(rbHorizontal, &QRadioButton::clicked, this, &TfmPrintInfo::rbVerticalClick);

    // The default asks with a yes/no confirmation box; a caller may replace AskOverwrite before
    // exporting.
    AskOverwrite = [](const QString& question) {
        return ShowMsgDlg(question, MsgKindConfirmation, MsgBtnYes | MsgBtnNo) == MsgResultYes;
    };

    const TRegestrySettings settings;
    cbSingleFile->setChecked(settings.ReadSingFileExp());
    // Both radio buttons are set from one setting, so exactly one of them starts checked.
    const bool vertical = settings.ReadVertExp();
    rbVertical->setChecked(vertical);
    rbHorizontal->setChecked(!vertical);
    cbMain->setChecked(settings.ReadExportMain());
    cbExif->setChecked(settings.ReadExportExif());
    cbIptc->setChecked(settings.ReadExportIPTC());
    cbMakerNotes->setChecked(settings.ReadMakerNotes());
    ApplyLanguage();
}

// Reads the boxes in the destructor body. The child widgets are deleted later by the QWidget base
// destructor, so they still exist here.
TfmPrintInfo::~TfmPrintInfo()
{
    const TRegestrySettings settings;
    settings.WriteSingFileExp(cbSingleFile->isChecked());
    settings.WriteVertExp(rbVertical->isChecked());
    settings.WriteExportMain(cbMain->isChecked());
    settings.WriteExportExif(cbExif->isChecked());
    settings.WriteExportIPTC(cbIptc->isChecked());
    settings.WriteMakerNotes(cbMakerNotes->isChecked());
}

// The open box is relabelled only for a mode that has an open key. In print mode its text stays as
// it was, and SetMode hides the box there.
void TfmPrintInfo::ApplyLanguage()
{
    cbMain->setText(LangText("cap_main_info"));
    cbExif->setText(LangText("cap_exif_info"));
    cbIptc->setText(LangText("cap_iptc_info"));
    cbMakerNotes->setText(LangText("cap_maker_notes_info"));
    cbSingleFile->setText(LangText("cap_single_file"));
    gbtnOk->setText(LangText("cap_ok"));
    gbtnCancel->setText(LangText("cap_cancel"));
    gbtnSettings->setText(LangText("cap_settings"));
    gbtnPreview->setText(LangText("cap_preview"));
    rbVertical->setText(LangText("cap_vertical"));
    rbHorizontal->setText(LangText("cap_horizontal"));
    gbOptions->setTitle(LangText("cap_options"));
    const TModeInfo& info = ModeInfo(Mode);
    setWindowTitle(LangText(info.CaptionKey));
    if (*info.OpenKey)
        cbOpen->setText(LangText(info.OpenKey));
}

// Clamps the mode the same way ModeInfo does. Files must be set before this call, since their
// count decides whether cbSingleFile shows. With several files in spreadsheet mode and the
// single-file box unticked, cbOpen is cleared and greyed, as UpdateOptions also does.
void TfmPrintInfo::SetMode(uint8_t mode)
{
    Mode = std::min<uint8_t>(mode, ModeRichText);
    const bool print = Mode == ModePrint;
    gbOptions->setVisible(!print);
    gbtnSettings->setVisible(print);
    gbtnPreview->setVisible(print);
    cbOpen->setVisible(!print);
    const bool several = Files.size() > 1;
    cbSingleFile->setVisible(several && !print);
    if (Mode == ModeSpreadsheet && several && !cbSingleFile->isChecked()) {
        cbOpen->setChecked(false);
        cbOpen->setEnabled(false);
    }
    ApplyLanguage();
}

// Returns at once when no files are set. With the single-file box ticked, cbOpen is forced on and
// enabled, and the layout buttons show only for several files in spreadsheet mode. Unticked, the
// layout buttons hide, and for several files cbOpen is cleared and greyed. Maker notes are greyed
// while horizontal is checked in spreadsheet mode, because the horizontal branch of AddFileToGrid
// writes no maker notes.
void TfmPrintInfo::UpdateOptions()
{
    if (Files.isEmpty())
        return;
    const bool several = Files.size() > 1;
    if (cbSingleFile->isChecked()) {
        const bool layouts = several && Mode == ModeSpreadsheet;
        rbVertical->setVisible(layouts);
        rbHorizontal->setVisible(layouts);
        cbOpen->setChecked(true);
        cbOpen->setEnabled(true);
    } else {
        rbVertical->setVisible(false);
        rbHorizontal->setVisible(false);
        if (several) {
            cbOpen->setChecked(false);
            cbOpen->setEnabled(false);
        } else {
            cbOpen->setEnabled(true);
        }
    }
    cbMakerNotes->setEnabled(!(Mode == ModeSpreadsheet && rbHorizontal->isChecked()));
}

// Two columns by one row. AddFileToGrid treats RowCount() == 1 as an empty sheet and sets the
// columns there instead of adding a title row. Clearing namesWritten_ lets the next horizontal
// file write the names column again.
void TfmPrintInfo::ClearGrid()
{
    PrintGrid = TPrintGridTable(2, 1);
    namesWritten_ = false;
}

// True only in spreadsheet mode while the layout buttons show. A hidden rbVertical, as with one
// file or with the single-file box unticked, means the vertical layout whatever its tick.
bool TfmPrintInfo::Horizontal() const
{
    return Mode == ModeSpreadsheet && !rbVertical->isHidden() && !rbVertical->isChecked();
}

QString TfmPrintInfo::SectionsFileName(int i, const TImageIO& image) const
{
    // The sections describe the image, so its name heads them; the list's name only when there is
    // no image.
    if (!image.Params.FILENAME.empty())
        return FileNameOnly(QString::fromStdU16String(image.Params.FILENAME));
    // Falls back to the list's entry, or to an empty name when i is out of range.
    return i >= 0 && i < Files.size() ? FileNameOnly(Files[i]) : QString();
}

// Uses DM's main image when there is one. Otherwise an empty image is used, whose title comes from
// the list's name.
void TfmPrintInfo::AddFileToGrid(int i)
{
    if (DM)
        AddFileToGrid(i, DM->ImageMain);
    else
        AddFileToGrid(i, TImageIO());
}

void TfmPrintInfo::AddFileToGrid(int i, const TImageIO& image)
{
    const QString name = SectionsFileName(i, image);
    const TIOParamsVals& record = image.Params;
    const LocaleFormats formats = LocaleFormats::Current();
    // The IPTC section is built only when its box is ticked. It passes 1 or 0 according to
    // TfrIPTC::IsUtf8.
    const auto iptc = [&] {
        return std::vector{
            IptcSectionOf(ReadIptcValues(record.IPTC_INFO, TfrIPTC::IsUtf8() ? 1 : 0, formats))};
    };
    if (Horizontal()) {
        // On an empty sheet the columns are sized once: the names column plus one per listed file.
        // Example: 3 files give 4 columns, with file i in column i + 1.
        if (PrintGrid.RowCount() == 1)
            PrintGrid.SetColCount(int(Files.size()) + 1);
        PrintGrid.SetCell(i + 1, 0, name);
        TColumnRedirect firstColumn(PrintGrid, i + 1);
        // Until the names are in, this file's sections write them: through the redirect, as column 0.
        TPrintGrid& target = namesWritten_ ? static_cast<TPrintGrid&>(PrintGrid) : firstColumn;
        // The first file written passes column 0 through the redirect; every later file passes i
        // to the plain grid.
        const int column = namesWritten_ ? i : 0;
        // Main info is asked for with false here and with true in the vertical branch; this layout
        // writes no maker-notes section.
        if (cbMain->isChecked())
            AppendInfoColumn(target, cbMain->text(), InfoLines(image, false), column);
        if (cbExif->isChecked())
            AppendSectionsColumn(target, cbExif->text(), ExifSectionsOf(&record, formats), column);
        if (cbIptc->isChecked())
            AppendSectionsColumn(target, cbIptc->text(), iptc(), column);
        // Set only after this file's sections are written, so only the first file written fills
        // the names column.
        namesWritten_ = true;
        return;
    }

    // The first file's title takes row 0 of the empty sheet, and each later file adds a row for
    // its title, so the blocks stack. Each title spans both columns.
    int titleRow = 0;
    if (PrintGrid.RowCount() == 1)
        PrintGrid.SetColCount(2);
    else
        titleRow = PrintGrid.AddRow();
    PrintGrid.MergeCells(0, titleRow, 2, 1);
    PrintGrid.SetCell(0, titleRow, name);
    static const QStringList none;
    // Fields hidden in the main window are passed to the EXIF and IPTC blocks; without a main
    // window, none are hidden.
    const QStringList& hidden = MainWindow ? MainWindow->GetHiddenFields() : none;
    if (cbMain->isChecked())
        AppendInfoBlock(PrintGrid, cbMain->text(), InfoLines(image, true));
    // EXIF is added only when the record has it, and IPTC only when it holds entries. The main and
    // maker-notes blocks are added whenever their boxes are ticked.
    if (cbExif->isChecked() && record.EXIF_HASEXIF)
        AppendSectionsBlock(PrintGrid, cbExif->text(), ExifSectionsOf(&record, formats), hidden, true);
    if (cbIptc->isChecked() && record.IPTC_INFO.Count() != 0)
        AppendSectionsBlock(PrintGrid, cbIptc->text(), iptc(), hidden, false);
    if (cbMakerNotes->isChecked()) {
        // The maker notes are decoded again from the file, by a reader of this file's own.
        TimgData reader;
        AppendMakerNotesBlock(PrintGrid, cbMakerNotes->text(), MakerNoteLinesOf(record, reader, formats));
    }
}

// With several files and the single-file box unticked, a folder is chosen and ExportFiles writes
// one file per photo. Otherwise one file is chosen. For several files the default name is a
// timestamp in the documents folder. For one file it is the focused file's name with the mode's
// extension, beside that file: /pics/a.b.jpg gives /pics/a.b.xls, since completeBaseName drops
// only the last suffix. With nothing focused, the default is the documents folder.
void TfmPrintInfo::ChooseTargetAndExport()
{
    const TModeInfo& info = ModeInfo(Mode);
    const QString ext = QString::fromLatin1(info.Ext);
    const QString documents = GetSpecialFolder(CSIDL_PERSONAL);
    const QString docs = documents + u'/';
    const bool several = Files.size() > 1;
    if (several && !cbSingleFile->isChecked()) {
        std::unique_ptr<TnvFolderDialog> dialog(TfmParent::Create<TnvFolderDialog>(this));
        dialog->setWindowTitle(LangText("cap_browse_folders"));
        dialog->Folder = documents;
        if (dialog->Execute())
            ExportFiles(dialog->GetFolder(), QString());
        return;
    }

    std::unique_ptr<TnvFileDialog> dialog(TfmParent::Create<TnvFileDialog>(this));
    dialog->Filter = QString::fromLatin1(info.Filter);
    dialog->DefaultExt = ext;
    dialog->setWindowTitle(LangText("cap_save_file"));
    if (several) {
        dialog->FileName = docs + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmm")) + ext;
    } else {
        const QFileInfo focused(MainWindow ? MainWindow->GetFocusedPath() : QString());
        dialog->FileName = focused.fileName().isEmpty()
                               ? docs
                               : focused.absolutePath() + u'/' + focused.completeBaseName() + ext;
    }
    if (!dialog->Execute())
        return;
    // The file dialog has asked before choosing an existing file.
    confirmedTarget_ = dialog->GetFileName();
    // Kept so that SaveGrid does not ask again about this same path.
    ExportFiles(QString(), confirmedTarget_);
}

// Starts from an empty sheet. With several files and a main window, ForEachReadFile reads each
// file. In folder mode each file gets a freshly cleared sheet, saved as its base name plus the
// extension, so a.jpg becomes folder/a.xls. In single mode all files go into one sheet. A single
// file is added from the current image instead of being read again.
void TfmPrintInfo::ExportFiles(const QString& folder, const QString& target)
{
    const QString ext = QString::fromLatin1(ModeInfo(Mode).Ext);
    ClearGrid();
    const qsizetype n = Files.size();
    const bool single = folder.isEmpty();
    if (n > 1 && MainWindow) {
        const TBatchRun run =
            ForEachReadFile(Files, QStringLiteral("mess_export_data"),
                            [&](int i, const QString& path, const TImageIO& image, QString& error) {
                                if (!single) {
                                    ClearGrid();
                                    AddFileToGrid(i, image);
                                    const QFileInfo file(path);
                                    return SaveGrid(folder + u'/' + file.completeBaseName() + ext, error)
                                               ? TBatchResult::Done
                                               : TBatchResult::Failed;
                                }
                                AddFileToGrid(i, image);
                                return TBatchResult::Done;
                            });
        // A cancelled single-target run saves nothing. A cancelled folder run keeps the files
        // already written.
        if (run.Cancelled && single) {
            MainWindow->ResetStatusProgress();
            return;
        }
    } else if (n == 1) {
        AddFileToGrid(0);
    }
    // The single target is written once, after all files are in. A failure is shown only when a
    // main window can show it.
    if (single && n > 0) {
        QString error;
        if (!SaveGrid(target, error) && MainWindow)
            MainWindow->ShowFileError(target, error);
    }
    if (MainWindow)
        MainWindow->ResetStatusProgress();
}

// Asks only about a path that exists and is not the one the file dialog already confirmed. The
// spreadsheet question names the path, since folder mode may ask about many files. Declining
// returns true, so the batch counts that file as done.
bool TfmPrintInfo::SaveGrid(const QString& path, QString& error)
{
    if (QFileInfo::exists(path) && path != confirmedTarget_) {
        const QString question = Mode == ModeSpreadsheet
                                     ? QStringLiteral("File %1 already exists\nOk to overwrite ?").arg(path)
                                     : QStringLiteral("File already exists\nOk to overwrite ?");
        if (!AskOverwrite(question))
            return true;
    }
    QByteArray bytes;
    if (Mode == ModeSpreadsheet) {
        // Only the xls conversion reports failure with a reason; the rtf conversion returns its
        // bytes directly.
        if (!GridToXls(PrintGrid, bytes, error))
            return false;
    } else {
        bytes = GridToRtf(PrintGrid);
    }
    std::string reason;
    // The span only views the QByteArray's bytes, so bytes must outlive the write, which finishes
    // within this scope.
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                        size_t(bytes.size()));
    if (!platform::WriteSharedFile(platform::LocalPath(path), data, &reason)) {
        error = QString::fromStdString(reason);
        return false;
    }
    // A greyed box opens nothing, whatever its tick.
    if (cbOpen->isChecked() && cbOpen->isEnabled())
        platform::OpenDocument(path, [path](const QString& reason) {
            ShowMsgDlg(LangTextOr("mess_open_failed", "The file was saved, but it could not be opened:") +
                           QStringLiteral("\n\n") + path + u'\n' + reason,
                       MsgKindError, MsgBtnOk);
        });
    return true;
}

void TfmPrintInfo::PrintSheet()
{
    // Without a printer to print on unasked (none is set up, no file named for PDF output, or the
    // last one failed) the user chooses one.
    const bool ready = !printFailed_ && (printer_->outputFormat() == QPrinter::PdfFormat
                                             ? !printer_->outputFileName().isEmpty()
                                             : !printer_->printerName().isEmpty());
    if (!ready) {
        // Cancelling the print dialog prints nothing and leaves printFailed_ as it was.
        QPrintDialog dialog(printer_.get(), this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    QString reason;
    // Records this attempt's outcome: a success clears an earlier failure, so the next print goes
    // straight to the printer.
    printFailed_ = !PaintGrid(PrintGrid, *printer_, reason);
    if (!printFailed_)
        return;
    if (MainWindow)
        MainWindow->ShowFileError(QString(), reason);
    else
        ShowMsgDlg(LangText("mess_error") + QStringLiteral("\n") + reason, MsgKindError, MsgBtnOk);
}

// Hides the dialog first so the file, folder and print dialogs show alone; the OK handler calls
// accept afterwards. Printing uses only the first file, built from the current image.
void TfmPrintInfo::gbtnOkClick()
{
    hide();
    if (Mode == ModePrint) {
        ClearGrid();
        AddFileToGrid(0);
        PrintSheet();
    } else {
        ChooseTargetAndExport();
    }
}

// The page settings chosen here stay in printer_ and are reused by Preview and Print.
void TfmPrintInfo::gbtnSettingsClick()
{
    ClearGrid();
    AddFileToGrid(0);
    QPageSetupDialog dialog(printer_.get(), this);
    dialog.exec();
}

// A sheet holding only its title row has no section to show, so no preview opens.
void TfmPrintInfo::gbtnPreviewClick()
{
    ClearGrid();
    AddFileToGrid(0);
    if (PrintGrid.RowCount() <= 1)
        return;
    TPreviewDlg preview(PrintGrid, *printer_, this);
    // Printing from the preview runs PrintSheet on the same grid and printer.
    connect(&preview, &TPreviewDlg::PrintRequested, this, &TfmPrintInfo::PrintSheet);
    preview.exec();
}

void TfmPrintInfo::cbSingleFileClick()
{
    UpdateOptions();
}

void TfmPrintInfo::rbVerticalClick()
{
    UpdateOptions();
}

// The options are updated on every show, after the caller has set Files and Mode.
void TfmPrintInfo::showEvent(QShowEvent* event)
{
    TfmParent::showEvent(event);
    UpdateOptions();
}
