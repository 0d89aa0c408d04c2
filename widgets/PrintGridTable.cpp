#include "widgets/PrintGridTable.h"

#include <algorithm>

TPrintGridTable::TPrintGridTable(int colCount, int rowCount) : colCount_(std::max(1, colCount))
{
    SetRowCount(rowCount);
}

void TPrintGridTable::SetColCount(int count)
{
    colCount_ = std::max(1, count);
    for (auto& row : rows_)
        row.resize(size_t(colCount_));
    ClipMerges();
}

void TPrintGridTable::SetRowCount(int count)
{
    rows_.resize(size_t(std::max(0, count)), std::vector<QString>(size_t(colCount_)));
    ClipMerges();
}

void TPrintGridTable::ClipMerges()
{
    const int rows = RowCount();
    for (TCellMerge& m : merges_) {
        m.ColSpan = std::min(m.ColSpan, colCount_ - m.Col);
        m.RowSpan = std::min(m.RowSpan, rows - m.Row);
    }
    // A merge cut down to its own cell, or starting outside the grid, is no merge.
    std::erase_if(merges_, [](const TCellMerge& m) {
        return m.ColSpan < 1 || m.RowSpan < 1 || (m.ColSpan == 1 && m.RowSpan == 1);
    });
}

int TPrintGridTable::AddRow()
{
    SetRowCount(RowCount() + 1);
    return RowCount() - 1;
}

QString TPrintGridTable::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= colCount_ || row >= RowCount())
        return {};
    return rows_[size_t(row)][size_t(col)];
}

void TPrintGridTable::SetCell(int col, int row, const QString& text)
{
    if (col < 0 || row < 0)
        return;
    if (col >= colCount_)
        SetColCount(col + 1);
    if (row >= RowCount())
        SetRowCount(row + 1);
    rows_[size_t(row)][size_t(col)] = text;
}

void TPrintGridTable::MergeCells(int col, int row, int colSpan, int rowSpan)
{
    // A merge never reaches past the grid: a caption merged over "the next two columns" of the last
    // file's column ends at the grid's edge instead of widening the sheet.
    if (col < 0 || row < 0 || col >= colCount_ || row >= RowCount())
        return;
    colSpan = std::min(colSpan, colCount_ - col);
    rowSpan = std::min(rowSpan, RowCount() - row);
    if (colSpan < 1 || rowSpan < 1 || (colSpan == 1 && rowSpan == 1))
        return;
    // Overlapping merges have no meaning in a sheet (a spreadsheet program refuses the file): the
    // first one stays.
    const auto overlaps = [&](const TCellMerge& m) {
        return col < m.Col + m.ColSpan && m.Col < col + colSpan && row < m.Row + m.RowSpan &&
               m.Row < row + rowSpan;
    };
    if (std::none_of(merges_.begin(), merges_.end(), overlaps))
        merges_.push_back({col, row, colSpan, rowSpan});
}
