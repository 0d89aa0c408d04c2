// The grid of an information sheet as the panels fill it: rows of a name and a value, section
// captions merged over several cells. The sheet's printer and file writers implement it.
#pragma once

#include <QString>

class TPrintGrid
{
public:
    virtual ~TPrintGrid() = default;

    virtual int RowCount() const = 0;
    virtual void SetRowCount(int rows) = 0;
    virtual int ColCount() const = 0;
    // Appends one empty row; the result is its index.
    virtual int AddRow() = 0;
    virtual void SetCell(int column, int row, const QString& text) = 0;
    // The text shown in a cell.
    virtual QString Cell(int column, int row) const = 0;
    // Merges columns x.. and rows y.. into one cell that shows the text of (x, y).
    virtual void MergeCells(int column, int row, int columns, int rows) = 0;
};
