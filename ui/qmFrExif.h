// The Exif panel: the Exif, GPS and Windows XP fields of the current image as a grid of 108 fields
// under three headings. The cells hold the raw value texts read from the record; captions, units and
// code captions are produced when a cell is drawn.
#pragma once

#include "base/EditorKind.h"
#include "base/LocaleFormats.h"
#include "core/ParentFrame.h"
#include "widgets/MetaGridModel.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class QFrame;
struct TViewState;
class TImageIO;
class TMetaGrid;
struct TMetaEdit;
class TIOParamsVals;
class TPrintGrid;
struct TFieldSection;

class TfrExif : public TFrParent, private TGridFieldInfo
{
    Q_OBJECT

public:
    // image: the image whose record is shown, the data module's current image in the program; without
    // one every field is empty. The panel never writes it: templates and restores go into a working
    // copy of the panel's own.
    explicit TfrExif(QWidget* owner = nullptr, const TImageIO* image = nullptr);

    // Builds the rows and makes the first field current; the colour scheme comes with the main window's.
    void AfterConstruction() override;
    // Captions are produced when drawn: nothing to re-read.
    // Captions and value texts are produced when drawn: the grid is told to draw them again.
    void ApplyLanguage() override;

    QFrame* AdvPanel1;
    TMetaGrid* StrGrid;

    void BuildRows();
    // Shows the record: editing on, marks cleared, pending values dropped, values read.
    void ShowCurrent();
    // Every row shown gets the raw value of its field; marks stay.
    void ShowValues();
    void SetReadOnly(bool flag);
    // Empties every row shown and drops the pending values.
    void ClearValues();
    void ClearModified();
    bool HasModifiedRows() const;
    void ShowGrid();
    void HideGrid();
    bool HasNoExif() const;

    // The raw value text of a field, pending values included: what its cell, backups and templates hold.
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
    // The same lines as a backup stores them: a zero the file holds written out (ExifStoredValue).
    void GetStoredValues(QStringList& list) const;
    // The information-sheet block: a title, the three headings and the fields that have a value.
    void AppendToPrintGrid(TPrintGrid& grid, const QString& title) const;
    // The information-sheet column of one file (column 0 also writes the captions).
    void AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column) const;

    // The editor items of a field: the combo items of the grid's own combo box (exposure time,
    // F-number, exposure bias) and the two-column list or memo of a field with its own editor.
    static void FillComboItems(const QString& name, TGridEditor& editor);
    static void FillEditLink(const QString& name, TGridEditor& editor);

    // Editing. The panel writes no file: the marked rows become an edit (AddEdits) that the save
    // service applies to the file's own record.

    // The marked rows shown as Exif fields of edit, with their texts as typed.
    void AddEdits(TMetaEdit& edit);
    // Name and value lines of a template or backup into the panel's pending values (lines of other
    // fields change nothing), then the values shown again and the rows whose value changed marked. A
    // line that cannot be applied ("1/0") refuses the whole list: nothing changes and nothing is marked.
    bool SetValuesAndMark(const QStringList& list, QString& reason);

    // A backup's lines (stored with the mark of MarkFieldsAsStored) into the pending values: every field
    // whose line differs from what the file holds gets the line's value and its mark; a field with an
    // empty line is one the file lacked then, and AddEdits asks for its removal.
    void RestoreValuesAndMark(const QStringList& lines);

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

    // The record's sections with the pending values in place of the record's.
    std::vector<TFieldSection> Sections() const;

    const TIOParamsVals* record_;
    // The raw texts a template or backup gave the fields it changed, by field name, until the panel
    // shows a file again or is emptied.
    QHash<QString, QString> pending_;
    // The fields a restore takes away while their rows stay empty.
    QSet<QString> removals_;
    LocaleFormats formats_;
    const TViewState* view_ = nullptr;
};
