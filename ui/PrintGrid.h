// The table of an information sheet as the panels fill it: cells of text, some merged over several
// columns or rows. The sheets print it or write it as a spreadsheet or rich-text file.
#pragma once

#include <QString>
#include <vector>

struct TCellMerge
{
    int Col = 0;
    int Row = 0;
    int ColSpan = 1;
    int RowSpan = 1;
};

class TPrintGrid
{
public:
    explicit TPrintGrid(int colCount = 2, int rowCount = 1);

    int ColCount() const { return colCount_; }
    void SetColCount(int count);
    int RowCount() const { return int(rows_.size()); }
    void SetRowCount(int count);

    // Empty outside the grid.
    QString Cell(int col, int row) const;
    // Grows the grid to reach the cell; negative places are ignored.
    void SetCell(int col, int row, const QString& text);
    void MergeCells(int col, int row, int colSpan, int rowSpan);
    const std::vector<TCellMerge>& Merges() const { return merges_; }

private:
    int colCount_;
    std::vector<std::vector<QString>> rows_;
    std::vector<TCellMerge> merges_;
};
