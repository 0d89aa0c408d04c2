/*
 * Implements the IPTC panel as a grid with one heading row and one row per entry of the IPTC field
 * table, filled from the panel's own array values_, which ReadFromParams fills from the image's
 * IPTC list. ShowCurrent runs the full sequence in order: editing enabled, marks cleared, grid
 * shown, values read in the code page of the setting, then the grid filled by ShowValues.
 * ShowValues makes the grid read-only again when the file cannot be written. Keywords are one
 * ";"-separated string in values_ and one line per keyword in the grid, and ValueOfRow turns the
 * grid form back. Modified rows leave the panel through AddEdits as pairs of field name and value.
 */
#include "ui/qmFrIPTC.h"

#include "base/qmIniRegistry.h"
#include "core/MainWindowIntf.h"
#include "core/MetaEdit.h"
#include "core/ParentForm.h"
#include "core/SaveService.h"
#include "core/ViewState.h"
#include "core/qmConst.h"
#include "core/qmIptcFields.h"
#include "core/qmIptcText.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "ui/FieldRows.h"
#include "ui/SheetBlocks.h"
#include "widgets/MetaGrid.h"

#include <QFrame>
#include <utility>
#include <vector>

namespace {

// The one field whose grid text and stored text differ in form; it is compared against row names,
// table names and editor names below.
constexpr const char* KeywordsName = "Keywords";

// A row's value as the field holds it: the keywords' memo shows one per line, the field cuts them at ";".
QString ValueOfRow(const TMetaGridRow& row)
{
    // Example: a memo holding "sun\nsea" becomes "sun;sea"; every other row passes through
    // unchanged.
    if (row.Name == QLatin1StringView(KeywordsName))
        return JoinStrings(row.Value.split(u'\n'), u';');
    return row.Value;
}

QString FieldName(const TIptc_item& field)
{
    // Table names are Latin-1 C strings; grid rows are both named and looked up through this same
    // conversion.
    return QString::fromLatin1(field.Name);
}

} // namespace

// formats_ starts as the current locale's formats; SetFormats replaces them.
TfrIPTC::TfrIPTC(QWidget* owner, const TImageIO* image)
    : TFrParent(owner), image_(image), formats_(LocaleFormats::Current())
{
    setObjectName(QStringLiteral("frIPTC"));
    StrGrid = PlaceMetaGrid(*this, *this, AdvPanel1);

    // The grid itself is passed along with the cell, so the receiver can tell which panel's grid
    // changed.
    connect(StrGrid->Model(), &TMetaGridModel::CellsChanged, this,
            [this](int row, int column) { emit OnCellsChanged(StrGrid, row, column); });
    connect(StrGrid, &TMetaGrid::CellClicked, this, &TfrIPTC::StrGridClickCell);
    connect(StrGrid, &TMetaGrid::MouseEntered, this, &TfrIPTC::StrGridMouseEnter);
}

void TfrIPTC::AfterConstruction()
{
    BuildRows();
    // Row 0 is the heading, so index (1, 1) is the first field's value cell; when only the heading
    // exists nothing is selected.
    if (StrGrid->Model()->Count() > 1)
        StrGrid->setCurrentIndex(StrGrid->Model()->index(1, 1));
}

void TfrIPTC::BuildRows()
{
    std::vector<TMetaGridRow> rows;
    // Heading first, then the fields in table order; ShowValues finds rows by name, not by
    // position.
    rows.push_back({.Name = QString::fromLatin1(IptcHeading), .Heading = true});
    for (const TIptc_item& field : IptcFields)
        rows.push_back({.Name = FieldName(field)});
    StrGrid->Model()->SetRows(std::move(rows));
    // The hidden-field list of the current view state is applied to the freshly built rows.
    ApplyHiddenFields();
}

void TfrIPTC::ReadFromParams(uint8_t codePage)
{
    // Without an image values_ is reset to a default TIptcValues; with one it is read in the given
    // code page with the panel's formats.
    values_ = image_ ? ReadIptcValues(image_->Params.IPTC_INFO, codePage, formats_) : TIptcValues();
}

void TfrIPTC::ShowCurrent()
{
    SetReadOnly(false);
    ClearModified();
    ShowGrid();
    // The setting is read at each call: 1 for UTF-8, 0 for the 8-bit code page.
    ReadFromParams(IsUtf8() ? 1 : 0);
    ShowValues();
}

void TfrIPTC::ShowValues()
{
    // Every row is emptied first, the heading row included, before the found field rows get their
    // values.
    ClearValues();
    SetReadOnly(!CanWrite());
    TMetaGridModel* model = StrGrid->Model();
    for (size_t i = 0; i < IptcFields.size(); ++i) {
        // values_ is indexed in step with IptcFields; a field whose row cannot be found in the
        // grid is skipped.
        const int row = model->FindRow(FieldName(IptcFields[i]));
        if (row < 0)
            continue;
        // Example: a stored "sun;sea" is shown as the two memo lines "sun" and "sea".
        if (IptcFields[i].Name == std::string_view(KeywordsName))
            model->SetValue(row, SplitAtSemicolons(values_[i]).join(u'\n'));
        else
            model->SetValue(row, values_[i]);
    }
}

void TfrIPTC::ClearValues()
{
    TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row)
        model->SetValue(row, QString());
}

void TfrIPTC::ClearModified()
{
    StrGrid->Model()->ClearModified();
}

bool TfrIPTC::HasModifiedRows() const
{
    return StrGrid->Model()->HasModifiedRows();
}

void TfrIPTC::SetReadOnly(bool flag)
{
    StrGrid->Model()->SetReadOnly(flag);
}

void TfrIPTC::ShowGrid()
{
    StrGrid->show();
}

void TfrIPTC::HideGrid()
{
    StrGrid->hide();
}

bool TfrIPTC::IsEmpty() const
{
    // Looks only at the image's IPTC list, not at values_, so values set through SetValues do not
    // make it non-empty.
    return !image_ || image_->Params.IPTC_INFO.Count() == 0;
}

bool TfrIPTC::IsUtf8()
{
    // Only 1 means UTF-8: any other stored value reads as the 8-bit code page, never as "no IPTC".
    return uint8_t(TRegestrySettings().ReadIptcCodePage()) == 1;
}

bool TfrIPTC::CanWrite() const
{
    // Two tests in order: the file name must pass CanWriteMetadata, then the file type must have a
    // metadata writer.
    if (!image_ || !CanWriteMetadata(QString::fromStdU16String(image_->Params.FILENAME)))
        return false;
    // A JPEG 2000 file passes the extension test, but no writer puts IPTC into it.
    return MetaWriterOf(image_->Params.FILETYPE) != TMetaWriter::None;
}

void TfrIPTC::GetValues(QStringList& list, bool raw) const
{
    // One section built from values_; raw chooses between name=value and caption=display-text
    // lines.
    list.append(FieldLines({IptcSectionOf(values_)}, raw));
}

void TfrIPTC::GetNonEmptyValues(QStringList& list) const
{
    // Lines in table order, with table names and stored values, so keywords appear with ";".
    for (size_t i = 0; i < IptcFields.size(); ++i)
        if (!values_[i].isEmpty())
            list.append(FieldName(IptcFields[i]) + u'=' + values_[i]);
}

QString TfrIPTC::Value(const QString& name) const
{
    const int index = IptcFieldIndex(name);
    // The index is into the field table, which is the same index values_ uses.
    return index < 0 ? QString() : values_[size_t(index)];
}

void TfrIPTC::SetViewState(const TViewState* view)
{
    // Not owned and may be null; StrGridMouseEnter tests it before use.
    view_ = view;
    ApplyHiddenFields();
}

void TfrIPTC::ApplyHiddenFields()
{
    HideRows(HiddenFieldList(view_));
}

void TfrIPTC::HideRows(const QStringList& list)
{
    HideFieldRows(*StrGrid->Model(), list);
}

void TfrIPTC::AppendToPrintGrid(TPrintGrid& grid, const QString& title)
{
    // Re-reads values_ from the image, which replaces any values set through SetValues or
    // SetValueByName since the last read.
    ReadFromParams(IsUtf8() ? 1 : 0);
    // A file with no image or an empty IPTC list adds no block at all.
    if (!IsEmpty())
        AppendSectionsBlock(grid, title, {IptcSectionOf(values_)}, HiddenFieldList(view_), false);
}

void TfrIPTC::AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column)
{
    ReadFromParams(IsUtf8() ? 1 : 0);
    // Unlike AppendToPrintGrid, the column is written even when the file has no IPTC.
    AppendSectionsColumn(grid, title, {IptcSectionOf(values_)}, column);
}

QString TfrIPTC::DisplayText(const QString& name, const QString& value, int column) const
{
    return column == 0 ? IptcCaption(name) : IptcDisplayValue(name, value);
}

TEditorKind TfrIPTC::KindOfField(const QString& name)
{
    const int index = IptcFieldIndex(name);
    // Names the table lacks, such as the heading, get the plain editor.
    return index < 0 ? TEditorKind::edNormal : IptcFields[size_t(index)].Kind;
}

QString TfrIPTC::DatasetText(const QString& name)
{
    const int index = IptcFieldIndex(name);
    if (index < 0)
        return {};
    const TIptc_item& field = IptcFields[size_t(index)];
    // Example: record 2, dataset 25 gives "2:25".
    return QString::number(field.Record) + u':' + QString::number(field.Dataset);
}

void TfrIPTC::FillEditLink(const QString& name, TGridEditor& editor)
{
    // Choices are cleared first, so an editor reused for another field keeps no earlier list.
    editor.Choices.clear();
    editor.Memo = name == QLatin1StringView(KeywordsName);
    if (editor.Memo) {
        editor.MemoSize = QSize(200, 200);
        return;
    }
    const TIptcValueList* list = IptcValueListOf(name);
    // Fields without a value list keep the kind set in Editor and offer no choices.
    if (!list)
        return;
    // Tells the editor whether codes are matched as numbers rather than as text.
    editor.MatchCodeAsNumber = list->CodesAsNumbers;
    for (const TCodeCaption& item : list->Items)
        editor.Choices.push_back({QString::fromLatin1(item.Code), QString::fromLatin1(item.Caption)});
}

void TfrIPTC::SetValues(const QStringList& lines)
{
    // For each field the first line whose text before the first "=" matches its name (any case)
    // wins; later duplicates are ignored, and fields no line names keep their values. Example:
    // "keywords=a;b" sets Keywords to "a;b".
    for (size_t i = 0; i < IptcFields.size(); ++i) {
        const QString name = FieldName(IptcFields[i]);
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
                // Everything after the first "=" is the value, so a value may itself contain "=".
                values_[i] = line.mid(eq + 1);
                break;
            }
        }
    }
}

void TfrIPTC::SetValuesAndMark(const QStringList& lines)
{
    // What the user typed and has not saved stays: the lines change only the fields they name.
    const TMetaGridModel* model = StrGrid->Model();
    // Unsaved grid edits are copied into values_ first, because ShowValues below refills every row
    // from values_.
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        if (r.Modified && !r.Heading)
            SetValueByName(r.Name, ValueOfRow(r));
    }
    // Lines are applied after the grid edits, so a field both typed and named in the lines takes
    // the line's value.
    SetValues(lines);
    ShowValues();
    // Only the named fields: marking every row would empty, on save, each field the lines leave out.
    StrGrid->Model()->MarkNamedRows(lines);
}

void TfrIPTC::SetValueByName(const QString& name, const QString& value)
{
    const int index = IptcFieldIndex(name);
    if (index >= 0)
        values_[size_t(index)] = value;
}

void TfrIPTC::AddEdits(TMetaEdit& edit)
{
    // An editor still open holds a value the model does not have yet; committing it first makes it
    // part of the rows read below.
    StrGrid->CommitOpenEditor();
    const TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        if (!r.Modified || r.Heading)
            continue;
        // The row name is the table name; keywords are joined back into one ";"-separated value.
        edit.Iptc.push_back({r.Name, ValueOfRow(r)});
    }
}

void TfrIPTC::SetFormats(const LocaleFormats& formats)
{
    formats_ = formats;
    // Only a repaint: display texts are produced when drawn and pick up the new formats then.
    StrGrid->viewport()->update();
}

QString TfrIPTC::HintText(const QString& name, const QString& value, int column) const
{
    // In the value column the keywords hint shows the raw memo lines; other fields show their
    // display text.
    if (column == 1) {
        const QString shown = name == QLatin1StringView(KeywordsName) ? value : DisplayText(name, value, 1);
        return ValueCellHint(shown);
    }
    if (name == QLatin1StringView(IptcHeading))
        return LangText(name);
    // The name column hint carries the record:dataset text, empty for names the table lacks.
    return FieldCellHint(DatasetText(name), name);
}

TGridEditor TfrIPTC::Editor(const QString& name) const
{
    TGridEditor editor;
    // The kind comes from the table; FillEditLink then adds the memo or the list of choices.
    editor.Kind = KindOfField(name);
    FillEditLink(name, editor);
    return editor;
}

void TfrIPTC::StrGridClickCell(int row, int)
{
    // Any click starts editing the row's value at once.
    StrGrid->OpenEditor(row);
}

void TfrIPTC::StrGridMouseEnter()
{
    // The grid takes focus on mouse entry; the editor opens only when a view state is set and asks
    // for it.
    StrGrid->setFocus();
    if (view_ && view_->AutoShowEditor)
        StrGrid->OpenCurrentEditor();
}

void TfrIPTC::ApplyLanguage()
{
    // Captions and value texts are made when drawn, so telling the model its texts changed is
    // enough.
    StrGrid->Model()->TextsChanged();
}
