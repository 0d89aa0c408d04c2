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
}

void TPrintGridTable::SetRowCount(int count)
{
    rows_.resize(size_t(std::max(0, count)), std::vector<QString>(size_t(colCount_)));
    std::erase_if(merges_, [count](const TCellMerge& m) { return m.Row >= count; });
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
    if (col < 0 || row < 0 || colSpan < 1 || rowSpan < 1)
        return;
    if (col + colSpan > colCount_)
        SetColCount(col + colSpan);
    if (row + rowSpan > RowCount())
        SetRowCount(row + rowSpan);
    merges_.push_back({col, row, colSpan, rowSpan});
}
