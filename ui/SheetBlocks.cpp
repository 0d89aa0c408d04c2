/*
 * Appends rows of captions and values to a print grid, each group topped by a merged title, from
 * field sections, info lines or maker-note lines. The Block functions add rows at the grid's end,
 * two columns wide. The Column functions lay several files side by side: the call for column 0
 * adds the title and captions, and later calls write values into column+1 on the rows that
 * ColumnStart finds by the first caption.
 */
#include "ui/SheetBlocks.h"

#include "core/AnsiText.h"
#include "core/InfoLines.h"
#include "core/ParentForm.h"
#include "metadata/MakerNoteLines.h"
#include "widgets/PrintGrid.h"

namespace {

// The first row of a column layout: where the first file's captions begin, else a new row.
int ColumnStart(const TPrintGrid& grid, const QString& firstCaption)
{
    // The first row whose column-0 text equals the caption wins.
    for (int row = 0; row < grid.RowCount(); ++row)
        if (grid.Cell(0, row) == firstCaption)
            return row;
    return grid.RowCount();
}

} // namespace

void AppendSectionsBlock(TPrintGrid& grid, const QString& title, const std::vector<TFieldSection>& sections,
                         const QStringList& hidden, bool keepEmpty)
{
    // Kept so that a block with no lines shown can be dropped whole, title and headings with it.
    const int before = grid.RowCount();
    // The title takes two rows of its own, so that the first heading below it stays visible.
    const int titleRow = grid.AddRow();
    grid.AddRow();
    grid.MergeCells(0, titleRow, 2, 2);
    grid.SetCell(0, titleRow, title);
    bool added = false;
    for (const TFieldSection& section : sections) {
        const int headingRow = grid.AddRow();
        grid.MergeCells(0, headingRow, 2, 1);
        grid.SetCell(0, headingRow, section.Heading);
        for (const TFieldLine& line : section.Lines) {
            // Fields with no raw value, or whose name is in hidden in any case, get no row.
            if (line.Raw.isEmpty() || hidden.contains(line.Name, Qt::CaseInsensitive))
                continue;
            const int row = grid.AddRow();
            grid.SetCell(0, row, line.Caption);
            grid.SetCell(1, row, line.Text);
            added = true;
        }
    }
    if (!added && !keepEmpty)
        grid.SetRowCount(before);
}

void AppendSectionsColumn(TPrintGrid& grid, const QString& title, const std::vector<TFieldSection>& sections,
                          int column)
{
    std::vector<const TFieldLine*> lines;
    for (const TFieldSection& section : sections)
        for (const TFieldLine& line : section.Lines)
            lines.push_back(&line);
    if (lines.empty())
        return;
    // Later files fill the rows the first file's captions made.
    int start = ColumnStart(grid, lines.front()->Caption);
    if (column == 0) {
        // Example: from 4 rows with 3 lines, the grid grows to 8, with the title on row 4 and
        // captions on rows 5 to 7; a call for column 1 finds its first caption on row 5 and writes
        // values in column 2.
        grid.SetRowCount(grid.RowCount() + int(lines.size()) + 1);
        grid.MergeCells(0, start, grid.ColCount(), 1);
        grid.SetCell(0, start, title);
        ++start;
    }
    // Line i always goes to row start + i, so files line up by position, not by caption.
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = start + int(i);
        if (column == 0)
            grid.SetCell(0, row, lines[i]->Caption);
        grid.SetCell(column + 1, row, lines[i]->Text);
    }
}

void AppendInfoBlock(TPrintGrid& grid, const QString& title, const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    int row = grid.RowCount();
    grid.SetRowCount(row + 2);
    grid.MergeCells(0, row, 2, 2);
    grid.SetCell(0, row, title);
    for (const QString& line : lines) {
        const QString value = LineValue(line);
        if (value.isEmpty())
            continue;
        row = grid.RowCount();
        grid.SetRowCount(row + 1);
        grid.SetCell(0, row, DicText(LineName(line)));
        // A line whose value is SectionMark becomes a heading, its name spanning both columns.
        if (value == QLatin1String(SectionMark))
            grid.MergeCells(0, row, 2, 1);
        else
            grid.SetCell(1, row, value);
    }
}

void AppendInfoColumn(TPrintGrid& grid, const QString& title, const QStringList& lines, int column)
{
    if (lines.isEmpty())
        return;
    int start = ColumnStart(grid, LineName(lines.first()));
    if (column == 0) {
        grid.SetRowCount(grid.RowCount() + int(lines.size()) + 1);
        grid.SetCell(0, start, title);
        grid.MergeCells(0, start, grid.ColCount(), 1);
        ++start;
    }
    for (int i = 0; i < lines.size(); ++i) {
        const int row = start + i;
        const QString name = LineName(lines[i]);
        if (column == 0)
            grid.SetCell(0, row, name);
        // A section line puts its name in the file's own column, merged with the next one.
        if (IsSectionLine(lines[i])) {
            grid.MergeCells(column + 1, row, 2, 1);
            grid.SetCell(column + 1, row, name);
        } else {
            grid.SetCell(column + 1, row, LineValue(lines[i]));
        }
    }
}

void AppendMakerNotesBlock(TPrintGrid& grid, const QString& caption, const std::vector<TMakerNoteLine>& lines)
{
    if (lines.empty())
        return;
    // The caption takes two rows of its own, so that the title line below it stays visible.
    const int captionRow = grid.AddRow();
    grid.AddRow();
    grid.MergeCells(0, captionRow, 2, 2);
    grid.SetCell(0, captionRow, caption);
    for (const TMakerNoteLine& line : lines) {
        if (line.Value.empty())
            continue;
        const int row = grid.AddRow();
        // A SectionValue line is a heading over both columns; only other captions go through
        // LangText.
        if (line.Value == SectionValue) {
            grid.MergeCells(0, row, 2, 1);
            grid.SetCell(0, row, ExifAsciiToText(line.Caption));
        } else {
            grid.SetCell(0, row, LangText(ExifAsciiToText(line.Caption)));
            grid.SetCell(1, row, ExifAsciiToText(line.Value));
        }
    }
}
