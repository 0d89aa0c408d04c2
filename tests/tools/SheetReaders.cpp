/*
 * Runs outside programs on written files and turns their output into values tests can compare.
 * ReadXls runs an xlrd script under the system Python and parses its JSON into a TXlsSheet.
 * Expected builds the same shape from a grid, so the two can be compared field by field. RtfText
 * and PdfText return the text that unrtf and pdftotext print. Each reader returns nullopt when its
 * program is missing, which lets callers skip instead of fail.
 */
#include "SheetReaders.h"

#include "TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextDocumentFragment>
#include <filesystem>

namespace sheets {

namespace {

// Debian's xlrd belongs to the system's Python, whatever "python3" comes first in PATH.
constexpr const char* SystemPython = "/usr/bin/python3";

// Prints one JSON object: the BIFF version, the sheet count, the first sheet's cell values row by
// row, and its merged ranges as four-number lists.
constexpr const char* XlrdScript = R"(
import json, sys, xlrd
book = xlrd.open_workbook(sys.argv[1], formatting_info=True)
sheet = book.sheet_by_index(0)
print(json.dumps({
    "biff": book.biff_version,
    "sheets": book.nsheets,
    "cells": [[sheet.cell_value(r, c) for c in range(sheet.ncols)] for r in range(sheet.nrows)],
    "merged": [list(m) for m in sheet.merged_cells],
}))
)";

} // namespace

std::optional<TXlsSheet> ReadXls(const std::string& path)
{
    // Checking the import first separates "reader absent" (nullopt, the test skips) from "file
    // refused" (an empty sheet, the test fails).
    if (!std::filesystem::exists(SystemPython) ||
        testsupport::RunProgram({SystemPython, "-c", "import xlrd"}) != 0)
        return std::nullopt;
    std::string out;
    if (testsupport::RunProgram({SystemPython, "-c", XlrdScript, path}, &out) != 0)
        return TXlsSheet{}; // xlrd refused the file: an empty sheet fails every comparison
    const QJsonObject doc = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    TXlsSheet sheet;
    sheet.BiffVersion = doc["biff"].toInt();
    sheet.Sheets = doc["sheets"].toInt();
    for (const QJsonValue& row : doc["cells"].toArray()) {
        QStringList cells;
        // QJsonValue::toString gives an empty string for non-string values, so a number xlrd
        // returns would read as empty.
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        sheet.Cells.push_back(cells);
    }
    for (const QJsonValue& m : doc["merged"].toArray()) {
        const QJsonArray a = m.toArray();
        // The order follows xlrd's merged_cells tuples, the same order Expected inserts.
        sheet.Merged.insert({a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()});
    }
    return sheet;
}

TXlsSheet Expected(const TPrintGridTable& grid)
{
    TXlsSheet sheet;
    sheet.BiffVersion = 80;
    sheet.Sheets = 1;
    for (int r = 0; r < grid.RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.ColCount(); ++c)
            cells.append(grid.Cell(c, r));
        sheet.Cells.push_back(cells);
    }
    for (const TCellMerge& m : grid.Merges()) {
        // With Row 0, Col 0, RowSpan 1 and ColSpan 2, only cell [0][1] is cleared, and the range
        // inserted is {0, 1, 0, 2}.
        for (int r = m.Row; r < m.Row + m.RowSpan; ++r)
            for (int c = m.Col; c < m.Col + m.ColSpan; ++c)
                if (r != m.Row || c != m.Col)
                    sheet.Cells[size_t(r)][c].clear();
        sheet.Merged.insert({m.Row, m.Row + m.RowSpan, m.Col, m.Col + m.ColSpan});
    }
    return sheet;
}

std::optional<QString> RtfText(const std::string& path)
{
    if (!testsupport::HaveProgram("unrtf"))
        return std::nullopt;
    std::string out;
    // The HTML rendering keeps every Unicode character (the plain-text one turns them into "?").
    testsupport::RunProgram({"unrtf", "--html", "--nopict", path}, &out);
    return QTextDocumentFragment::fromHtml(QString::fromUtf8(out)).toPlainText();
}

std::optional<QString> PdfText(const std::string& path)
{
    if (!testsupport::HaveProgram("pdftotext"))
        return std::nullopt;
    std::string out;
    // "-" sends the text to standard output; pdftotext separates pages with form feeds, which
    // callers split on.
    testsupport::RunProgram({"pdftotext", "-layout", path, "-"}, &out);
    return QString::fromUtf8(out);
}

} // namespace sheets
