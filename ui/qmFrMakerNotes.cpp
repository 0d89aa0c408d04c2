/*
 * Fills a read-only grid with the current file's maker-note lines. Lines builds them again from
 * the record and the reader on each call, so BuildList, ShowCurrent and AppendToPrintGrid each get
 * a fresh list. A line whose value is SectionValue becomes a heading row with an empty value.
 * Captions are translated only when drawn, through DisplayText, so ApplyLanguage just tells the
 * model its texts changed.
 */
#include "ui/qmFrMakerNotes.h"

#include "core/AnsiText.h"
#include "core/ParentForm.h"
#include "core/SheetLines.h"
#include "metadata/MakerNoteLines.h"
#include "ui/SheetBlocks.h"
#include "widgets/MetaGrid.h"

#include <QFrame>
#include <QPalette>

namespace {

// The grid's look: heading rows on the fixed cells' light green, the selection in gold.
constexpr QColor FixedColor{0xEA, 0xF0, 0xCF};
constexpr QColor SelectionColor{0xFB, 0xE7, 0x94};

bool IsSection(const TMakerNoteLine& line)
{
    return line.Value == SectionValue;
}

} // namespace

TFrMakerNotes::TFrMakerNotes(QWidget* owner, const TIOParamsVals* record, TimgData* reader)
    : TFrParent(owner), record_(record), reader_(reader), formats_(LocaleFormats::Current())
{
    setObjectName(QStringLiteral("FrMakerNotes"));
    StrGrid = PlaceMetaGrid(*this, *this, AdvPanel1);
    StrGrid->Model()->SetReadOnly(true);
    StrGrid->Delegate()->SetFixedColor(FixedColor);
    QPalette palette = StrGrid->palette();
    palette.setColor(QPalette::Highlight, SelectionColor);
    palette.setColor(QPalette::HighlightedText, Qt::black);
    StrGrid->setPalette(palette);
    // One blank row to start, the same placeholder ShowCurrent puts back when a file has no lines.
    StrGrid->Model()->SetRows(std::vector<TMetaGridRow>(1));

    // Hovering the grid gives it keyboard focus.
    connect(StrGrid, &TMetaGrid::MouseEntered, this, [this] { StrGrid->setFocus(); });
}

std::vector<TMakerNoteLine> TFrMakerNotes::Lines()
{
    // Without a record or a reader there are no lines, so ShowCurrent hides the grid and BuildList
    // appends nothing.
    if (!record_ || !reader_)
        return {};
    return MakerNoteLinesOf(*record_, *reader_, formats_);
}

void TFrMakerNotes::AddLine(QStringList& list, const TMakerNoteLine& line)
{
    // Both parts go through ExifAsciiToText; caption "A" and value "B" append "A=B".
    list.append(ExifAsciiToText(line.Caption) + u'=' + ExifAsciiToText(line.Value));
}

void TFrMakerNotes::BuildList(QStringList& list)
{
    for (const TMakerNoteLine& line : Lines())
        AddLine(list, line);
}

void TFrMakerNotes::ShowCurrent()
{
    const std::vector<TMakerNoteLine> lines = Lines();
    std::vector<TMetaGridRow> rows;
    for (const TMakerNoteLine& line : lines) {
        const bool section = IsSection(line);
        // A section row keeps its caption only and is flagged as a heading.
        rows.push_back(
            {ExifAsciiToText(line.Caption), section ? QString() : ExifAsciiToText(line.Value), section});
    }
    if (rows.empty()) {
        // The model gets one blank row rather than none before the grid is hidden.
        StrGrid->Model()->SetRows(std::vector<TMetaGridRow>(1));
        HideGrid();
        return;
    }
    StrGrid->Model()->SetRows(std::move(rows));
    ShowGrid();
}

bool TFrMakerNotes::IsEmpty() const
{
    return !record_ || !reader_ || MakerNotesEmpty(*record_, *reader_);
}

void TFrMakerNotes::AppendToPrintGrid(TPrintGrid& grid, const QString& caption)
{
    AppendMakerNotesBlock(grid, caption, Lines());
}

void TFrMakerNotes::ClearValueColumn()
{
    TMetaGridModel* model = StrGrid->Model();
    // Keeps the captions and the row count; only the values are emptied.
    for (int row = 0; row < model->Count(); ++row)
        model->SetValue(row, QString());
}

void TFrMakerNotes::HideGrid()
{
    StrGrid->hide();
}

void TFrMakerNotes::ShowGrid()
{
    StrGrid->show();
}

QString TFrMakerNotes::DisplayText(const QString& name, const QString& value, int column) const
{
    return column == 0 ? LangText(name) : value;
}

QString TFrMakerNotes::HintText(const QString& name, const QString& value, int column) const
{
    // A cell's hint is the same text the cell shows.
    return DisplayText(name, value, column);
}

void TFrMakerNotes::ApplyLanguage()
{
    StrGrid->Model()->TextsChanged();
}
