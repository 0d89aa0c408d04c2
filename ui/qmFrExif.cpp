/*
 * Shows one image's Exif, GPS and Windows XP fields in a grid of heading and field rows, each cell
 * holding a raw value text that is formatted only when drawn. A field's value comes from pending_
 * when a template or backup set it, else from the image's record, which the panel only reads.
 * Typed changes, templates and restores all end as marked rows, and AddEdits turns the marked rows
 * into the edit a save applies. AfterConstruction must run before the grid has rows; ShowCurrent
 * then resets pending values, removals and marks for a newly shown file.
 */
#include "ui/qmFrExif.h"

#include "core/MetaEdit.h"
#include "core/MetaLines.h"
#include "core/ParentForm.h"
#include "core/SheetLines.h"
#include "core/ViewState.h"
#include "core/qmConst.h"
#include "core/qmExifFields.h"
#include "core/qmExifText.h"
#include "core/qmExifValueLists.h"
#include "core/qmExifWrite.h"
#include "imaging/ImageIO.h"
#include "ui/FieldRows.h"
#include "ui/SheetBlocks.h"
#include "widgets/MetaGrid.h"

#include <QFrame>
#include <array>
#include <span>
#include <utility>
#include <vector>

namespace {

// The fields with an editor of their own: a two-column list of codes and captions (the code column's
// width), or the memo of the user comment.
struct TEditLink
{
    // Matched exactly, case included, against the field name in FillEditLink.
    const char* Name;
    // The width of the code column; 0 for UserComment, whose memo editor has no code column.
    int CodeWidth;
};

// clang-format off
constexpr std::array<TEditLink, 35> EditLinks{{
    {"Orientation", 20}, {"Resolutionunit", 20}, {"ExposureProgram", 20},
    {"ExifVersion", 40}, {"FlashpixVersion", 40}, {"GPSVersionID", 40},
    {"ColorSpace", 70},
    {"MeteringMode", 30}, {"LightSource", 30}, {"Flash", 30}, {"SensingMethod", 30}, {"FileSource", 30},
    {"SceneType", 30},
    {"GPSLatitudeRef", 30}, {"GPSLongitudeRef", 30}, {"GPSAltitudeRef", 30}, {"GPSStatus", 30},
    {"GPSMeasureMode", 30}, {"GPSSpeedRef", 30}, {"GPSTrackRef", 30}, {"GPSImgDirectionRef", 30},
    {"GPSDestLatitudeRef", 30}, {"GPSDestLongitudeRef", 30}, {"GPSDestBearingRef", 30},
    {"GPSDestDistanceRef", 30},
    {"ExposureMode", 10}, {"WhiteBalance", 10}, {"DigitalZoomRatio", 10}, {"SceneCaptureType", 10},
    {"GainControl", 10}, {"Contrast", 10}, {"Saturation", 10}, {"Sharpness", 10},
    {"SubjectDistanceRange", 10},
    {"UserComment", 0},
}};
// clang-format on

// What may be typed into the array fields: their pieces, digits (and points for the coefficients) with
// blanks, separated by commas.
struct TArrayPattern
{
    const char* Name;
    const char* Pattern;
};

// Editor gives the pattern to the field whose name matches; the names differ, so at most one
// applies. Whitepoint takes up to two pieces ("12 ,34"), and a second comma is refused;
// Primarychromaticities takes up to six.
constexpr std::array<TArrayPattern, 4> ArrayPatterns{{
    {"Whitepoint", "[0-9 ]*(,[0-9 ]*)?"},
    {"Primarychromaticities", "[0-9 ]*(,[0-9 ]*){0,5}"},
    {"YCbCrcoefficients", "[0-9. ]*(,[0-9. ]*){0,2}"},
    {"Referenceblackwhite", "[0-9 ]*(,[0-9 ]*){0,2}"},
}};

} // namespace

// Without an image record_ is null and every field reads empty; formats_ starts from the current
// locale.
TfrExif::TfrExif(QWidget* owner, const TImageIO* image)
    : TFrParent(owner), record_(image ? &image->Params : nullptr), formats_(LocaleFormats::Current())
{
    setObjectName(QStringLiteral("frExif"));
    BuildFNumberValues();
    StrGrid = PlaceMetaGrid(*this, *this, AdvPanel1);

    // The grid's cell changes go out again with the grid as their sender, so the main window knows
    // which grid changed.
    connect(StrGrid->Model(), &TMetaGridModel::CellsChanged, this,
            [this](int row, int column) { emit OnCellsChanged(StrGrid, row, column); });
    connect(StrGrid, &TMetaGrid::CellClicked, this, &TfrExif::StrGridClickCell);
    connect(StrGrid, &TMetaGrid::MouseEntered, this, &TfrExif::StrGridMouseEnter);
}

void TfrExif::AfterConstruction()
{
    BuildRows();
    // Row 0 is the first section's heading (BuildRows puts each heading before its fields), so row
    // 1, column 1 is the first field's value; the check keeps this off an empty grid.
    if (StrGrid->Model()->Count() > 1)
        StrGrid->setCurrentIndex(StrGrid->Model()->index(1, 1));
}

void TfrExif::BuildRows()
{
    // Rows follow ExifSections' order, so every lookup elsewhere goes by name and not by row
    // index.
    std::vector<TMetaGridRow> rows;
    for (const TExifSection& section : ExifSections) {
        rows.push_back({.Name = QString::fromLatin1(section.Heading), .Heading = true});
        for (const TTagStructG& field : section.Fields)
            rows.push_back({.Name = QString::fromLatin1(field.Name)});
    }
    StrGrid->Model()->SetRows(std::move(rows));
    // The new rows carry Hidden at its default, so the view's hidden fields are applied again.
    ApplyHiddenFields();
}

void TfrExif::ShowCurrent()
{
    // Pending values go before ShowValues so that the cells show the record again; ShowValues then
    // decides read-only anew.
    pending_.clear();
    removals_.clear();
    SetReadOnly(false);
    ClearModified();
    ShowGrid();
    ShowValues();
}

void TfrExif::ShowValues()
{
    // Read-only when there is no record or its file cannot take metadata.
    SetReadOnly(!record_ || !CanWriteMetadata(QString::fromStdU16String(record_->FILENAME)));
    TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        // Hidden rows keep their old value; headings are left empty.
        if (!r.Hidden)
            model->SetValue(row, r.Heading ? QString() : RawValue(r.Name));
    }
}

void TfrExif::SetReadOnly(bool flag)
{
    StrGrid->Model()->SetReadOnly(flag);
}

void TfrExif::ClearValues()
{
    pending_.clear();
    removals_.clear();
    TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row)
        if (!model->Row(row).Hidden)
            model->SetValue(row, QString());
}

void TfrExif::ClearModified()
{
    StrGrid->Model()->ClearModified();
}

bool TfrExif::HasModifiedRows() const
{
    return StrGrid->Model()->HasModifiedRows();
}

void TfrExif::ShowGrid()
{
    StrGrid->show();
}

void TfrExif::HideGrid()
{
    StrGrid->hide();
}

bool TfrExif::HasNoExif() const
{
    return !record_ || !record_->EXIF_HASEXIF;
}

QString TfrExif::RawValue(const QString& name) const
{
    // A pending value from a template or backup wins over the record's.
    if (const auto pending = pending_.constFind(name); pending != pending_.cend())
        return *pending;
    return record_ ? ExifRawValue(*record_, name, formats_) : QString();
}

QString TfrExif::DisplayText(const QString& name, const QString& value, int column) const
{
    if (column == 0)
        return ExifCaption(name);
    return ExifDisplayValue(name, value, formats_);
}

// A hidden row does not count, so a hidden field yields an empty text.
QString TfrExif::RowValue(const QString& name) const
{
    const TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        if (!r.Hidden && r.Name == name)
            return r.Value;
    }
    return {};
}

TEditorKind TfrExif::KindOfField(const QString& name)
{
    // The global function of the same name, not this static member, which would call itself.
    return ::KindOfField(name);
}

QString TfrExif::FieldTagHex(const QString& name)
{
    return ::FieldTagHex(name);
}

void TfrExif::SetViewState(const TViewState* view)
{
    view_ = view;
    ApplyHiddenFields();
}

void TfrExif::ApplyHiddenFields()
{
    HideRows(HiddenFieldList(view_));
}

void TfrExif::HideRows(const QStringList& list)
{
    HideFieldRows(*StrGrid->Model(), list);
}

void TfrExif::GetValues(QStringList& list, bool raw) const
{
    list.append(FieldLines(Sections(), raw));
}

void TfrExif::GetStoredValues(QStringList& list) const
{
    // Sections() already holds the pending texts; those and every line without a record go out
    // raw, the others in the stored form of the record.
    for (const TFieldSection& section : Sections())
        for (const TFieldLine& line : section.Lines)
            list.append(line.Name + u'=' +
                        (pending_.contains(line.Name) || !record_
                             ? line.Raw
                             : ExifStoredValue(*record_, line.Name, formats_)));
}

void TfrExif::AppendToPrintGrid(TPrintGrid& grid, const QString& title) const
{
    // A record without Exif adds nothing, while the column form below always appends.
    if (!HasNoExif())
        AppendSectionsBlock(grid, title, Sections(), HiddenFieldList(view_), true);
}

void TfrExif::AppendToPrintGridColumn(TPrintGrid& grid, const QString& title, int column) const
{
    AppendSectionsColumn(grid, title, Sections(), column);
}

void TfrExif::FillComboItems(const QString& name, TGridEditor& editor)
{
    // Cleared first, so a field with no combo list ends with none.
    editor.Items.clear();
    const auto texts = [](std::span<const char* const> list) {
        QStringList items;
        for (const char* text : list)
            items.append(QString::fromLatin1(text));
        return items;
    };
    if (name == u"ExposureTime")
        editor.Items = texts(ExposureTimeValues);
    else if (name == u"FNumber" || name == u"MaxApertureValue")
        editor.Items = FNumberLocalValues;
    else if (name == u"ExposureBiasValue")
        editor.Items = texts(ExposureBiasValues);
}

void TfrExif::FillEditLink(const QString& name, TGridEditor& editor)
{
    editor.Choices.clear();
    editor.Memo = false;
    // The first matching link decides; a name not in EditLinks leaves no choices and no memo.
    for (const TEditLink& link : EditLinks) {
        if (name != QLatin1StringView(link.Name))
            continue;
        if (name == u"UserComment") {
            editor.Memo = true;
            editor.MemoSize = QSize(200, 100);
            return;
        }
        editor.CodeWidth = link.CodeWidth;
        // These two codes are compared as numbers rather than as text.
        editor.MatchCodeAsNumber = name == u"Orientation" || name == u"Resolutionunit";
        if (name == u"ExposureProgram") {
            // ExposureProgram's codes are the indexes 0 to size-1 of its name list, written as
            // numbers.
            for (size_t code = 0; code < ExposureProgramNames.size(); ++code)
                editor.Choices.push_back({QString::number(code), ExifProgramName(code)});
            return;
        }
        for (const TCodeCaption& pair : ValueListOfField(name))
            editor.Choices.push_back(
                {QString::fromLatin1(pair.Code), ExifCodeCaption(name, pair.Code, pair.Caption)});
        return;
    }
}

void TfrExif::AddEdits(TMetaEdit& edit)
{
    // Text still in an open editor is committed first, so that it counts as the row's value.
    StrGrid->CommitOpenEditor();
    const TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        // The row's text goes as typed, flagged as a removal only while it is empty and a restore
        // named the field.
        if (!r.Hidden && r.Modified && !r.Heading) {
            // A field a restore takes away goes, unless a value was typed into its row since.
            edit.Exif.push_back({r.Name, r.Value, r.Value.isEmpty() && removals_.contains(r.Name)});
        }
    }
}

bool TfrExif::SetValuesAndMark(const QStringList& list, QString& reason)
{
    TMetaGridModel* model = StrGrid->Model();
    // What the user typed and has not saved is a pending value too: the lines go on top of it, and the
    // fields they leave alone keep it instead of showing the file's value again.
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        // Kept as pending so that ShowValues below does not bring back the file's value for a
        // field the lines leave alone.
        if (!r.Heading && !r.Hidden && r.Modified)
            pending_.insert(r.Name, r.Value);
    }
    // Each row's raw value before the lines, by row index, for the marking at the end; headings
    // hold an empty text.
    std::vector<QString> before;
    for (int row = 0; row < model->Count(); ++row)
        before.push_back(model->Row(row).Heading ? QString() : RawValue(model->Row(row).Name));
    // All or nothing: a line fails by its text alone (a fraction without value), so every line is tried
    // on a blank record first; nothing changes unless all of them go in.
    const auto apply = [&](TIOParamsVals& record) {
        // A line without '=' is skipped; the first failing line stops the loop and leaves its
        // reason.
        for (const QString& line : list) {
            const qsizetype equals = line.indexOf(u'=');
            if (equals >= 0 &&
                !ApplyExifFieldText(record, line.left(equals), line.mid(equals + 1), formats_, reason))
                return false;
        }
        return true;
    };
    // On failure pending_ keeps only the typed values added above, which match the cells already
    // shown.
    TIOParamsVals trial;
    if (!apply(trial))
        return false;
    // The values shown, as texts, go into a scratch record and the lines on top of them: a line may
    // change part of a field (a date keeps its time) or several fields. The fields whose text the lines
    // changed become pending values; the record shown is never written.
    TIOParamsVals scratch;
    // Every field in table order, hidden or not.
    std::vector<QString> names;
    for (const TExifSection& section : ExifSections)
        for (const TTagStructG& field : section.Fields)
            names.push_back(QString::fromLatin1(field.Name));
    for (const QString& name : names) {
        QString ignored;
        // Errors are ignored here: a value that does not go in just leaves that field empty in the
        // scratch record.
        ApplyExifFieldText(scratch, name, RawValue(name), formats_, ignored);
    }
    // The baseline is read back from the scratch record, not taken from RawValue, so a text that
    // the write and read turn into another form is not taken for a change.
    std::vector<QString> unchanged;
    for (const QString& name : names)
        unchanged.push_back(ExifRawValue(scratch, name, formats_));
    if (!apply(scratch))
        return false;
    // Only fields whose read-back text differs after the lines become pending; a line that repeats
    // the file's value changes nothing.
    for (size_t i = 0; i < names.size(); ++i)
        if (const QString text = ExifRawValue(scratch, names[i], formats_); text != unchanged[i])
            pending_.insert(names[i], text);
    ShowValues();
    // Only what changed is marked: a template or backup that repeats the file's values writes nothing.
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        // A row is marked when its raw value now differs from before; a template that restates
        // Make as the file holds it leaves Make unmarked.
        if (!r.Heading && !r.Hidden && RawValue(r.Name) != before[size_t(row)])
            model->SetModified(row, true);
    }
    return true;
}

void TfrExif::RestoreValuesAndMark(const QStringList& lines)
{
    // The panel's values in the backup's own form, so that only what differs is marked.
    QStringList now;
    GetStoredValues(now);
    // The current lines turned into the backup's own form, so that they compare with the backup's
    // lines text for text.
    now = BackupLinesToStore(now);
    QHash<QString, QString> shown;
    for (const QString& line : now)
        shown.insert(line.left(line.indexOf(u'=')), line.mid(line.indexOf(u'=') + 1));
    for (const QString& line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        const QString name = line.left(equals);
        const auto current = shown.constFind(name);
        // A line without '=' or for a field the panel lacks is ignored.
        if (equals < 0 || current == shown.cend())
            continue;
        const QString value = line.mid(equals + 1);
        if (value == *current)
            continue;
        pending_.insert(name, value);
        // An empty value marks the field for removal; a later non-empty value for it withdraws
        // that.
        if (value.isEmpty())
            removals_.insert(name);
        else
            removals_.remove(name);
    }
    ShowValues();
    TMetaGridModel* model = StrGrid->Model();
    for (int row = 0; row < model->Count(); ++row) {
        const TMetaGridRow& r = model->Row(row);
        // Every row with a pending value is marked, including those set earlier by
        // SetValuesAndMark.
        if (!r.Heading && !r.Hidden && pending_.contains(r.Name))
            model->SetModified(row, true);
    }
}

std::vector<TFieldSection> TfrExif::Sections() const
{
    // The record's lines, with each pending field's raw text and display text replaced.
    std::vector<TFieldSection> sections = ExifSectionsOf(record_, formats_);
    for (TFieldSection& section : sections)
        for (TFieldLine& line : section.Lines)
            if (const auto pending = pending_.constFind(line.Name); pending != pending_.cend()) {
                line.Raw = *pending;
                line.Text = ExifDisplayValue(line.Name, line.Raw, formats_);
            }
    return sections;
}

void TfrExif::SetFormats(const LocaleFormats& formats)
{
    formats_ = formats;
    // Texts are formatted when drawn, so a repaint applies the new formats.
    StrGrid->viewport()->update();
}

QString TfrExif::HintText(const QString& name, const QString& value, int column) const
{
    // A value cell's hint is built from its display text; a name cell's hint uses the field's tag
    // when it has one, else the translated name.
    if (column == 1)
        return ValueCellHint(DisplayText(name, value, 1));
    const QString tag = FieldTagHex(name);
    if (!tag.isEmpty())
        return FieldCellHint(tag, name);
    return LangText(name);
}

TGridEditor TfrExif::Editor(const QString& name) const
{
    TGridEditor editor;
    editor.Kind = KindOfField(name);
    FillEditLink(name, editor);
    FillComboItems(name, editor);
    for (const TArrayPattern& pattern : ArrayPatterns)
        if (name == QLatin1StringView(pattern.Name))
            editor.Pattern = QString::fromLatin1(pattern.Pattern);
    return editor;
}

void TfrExif::StrGridClickCell(int row, int column)
{
    const TMetaGridModel* model = StrGrid->Model();
    // Clicks outside the rows are ignored.
    if (row < 0 || row >= model->Count())
        return;
    const TMetaGridRow& r = model->Row(row);
    // A heading or a value cell opens the editor.
    if (r.Heading || column == 1) {
        StrGrid->OpenEditor(row);
        return;
    }
    // A click on a name picks the row for the next save by hand, or drops it again.
    StrGrid->Model()->SetModified(row, !r.Modified);
}

void TfrExif::StrGridMouseEnter()
{
    StrGrid->setFocus();
    // The editor opens on entry only when a view state is set and asks for it.
    if (view_ && view_->AutoShowEditor)
        StrGrid->OpenCurrentEditor();
}

void TfrExif::ApplyLanguage()
{
    // The model is told its texts changed so that captions and values are drawn again in the new
    // language.
    StrGrid->Model()->TextsChanged();
}
