// The Exif panel: the Exif, GPS and Windows XP fields of the current image as a grid of 108 fields
// under three headings. The cells hold the raw value texts read from the record; captions, units and
// code captions are produced when a cell is drawn.
#pragma once

#include "base/EditorKind.h"
#include "base/LocaleFormats.h"
#include "core/ParentFrame.h"
#include "widgets/MetaGridModel.h"

#include <QString>
#include <QStringList>

class QFrame;
struct TViewState;
class TImageIO;
class TIOParamsVals;
class TMetaGrid;
struct TMetaEdit;
class TPrintGrid;

class TfrExif : public TFrParent, private TGridFieldInfo
{
    Q_OBJECT

public:
    // image: the image whose record is shown, the data module's current image in the program; without
    // one every field is empty.
    explicit TfrExif(QWidget* owner = nullptr, TImageIO* image = nullptr);

    // Builds the rows and makes the first field current; the colour scheme comes with the main window's.
    void AfterConstruction() override;
    // Captions are produced when drawn: nothing to re-read.
    // Captions and value texts are produced when drawn: the grid is told to draw them again.
    void ApplyLanguage() override;

    QFrame* AdvPanel1;
    TMetaGrid* StrGrid;

    void BuildRows();
    // Shows the record: editing on, marks cleared, values read.
    void ShowCurrent();
    // Every row shown gets the raw value of its field; marks stay.
    void ShowValues();
    void SetReadOnly(bool flag);
    void ClearValues();
    void ClearModified();
    bool HasModifiedRows() const;
    void ShowGrid();
    void HideGrid();
    bool HasNoExif() const;

    // The raw value text of a field: what its cell, backups and templates hold.
    QString RawValue(const QString& name) const;
    // The text drawn for a cell (column 0 the caption, column 1 the value's display).
    QString DisplayText(const QString& name, const QString& value, int column) const override;
    // The value cell of the first row shown named name; empty when there is none.
    QString RowValue(const QString& name) const;
    static TEditorKind KindOfField(const QString& name);
    static QString FieldTagHex(const QString& name);

    // The main window's display state (hidden fields, editor under the mouse); not owned. Applies
    // the hidden fields at once.
    void SetViewState(const TViewState* view);
    void ApplyHiddenFields();
    // Shows every row, then hides those whose name is in list (without regard to case).
    void HideRows(const QStringList& list);

    // Appends the 108 name and value lines in table order, hidden or not: raw (name=raw value, for
    // backups, templates and CSV) or display (caption=display text, for information sheets).
    void GetValues(QStringList& list, bool raw) const;
    // The information-sheet block: a title, the three headings and the fields that have a value.
    void AppendToPrintGrid(TPrintGrid& grid, const QString& title) const;
    // The information-sheet column of one file (column 0 also writes the captions).
    void AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column) const;

    // The editor items of a field: the combo items of the grid's own combo box (exposure time,
    // F-number, exposure bias) and the two-column list or memo of a field with its own editor.
    static void FillComboItems(const QString& name, TGridEditor& editor);
    static void FillEditLink(const QString& name, TGridEditor& editor);

    // Editing. The panel writes no file: the marked rows become an edit (AddEdits) that the save
    // service applies to the file's own record. Every operation that gives false keeps why in
    // errorString().

    // The marked rows shown as Exif fields of edit, with their texts as typed.
    void AddEdits(TMetaEdit& edit);
    // Name and value lines of a template or backup into the record (lines of other fields change
    // nothing), then the values shown again and the rows whose value changed marked. A line that cannot
    // be applied ("1/0") refuses the whole list: nothing changes and nothing is marked.
    bool SetValuesAndMark(const QStringList& list);
    // One field text as its row shows it into the record (the date and time rows each give their half).
    bool ApplyFieldText(const QString& name, const QString& text);
    // One raw text into its field; also "Datetime", "DateTimeOriginal" and "DateTimeDigitized".
    bool SetRecordField(const QString& name, const QString& text);
    // Why the last failing operation failed.
    const QString& errorString() const { return error_; }

    const LocaleFormats& Formats() const override { return formats_; }
    // The user's formats; taken from the default locale when the panel is made.
    void SetFormats(const LocaleFormats& formats);

signals:
    // The user changed a value cell; the main window enables saving.
    void OnCellsChanged(QWidget* grid, int row, int column);

private:
    QString HintText(const QString& name, const QString& value, int column) const override;
    TGridEditor Editor(const QString& name) const override;

    void StrGridClickCell(int row, int column);
    void StrGridMouseEnter();

    bool Fail(const QString& why);

    TIOParamsVals* record_;
    LocaleFormats formats_;
    const TViewState* view_ = nullptr;
    QString error_;
};
