// The IPTC panel: the 68 datasets of record 2 of the current image as a grid under one heading. The
// panel keeps its own values between the image's IPTC list and the grid: reading fills them from the
// list, showing fills the grid from them. Edited rows become an edit (AddEdits) that the save service
// writes; the panel writes no file.
#pragma once

#include "base/EditorKind.h"
#include "base/LocaleFormats.h"
#include "core/ParentFrame.h"
#include "core/qmIptcFields.h"
#include "widgets/MetaGridModel.h"

#include <QString>
#include <QStringList>
#include <cstdint>

class QFrame;
struct TViewState;
class TImageIO;
struct TMetaEdit;
class TMetaGrid;
class TPrintGrid;

class TfrIPTC : public TFrParent, private TGridFieldInfo
{
    Q_OBJECT

public:
    // image: the image whose record is shown, the data module's current image in the program; without
    // one every field is empty. The panel never writes it: edits live in the panel's own values.
    explicit TfrIPTC(QWidget* owner = nullptr, const TImageIO* image = nullptr);

    // Builds the rows and makes the first field current; the colour scheme comes with the main window's.
    void AfterConstruction() override;
    // Captions are produced when drawn: nothing to re-read.
    // Captions and value texts are produced when drawn: the grid is told to draw them again.
    void ApplyLanguage() override;

    QFrame* AdvPanel1;
    TMetaGrid* StrGrid;

    void BuildRows();
    // Fills the values from the image's IPTC list; codePage 1 reads texts as UTF-8, any other value in
    // the 8-bit code page (a list that declares UTF-8 is read as UTF-8 in any case).
    void ReadFromParams(uint8_t codePage);
    // Shows the current file: editing by file type, marks cleared, values read, grid filled.
    void ShowCurrent();
    // Fills the grid from the values; editable only for a file whose IPTC the program writes.
    void ShowValues();
    void ClearValues();
    void ClearModified();
    bool HasModifiedRows() const;
    void SetReadOnly(bool flag);
    void ShowGrid();
    void HideGrid();

    bool IsEmpty() const;
    // The setting "IptcCodePage" read now: true when IPTC texts are UTF-8.
    static bool IsUtf8();

    // The 68 lines in table order: raw (name=value, for backups, templates and CSV) or display
    // (caption=display text, for information sheets).
    void GetValues(QStringList& list, bool raw) const;
    // name=value for every field that has a value.
    void GetNonEmptyValues(QStringList& list) const;
    // The value of the field named name (display form); empty for a name the table lacks.
    QString Value(const QString& name) const;

    // The main window's display state (hidden fields, editor under the mouse); not owned. Applies
    // the hidden fields at once.
    void SetViewState(const TViewState* view);
    void ApplyHiddenFields();
    // Shows every row, then hides those whose name is in list (without regard to case).
    void HideRows(const QStringList& list);

    // The information-sheet block of the current file: a title, the heading and the fields that have
    // a value and are not hidden; nothing for a file without IPTC.
    void AppendToPrintGrid(TPrintGrid& grid, const QString& title);
    // The information-sheet column of one file (column 0 also writes the captions).
    void AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column);

    // The text drawn for a cell (column 0 the caption, column 1 the value's display).
    QString DisplayText(const QString& name, const QString& value, int column) const override;
    static TEditorKind KindOfField(const QString& name);
    // "2:25" for "Keywords"; empty for a name the table lacks.
    static QString DatasetText(const QString& name);
    // The two-column list of a field with a drop-down editor, or the memo of the keywords.
    static void FillEditLink(const QString& name, TGridEditor& editor);

    // name=value lines into the values (names without regard to case); the grid stays.
    void SetValues(const QStringList& lines);
    // The same, then the grid shows the values and the field rows shown that the lines name are
    // marked, so that a save writes those fields (templates, restored backups).
    void SetValuesAndMark(const QStringList& lines);
    void SetValueByName(const QString& name, const QString& value);
    // The marked rows as IPTC fields of edit (the keywords' lines joined with ";").
    void AddEdits(TMetaEdit& edit);

    const LocaleFormats& Formats() const override { return formats_; }
    // The user's formats; taken from the default locale when the panel is made.
    void SetFormats(const LocaleFormats& formats);

signals:
    // The user changed a value cell; the main window enables saving.
    void OnCellsChanged(QWidget* grid, int row, int column);

private:
    QString HintText(const QString& name, const QString& value, int column) const override;
    TGridEditor Editor(const QString& name) const override;
    bool CanWrite() const;

    void StrGridClickCell(int row, int column);
    void StrGridMouseEnter();

    const TImageIO* image_;
    LocaleFormats formats_;
    const TViewState* view_ = nullptr;
    TIptcValues values_;
};
