// The information sheets: the metadata of the selected files laid out as a table of headings, names
// and values, printed, or written as a spreadsheet (".xls") or a rich-text document (".rtf"). Each
// file's sections are made from its own record, with the lines the metadata panels show.
#pragma once

#include "core/ParentForm.h"
#include "widgets/PrintGridTable.h"

#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class TImageIO;

class TfmPrintInfo : public TfmParent
{
    Q_OBJECT

public:
    enum : uint8_t
    {
        ModePrint = 0,
        ModeSpreadsheet = 1,
        ModeRichText = 2,
    };

    // The option boxes start from the settings.
    explicit TfmPrintInfo(QWidget* owner = nullptr);
    // Keeps the option boxes in the settings, also after Cancel.
    ~TfmPrintInfo() override;

    QGroupBox* gbFields;
    QCheckBox* cbMain;
    QCheckBox* cbExif;
    QCheckBox* cbIptc;
    QCheckBox* cbMakerNotes;
    QGroupBox* gbOptions;
    QCheckBox* cbOpen;
    QCheckBox* cbSingleFile;
    QRadioButton* rbVertical;
    QRadioButton* rbHorizontal;
    QPushButton* gbtnPreview;
    QPushButton* gbtnSettings;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;
    // The sheet as the actions fill it.
    TPrintGridTable PrintGrid;

    // The selected files, set by the caller.
    QStringList Files;
    uint8_t Mode = ModePrint;

    // Asks whether an existing file may be replaced; true to replace. A message box unless replaced.
    std::function<bool(const QString& question)> AskOverwrite;

    void ApplyLanguage() override;
    // Print, spreadsheet or rich text: caption and which options show.
    void SetMode(uint8_t mode);
    // Which options show and may be changed, from the single-file box and the layout.
    void UpdateOptions();
    // An empty sheet of one row.
    void ClearGrid();
    // Adds file i's block (or its column in the horizontal layout) from the current image, which
    // is what the sections describe; nothing is loaded here.
    void AddFileToGrid(int i);
    // The same from image, file i read into a record of its own.
    void AddFileToGrid(int i, const TImageIO& image);
    // Asks for the target file or folder and exports to it.
    void ChooseTargetAndExport();
    // Fills the sheet and writes it: to target (one file for all), or one file per photo into
    // folder (when folder is not empty).
    void ExportFiles(const QString& folder, const QString& target);
    // Writes the sheet in the mode's format; asks first when path exists (declining writes nothing
    // and is no failure); opens the result when cbOpen is checked. False with the reason.
    bool SaveGrid(const QString& path, QString& error);
    // The print settings, kept while the dialog lives.
    QPrinter& Printer() { return *printer_; }

    void gbtnOkClick();
    void gbtnSettingsClick();
    void gbtnPreviewClick();
    void cbSingleFileClick();
    void rbVerticalClick();

protected:
    // FormShow.
    void showEvent(QShowEvent* event) override;

private:
    bool Horizontal() const;
    QString SectionsFileName(int i, const TImageIO& image) const;
    void PrintSheet();

    std::unique_ptr<QPrinter> printer_;
    // Set once the names column of the horizontal layout holds its names: the first file written
    // need not be the first of the list (it may be gone or fail to load).
    bool namesWritten_ = false;
    // The last print failed: the next one asks for the printer again.
    bool printFailed_ = false;
    // A target the file dialog already confirmed replacing; not asked about twice.
    QString confirmedTarget_;
};
