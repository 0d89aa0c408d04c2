// A print grid held in memory: cells of text, some merged over several columns or rows. The sheets
// print it or write it as a spreadsheet or rich-text file.
#pragma once

#include "widgets/PrintGrid.h"

#include <QString>
#include <vector>

struct TCellMerge
{
    int Col = 0;
    int Row = 0;
    int ColSpan = 1;
    int RowSpan = 1;
};

class TPrintGridTable : public TPrintGrid
{
public:
    explicit TPrintGridTable(int colCount = 2, int rowCount = 1);

    int ColCount() const override { return colCount_; }
    void SetColCount(int count);
    int RowCount() const override { return int(rows_.size()); }
    void SetRowCount(int count) override;
    int AddRow() override;

    // Empty outside the grid.
    QString Cell(int col, int row) const override;
    // Grows the grid to reach the cell; negative places are ignored.
    void SetCell(int col, int row, const QString& text) override;
    // Merges are cut at the grid's edge, also when the grid shrinks later.
    void MergeCells(int col, int row, int colSpan, int rowSpan) override;
    const std::vector<TCellMerge>& Merges() const { return merges_; }

private:
    void ClipMerges();

    int colCount_;
    std::vector<std::vector<QString>> rows_;
    std::vector<TCellMerge> merges_;
};
