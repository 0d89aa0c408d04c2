// Independent readers of the information sheets' files: xlrd for spreadsheets, unrtf for rich text,
// pdftotext for printed pages. Each gives nothing when its program is not installed.
#pragma once

#include "widgets/PrintGridTable.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace sheets {

struct TXlsSheet
{
    int BiffVersion = 0;
    int Sheets = 0;
    // Row by row, every cell's text ("" for an empty one).
    std::vector<QStringList> Cells;
    // First row, row after the last, first column, column after the last (xlrd's form).
    std::set<std::array<int, 4>> Merged;
};

std::optional<TXlsSheet> ReadXls(const std::string& path);
// What the grid should read back as: covered cells of a merge are empty.
TXlsSheet Expected(const TPrintGridTable& grid);
// The text of the document as unrtf reads it.
std::optional<QString> RtfText(const std::string& path);
std::optional<QString> PdfText(const std::string& path);

} // namespace sheets
