#include "tools/RtfWriter.h"

#include "core/SheetLines.h"
#include "widgets/PrintGridTable.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace {

// The table spans the text width of an A4 page with 2 cm margins, in twips.
constexpr int TableWidth = 9638;
constexpr int MinColumnWidth = 720;

QByteArray Escaped(const QString& text)
{
    QByteArray out;
    for (QChar c : ExportText(text)) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out.append('\\').append(char(u));
        } else if (u == u'\n') {
            out.append("\\line ");
        } else if (u == u'\t') {
            out.append("\\tab ");
        } else if (u < 0x80) {
            out.append(char(u));
        } else {
            // Signed 16-bit as the format counts it, then the one-character fallback for readers
            // without Unicode: the same letter in the 8-bit code page where it has one, else "?".
            const uint8_t fallback = u >= 0xA0 && u <= 0xFF ? uint8_t(u) : uint8_t('?');
            out.append("\\u").append(QByteArray::number(int(int16_t(u)))).append("\\'");
            out.append(QByteArray::number(fallback, 16).rightJustified(2, '0'));
        }
    }
    return out;
}

// Column widths in twips: shared out by each column's longest text, every column at least a little.
std::vector<int> ColumnWidths(const TPrintGridTable& grid, const std::vector<std::vector<int>>& owner)
{
    const int cols = grid.ColCount();
    std::vector<qsizetype> longest(size_t(cols), 1);
    for (int row = 0; row < grid.RowCount(); ++row)
        for (int col = 0; col < cols; ++col)
            if (owner[size_t(row)][size_t(col)] < 0)
                longest[size_t(col)] =
                    std::max(longest[size_t(col)], std::min<qsizetype>(grid.Cell(col, row).size(), 60));
    qsizetype sum = 0;
    for (qsizetype n : longest)
        sum += n;
    std::vector<int> widths(static_cast<size_t>(cols));
    for (int col = 0; col < cols; ++col)
        widths[size_t(col)] = std::max(MinColumnWidth, int(TableWidth * longest[size_t(col)] / sum));
    return widths;
}

} // namespace

QByteArray GridToRtf(const TPrintGridTable& grid)
{
    const int rows = grid.RowCount();
    const int cols = grid.ColCount();
    // For each cell the merge that holds it, -1 for none.
    std::vector<std::vector<int>> owner(size_t(rows), std::vector<int>(size_t(cols), -1));
    const std::vector<TCellMerge>& merges = grid.Merges();
    for (size_t i = 0; i < merges.size(); ++i) {
        const TCellMerge& m = merges[i];
        for (int r = m.Row; r < m.Row + m.RowSpan; ++r)
            for (int c = m.Col; c < m.Col + m.ColSpan; ++c)
                owner[size_t(r)][size_t(c)] = int(i);
    }
    const std::vector<int> widths = ColumnWidths(grid, owner);

    QByteArray out("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Arial;}}\n"
                   "\\paperw11906\\paperh16838\\margl1134\\margr1134\\margt1134\\margb1134\\f0\\fs20\n");
    const QByteArray borders("\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                             "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10");
    for (int row = 0; row < rows; ++row) {
        QByteArray defs("\\trowd\\trgaph70\\trleft0");
        QByteArray texts("\\pard\\intbl\\ql ");
        int right = 0;
        for (int col = 0; col < cols;) {
            const int m = owner[size_t(row)][size_t(col)];
            int span = 1;
            QByteArray cellDefs = borders;
            QString text = grid.Cell(col, row);
            bool bold = false;
            if (m >= 0) {
                const TCellMerge& merge = merges[size_t(m)];
                // Columns of a merge that starts left of col already belong to that cell.
                span = merge.Col + merge.ColSpan - col;
                if (merge.RowSpan > 1)
                    cellDefs.prepend(row == merge.Row ? "\\clvmgf" : "\\clvmrg");
                cellDefs.append("\\clvertalc");
                text = row == merge.Row ? grid.Cell(merge.Col, merge.Row) : QString();
                bold = true;
            }
            for (int c = col; c < col + span; ++c)
                right += widths[size_t(c)];
            defs.append(cellDefs).append("\\cellx").append(QByteArray::number(right));
            if (bold)
                texts.append("{\\b ").append(Escaped(text)).append("}\\cell ");
            else
                texts.append(Escaped(text)).append("\\cell ");
            col += span;
        }
        out.append(defs).append('\n').append(texts).append("\\row\n");
    }
    out.append("\\pard\\par\n}\n");
    return out;
}
