// Writes an information-sheet grid as a spreadsheet workbook: one worksheet in the BIFF8 record
// format inside a compound file, the ".xls" that spreadsheet programs read.
#pragma once

#include <QByteArray>
#include <QString>

class TPrintGridTable;

// What one worksheet of the format can hold.
inline constexpr int XlsMaxRows = 65536;
inline constexpr int XlsMaxColumns = 256;
inline constexpr int XlsMaxCellText = 32767;

// The file's bytes: every non-empty cell as a text cell, the grid's merges as merged ranges (their
// anchor cells bold and centred) and columns as wide as their texts. False with the reason, and no
// bytes, when the grid does not fit the format.
bool GridToXls(const TPrintGridTable& grid, QByteArray& file, QString& error);
