#include "ui/qmFrIPTC.h"

#include "base/qmIniRegistry.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "core/qmConst.h"
#include "core/qmUtils.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "imaging/TiffSave.h"
#include "ui/FieldRows.h"
#include "ui/qmIptcFields.h"
#include "ui/qmIptcText.h"
#include "widgets/MetaGrid.h"
#include "widgets/PrintGrid.h"

#include <QFrame>
#include <utility>
#include <vector>

namespace {

constexpr const char* Heading = "cap_iptc_desc";
constexpr const char* KeywordsName = "Keywords";
// The TIFF-structured camera-raw files of the raw plug-in, patched in place.
constexpr int TiffRawFormat = FirstPluginFormat + 1;

QString FieldName(const TIptc_item& field)
{
    return QString::fromLatin1(field.Name);
}

// The code of a value list that a value stands for: as a whole number ("2" is "02") or exactly.
const TCodeCaption* FindCode(const TIptcValueList& list, const QString& value)
{
    bool ok = false;
    const int number = list.CodesAsNumbers ? value.trimmed().toInt(&ok) : 0;
    if (list.CodesAsNumbers && !ok)
        return nullptr;
    for (const TCodeCaption& item : list.Items) {
        if (list.CodesAsNumbers ? QString::fromLatin1(item.Code).toInt() == number
                                : value == QLatin1StringView(item.Code))
            return &item;
    }
    return nullptr;
}

} // namespace

TfrIPTC::TfrIPTC(QWidget* owner, TImageIO* image)
    : TFrParent(owner), image_(image), formats_(LocaleFormats::Current())
{
    setObjectName(QStringLiteral("frIPTC"));
    StrGrid = PlaceMetaGrid(*this, *this, AdvPanel1);

    connect(StrGrid->Model(), &TMetaGridModel::CellsChanged, this,
            [this](int row, int column) { emit OnCellsChanged(StrGrid, row, column); });
    connect(StrGrid, &TMetaGrid::CellClicked, this, &TfrIPTC::StrGridClickCell);
    connect(StrGrid, &TMetaGrid::MouseEntered, this, &TfrIPTC::StrGridMouseEnter);
}

void TfrIPTC::AfterConstruction()
{
    BuildRows();
    if (StrGrid->Model()->Count() > 1)
        StrGrid->setCurrentIndex(StrGrid->Model()->index(1, 1));
}

void TfrIPTC::BuildRows()
{
    std::vector<TMetaGridRow> rows;
    rows.push_back({.Name = QString::fromLatin1(Heading), .Heading = true});
    for (const TIptc_item& field : IptcFields)
        rows.push_back({.Name = FieldName(field)});
    StrGrid->Model()->SetRows(std::move(rows));
    ApplyHiddenFields();
}

void TfrIPTC::ReadFromParams(uint8_t codePage)
{
    if (!image_) {
        for (TIptc_item& field : IptcFields)
            field.Value.clear();
        return;
    }
    const TIPTCInfoList& list = image_->Params.IPTC_INFO;
    const TIptcCharset charset = IptcCharsetOf(list, codePage);
    for (TIptc_item& field : IptcFields)
        field.Value = IptcReadValue(list, field, charset, formats_);
}

void TfrIPTC::ShowCurrent()
{
    SetReadOnly(false);
    ClearModified();
    ShowGrid();
    ReadFromParams(IsUtf8() ? 1 : 0);
    ShowValues();
}

void TfrIPTC::ShowValues()
{
    ClearValues();
    SetReadOnly(!CanWrite());
    TMetaGridModel* model = StrGrid->Model();
    for (const TIptc_item& field : IptcFields) {
        const int row = model->FindRow(FieldName(field));
        if (row < 0)
            continue;
        if (field.Name == std::string_view(KeywordsName))
            model->SetValue(row, SplitAtSemicolons(field.Value).join(u'\n'));
        else
            model->SetValue(row, field.Value);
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
    return !image_ || image_->Params.IPTC_INFO.Count() == 0;
}

bool TfrIPTC::IsUtf8()
{
    // Only 1 means UTF-8: any other stored value reads as the 8-bit code page, never as "no IPTC".
    return uint8_t(TRegestrySettings().ReadIptcCodePage()) == 1;
}

bool TfrIPTC::CanWrite() const
{
    if (!image_ || !CanWriteMetadata(QString::fromStdU16String(image_->Params.FILENAME)))
        return false;
    // A JPEG 2000 file passes the extension test, but no writer puts IPTC into it.
    const int type = image_->Params.FILETYPE;
    return type == FormatTiff || type == FormatJpeg || type == TiffRawFormat;
}

void TfrIPTC::GetValues(QStringList& list, bool raw) const
{
    if (!raw) {
        list.append(DisplayLines());
        return;
    }
    for (const TIptc_item& field : IptcFields)
        list.append(FieldName(field) + u'=' + field.Value);
}

void TfrIPTC::GetNonEmptyValues(QStringList& list) const
{
    for (const TIptc_item& field : IptcFields)
        if (!field.Value.isEmpty())
            list.append(FieldName(field) + u'=' + field.Value);
}

QStringList TfrIPTC::DisplayLines() const
{
    QStringList lines;
    for (const TIptc_item& field : IptcFields) {
        const QString name = FieldName(field);
        lines.append(DisplayText(name, {}, 0) + u'=' + DisplayText(name, field.Value, 1));
    }
    return lines;
}

void TfrIPTC::ApplyHiddenFields()
{
    HideRows(HiddenFieldList());
}

void TfrIPTC::HideRows(const QStringList& list)
{
    HideFieldRows(*StrGrid->Model(), list);
}

void TfrIPTC::AppendToPrintGrid(TPrintGrid& grid, const QString& title)
{
    ReadFromParams(IsUtf8() ? 1 : 0);
    if (IsEmpty())
        return;
    const int before = grid.RowCount();
    // The title takes two rows of its own, so that the heading below it stays visible.
    const int titleRow = grid.AddRow();
    grid.AddRow();
    grid.MergeCells(0, titleRow, 2, 2);
    grid.SetCell(0, titleRow, title);
    const int headingRow = grid.AddRow();
    grid.MergeCells(0, headingRow, 2, 1);
    grid.SetCell(0, headingRow, LangText(QString::fromLatin1(Heading)));
    const QStringList hidden = HiddenFieldList();
    bool added = false;
    for (const TIptc_item& field : IptcFields) {
        const QString name = FieldName(field);
        if (field.Value.isEmpty() || hidden.contains(name, Qt::CaseInsensitive))
            continue;
        const int row = grid.AddRow();
        grid.SetCell(0, row, DisplayText(name, {}, 0));
        grid.SetCell(1, row, DisplayText(name, field.Value, 1));
        added = true;
    }
    if (!added)
        grid.SetRowCount(before);
}

void TfrIPTC::AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column)
{
    ReadFromParams(IsUtf8() ? 1 : 0);
    std::vector<std::pair<QString, QString>> lines;
    for (const TIptc_item& field : IptcFields) {
        const QString name = FieldName(field);
        lines.emplace_back(DisplayText(name, {}, 0), DisplayText(name, field.Value, 1));
    }

    // Later files fill the rows the first file's captions made.
    int start = grid.RowCount();
    for (int row = 0; row < grid.RowCount(); ++row) {
        if (grid.Cell(0, row) == lines.front().first) {
            start = row;
            break;
        }
    }
    if (column == 0) {
        grid.SetRowCount(grid.RowCount() + int(lines.size()) + 1);
        grid.MergeCells(0, start, grid.ColCount(), 1);
        grid.SetCell(0, start, title);
        ++start;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = start + int(i);
        if (column == 0)
            grid.SetCell(0, row, lines[i].first);
        grid.SetCell(column + 1, row, lines[i].second);
    }
}

QString TfrIPTC::DisplayText(const QString& name, const QString& value, int column) const
{
    if (column == 0)
        return name == QLatin1StringView(Heading) ? LangText(name) : DicText(name);
    if (name == QLatin1StringView(KeywordsName))
        return value.isEmpty() ? value : JoinStrings(value.split(u'\n'), u',');
    if (const TIptcValueList* list = IptcValueListOf(name))
        if (const TCodeCaption* item = FindCode(*list, value))
            return QString::fromLatin1(item->Caption);
    return value;
}

TEditorKind TfrIPTC::KindOfField(const QString& name)
{
    const int index = IptcFieldIndex(name);
    return index < 0 ? TEditorKind::edNormal : IptcFields[size_t(index)].Kind;
}

QString TfrIPTC::DatasetText(const QString& name)
{
    const int index = IptcFieldIndex(name);
    if (index < 0)
        return {};
    const TIptc_item& field = IptcFields[size_t(index)];
    return QString::number(field.Record) + u':' + QString::number(field.Dataset);
}

void TfrIPTC::FillEditLink(const QString& name, TGridEditor& editor)
{
    editor.Choices.clear();
    editor.Memo = name == QLatin1StringView(KeywordsName);
    if (editor.Memo) {
        editor.MemoSize = QSize(200, 200);
        return;
    }
    const TIptcValueList* list = IptcValueListOf(name);
    if (!list)
        return;
    editor.MatchCodeAsNumber = list->CodesAsNumbers;
    for (const TCodeCaption& item : list->Items)
        editor.Choices.push_back({QString::fromLatin1(item.Code), QString::fromLatin1(item.Caption)});
}

void TfrIPTC::SetValues(const QStringList& lines)
{
    for (TIptc_item& field : IptcFields) {
        const QString name = FieldName(field);
        for (const QString& line : lines) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq >= 0 && line.left(eq).compare(name, Qt::CaseInsensitive) == 0) {
                field.Value = line.mid(eq + 1);
                break;
            }
        }
    }
}

void TfrIPTC::SetValuesAndMark(const QStringList& lines)
{
    SetValues(lines);
    ShowValues();
    // Only the named fields: marking every row would empty, on save, each field the lines leave out.
    StrGrid->Model()->MarkNamedRows(lines);
}

void TfrIPTC::SetValueByName(const QString& name, const QString& value)
{
    const int index = IptcFieldIndex(name);
    if (index >= 0)
        IptcFields[size_t(index)].Value = value;
}

void TfrIPTC::GridToTable()
{
    StrGrid->CommitOpenEditor();
    const TMetaGridModel* model = StrGrid->Model();
    for (int row = 1; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        if (!r.Modified || r.Heading)
            continue;
        if (r.Name == QLatin1StringView(KeywordsName))
            SetValueByName(r.Name, JoinStrings(r.Value.split(u'\n'), u';'));
        else
            SetValueByName(r.Name, r.Value);
    }
}

bool TfrIPTC::TableToParams()
{
    if (!image_)
        return false;
    WriteIptcFields(image_->Params.IPTC_INFO, IptcFields, IsUtf8() ? 1 : 0, formats_);
    return true;
}

void TfrIPTC::TakeWrittenValues()
{
    // Read as a next read would: a second save starts from the file's bytes, not from texts already
    // encoded once.
    ReadFromParams(IsUtf8() ? 1 : 0);
}

bool TfrIPTC::WriteToParams()
{
    if (!TableToParams() || !SaveIptcToFile())
        return false;
    TakeWrittenValues();
    return true;
}

bool TfrIPTC::WriteChanges()
{
    GridToTable();
    return WriteToParams();
}

bool TfrIPTC::SaveIptcToFile()
{
    if (!image_)
        return false;
    try {
        const TIOParamsVals& record = image_->Params;
        const QString path = QString::fromStdU16String(record.FILENAME);
        switch (record.FILETYPE) {
        case FormatTiff:
            return image_->SaveToFile(path);
        case FormatJpeg:
            return image_->ReplaceJpegIptc(path);
        case TiffRawFormat:
            return WriteIptcIntoTiffFile(record);
        default:
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
}

void TfrIPTC::SetFormats(const LocaleFormats& formats)
{
    formats_ = formats;
    StrGrid->viewport()->update();
}

QString TfrIPTC::HintText(const QString& name, const QString& value, int column) const
{
    if (column == 1) {
        const QString shown = name == QLatin1StringView(KeywordsName) ? value : DisplayText(name, value, 1);
        return ValueCellHint(shown);
    }
    if (name == QLatin1StringView(Heading))
        return LangText(name);
    return FieldCellHint(DatasetText(name), name);
}

TGridEditor TfrIPTC::Editor(const QString& name) const
{
    TGridEditor editor;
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
    StrGrid->setFocus();
    if (MainWindow && MainWindow->GetAutoShowEditor())
        StrGrid->OpenCurrentEditor();
}
