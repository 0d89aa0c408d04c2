/*
 * Turns a print grid into a one-sheet BIFF8 workbook and wraps it as the "Workbook" stream of a
 * compound file. GridToXls first checks the format's limits, marks merged cells, and gathers every
 * visible non-empty text into a shared-string list while it writes each cell's record into a
 * separate buffer. It then builds the globals substream (fonts, formats, sheet entry, string
 * table) and the worksheet substream (dimensions, column widths, the buffered cells, window,
 * merges). TRecordData writes little-endian record bodies and AppendRecord puts the type and
 * length in front of each one. The sheet entry's offset is patched once the globals are complete,
 * because the sheet starts right after them.
 */
#include "tools/XlsWriter.h"

#include "core/SheetLines.h"
#include "tools/CompoundFile.h"
#include "widgets/PrintGridTable.h"

#include <QHash>
#include <QStringList>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// Record types.
constexpr uint16_t RecBof = 0x0809;
constexpr uint16_t RecEof = 0x000A;
constexpr uint16_t RecCodePage = 0x0042;
constexpr uint16_t RecWindow1 = 0x003D;
constexpr uint16_t RecFont = 0x0031;
constexpr uint16_t RecXf = 0x00E0;
constexpr uint16_t RecStyle = 0x0293;
constexpr uint16_t RecBoundSheet = 0x0085;
constexpr uint16_t RecSst = 0x00FC;
constexpr uint16_t RecContinue = 0x003C;
constexpr uint16_t RecDimensions = 0x0200;
constexpr uint16_t RecWindow2 = 0x023E;
constexpr uint16_t RecColInfo = 0x007D;
constexpr uint16_t RecLabelSst = 0x00FD;
constexpr uint16_t RecMergedCells = 0x00E5;

// The most data one record carries; longer contents go on in CONTINUE records.
constexpr int MaxRecordData = 8224;
// The most ranges one merged-cells record lists.
constexpr int MaxRangesPerRecord = 1026;

constexpr uint16_t XfValue = 15; // the first cell format after the 15 style formats
// The format right after XfValue, used only for merge anchor cells (bold font 5, centred).
constexpr uint16_t XfCaption = 16;

// Builds a record body by appending little-endian values to one byte array; each setter returns
// the object, so a whole body is written as one chain.
class TRecordData
{
public:
    TRecordData& U8(uint8_t v)
    {
        bytes_.append(char(v));
        return *this;
    }
    TRecordData& U16(uint16_t v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes_.append(b, 2);
        return *this;
    }
    TRecordData& U32(uint32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes_.append(b, 4);
        return *this;
    }
    TRecordData& Bytes(const QByteArray& b)
    {
        bytes_.append(b);
        return *this;
    }
    const QByteArray& Data() const { return bytes_; }
    int Size() const { return int(bytes_.size()); }

private:
    QByteArray bytes_;
};

// The header is the type and the body length, both 16-bit little-endian, so a body must fit in 16
// bits; AppendSst keeps its parts to MaxRecordData for this.
void AppendRecord(QByteArray& stream, uint16_t type, const QByteArray& data)
{
    char head[4];
    qToLittleEndian(type, head);
    qToLittleEndian(uint16_t(data.size()), head + 2);
    stream.append(head, 4);
    stream.append(data);
}

// True as soon as any character lies above 0xFF, which forces the two-byte form for the whole
// string; an empty text is not wide.
bool IsWide(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0xFF; });
}

// Characters as the format stores them: one byte each when every character fits (Latin-1), else
// UTF-16LE. Nothing is lost either way.
QByteArray Characters(const QString& text, bool wide)
{
    QByteArray out;
    out.reserve(text.size() * (wide ? 2 : 1));
    for (QChar c : text) {
        if (wide) {
            // Low byte first: U+0151 becomes 0x51, 0x01.
            out.append(char(c.unicode() & 0xFF));
            out.append(char(c.unicode() >> 8));
        } else {
            // Only reached when every character is at most 0xFF, so this byte holds the whole
            // code.
            out.append(char(c.unicode()));
        }
    }
    return out;
}

// A one-byte character count, the width flag, then the characters: "Arial" becomes 5, 0 and five
// bytes. Only short names are passed here, since the count is a single byte.
QByteArray ShortString(const QString& text)
{
    const bool wide = IsWide(text);
    return TRecordData().U8(uint8_t(text.size())).U8(wide ? 1 : 0).Bytes(Characters(text, wide)).Data();
}

// The version word comes first, then the substream kind that GridToXls passes: 0x0005 for the
// globals, 0x0010 for the worksheet.
QByteArray Bof(uint16_t kind)
{
    return TRecordData().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(6).Data();
}

QByteArray Font(bool bold)
{
    return TRecordData()
        .U16(200) // 10 points, in twentieths
        .U16(0)
        .U16(0x7FFF) // the window text colour
        .U16(bold ? 700 : 400)
        .U16(0)
        .U8(0)
        .U8(0)
        .U8(0)
        .U8(0)
        .Bytes(ShortString(QStringLiteral("Arial")))
        .Data();
}

// font: index into the font list (4 is never used); align: horizontal and vertical alignment byte.
QByteArray Xf(uint16_t font, bool style, uint8_t align)
{
    const uint16_t protection = style ? 0xFFF5 : 0x0001; // locked; a style has no parent
    return TRecordData()
        .U16(font)
        .U16(0) // general number format
        .U16(protection)
        .U8(align)
        .U8(0)
        .U8(0)
        .U8(style ? 0x00 : 0xF8)
        .U32(0)
        .U32(0)
        .U16(0x40 | (0x41 << 7)) // default pattern colours
        .Data();
}

// The shared-string table: the SST record, and CONTINUE records once it passes the record size. A
// string's header never splits; characters that continue in the next record are preceded there by
// their one-byte width flag.
void AppendSst(QByteArray& stream, const QStringList& strings, uint32_t total)
{
    // The first buffer opens with the SST header: every reference to a string, then the number of
    // distinct strings.
    std::vector<QByteArray> records(1);
    records.back() = TRecordData().U32(total).U32(uint32_t(strings.size())).Data();
    for (const QString& text : strings) {
        const bool wide = IsWide(text);
        const int charSize = wide ? 2 : 1;
        const QByteArray chars = Characters(text, wide);
        // A string's 3-byte header and at least one character must fit, or a CONTINUE record is
        // started. For example, at 8222 bytes a narrow string needs 8222 + 3 + 1 > 8224, so it
        // moves on.
        if (records.back().size() + 3 + charSize > MaxRecordData)
            records.emplace_back();
        records.back().append(TRecordData().U16(uint16_t(text.size())).U8(wide ? 1 : 0).Data());
        // at counts bytes of chars, not characters.
        qsizetype at = 0;
        while (at < chars.size()) {
            // Room is rounded down to whole characters so a UTF-16 character never splits: with 3
            // bytes left, wide text gets 2.
            qsizetype room = (MaxRecordData - records.back().size()) / charSize * charSize;
            // When the record is full, the next CONTINUE record starts with the width flag byte.
            // That leaves (8224 - 1) / 2 * 2 = 8222 bytes for wide text.
            if (room == 0) {
                records.emplace_back();
                records.back().append(char(wide ? 1 : 0));
                room = (MaxRecordData - 1) / charSize * charSize;
            }
            const qsizetype take = std::min(room, chars.size() - at);
            records.back().append(chars.mid(at, take));
            at += take;
        }
    }
    // The first buffer becomes the SST and the rest follow as CONTINUE records. With no strings,
    // only the header record is written, with both counts zero.
    for (size_t i = 0; i < records.size(); ++i)
        AppendRecord(stream, i == 0 ? RecSst : RecContinue, records[i]);
}

// Width of a column in 1/256 of a character: its longest line, within sensible bounds.
uint16_t ColumnWidth(const TPrintGridTable& grid, int col, const std::vector<std::vector<bool>>& merged)
{
    // GridToXls passes covered, which marks merge anchors as well, so no merged cell, anchor or
    // not, widens its column.
    qsizetype longest = 0;
    for (int row = 0; row < grid.RowCount(); ++row) {
        if (merged[size_t(row)][size_t(col)])
            continue;
        for (const QString& line : ExportText(grid.Cell(col, row)).split(u'\n'))
            longest = std::max(longest, line.size());
    }
    // Two characters of margin, clamped to 10..80 characters, then scaled by 256. A longest line
    // of 5 gives 7, clamped to 10, so 2560; a line of 30 gives 32, so 8192.
    return uint16_t(std::clamp<qsizetype>(longest + 2, 10, 80) * 256);
}

} // namespace

bool GridToXls(const TPrintGridTable& grid, QByteArray& file, QString& error)
{
    // Cleared first, so every false return leaves no bytes.
    file.clear();
    const int rows = grid.RowCount();
    const int cols = grid.ColCount();
    // Checked before the merge tables are sized; a row index of at most 65535 then fits the 16-bit
    // fields below.
    if (rows > XlsMaxRows || cols > XlsMaxColumns) {
        error = QStringLiteral("The sheet has %1 rows and %2 columns; a spreadsheet file holds at most "
                               "65,536 rows and 256 columns.")
                    .arg(rows)
                    .arg(cols);
        return false;
    }

    // Cells covered by a merge other than its first one show nothing and do not size columns.
    std::vector<std::vector<bool>> covered(size_t(rows), std::vector<bool>(size_t(cols), false));
    std::vector<std::vector<bool>> anchor(size_t(rows), std::vector<bool>(size_t(cols), false));
    // Merges are indexed without bounds checks, so each one must lie inside the grid. covered
    // includes the anchor, and anchor marks only the top-left cell.
    for (const TCellMerge& m : grid.Merges()) {
        for (int r = m.Row; r < m.Row + m.RowSpan; ++r)
            for (int c = m.Col; c < m.Col + m.ColSpan; ++c)
                covered[size_t(r)][size_t(c)] = true;
        anchor[size_t(m.Row)][size_t(m.Col)] = true;
    }

    // The shared strings, each text once, in the order of first use.
    QStringList strings;
    // Maps a text to its position in strings, so a repeated text reuses its first index.
    QHash<QString, uint32_t> index;
    // Counts every cell record, repeats included, as the SST header needs.
    uint32_t total = 0;
    // Cell records are buffered because the string table in the globals must be complete before
    // the sheet that refers to it.
    QByteArray cells;
    for (int row = 0; row < rows; ++row) {
        for (int col = 0; col < cols; ++col) {
            const bool isAnchor = anchor[size_t(row)][size_t(col)];
            // Only the anchor of a merge carries text; the other cells it covers get no record.
            if (covered[size_t(row)][size_t(col)] && !isAnchor)
                continue;
            const QString text = ExportText(grid.Cell(col, row));
            // Empty cells get no record at all.
            if (text.isEmpty())
                continue;
            if (text.size() > XlsMaxCellText) {
                error = QStringLiteral("The cell in row %1, column %2 holds %3 characters; a spreadsheet "
                                       "cell holds at most 32,767.")
                            .arg(row + 1)
                            .arg(col + 1)
                            .arg(text.size());
                return false;
            }
            auto it = index.find(text);
            if (it == index.end()) {
                it = index.insert(text, uint32_t(strings.size()));
                strings.append(text);
            }
            ++total;
            // LABELSST holds the row, column, format and shared-string index; anchors get the
            // caption format.
            AppendRecord(cells, RecLabelSst,
                         TRecordData()
                             .U16(uint16_t(row))
                             .U16(uint16_t(col))
                             .U16(isAnchor ? XfCaption : XfValue)
                             .U32(*it)
                             .Data());
        }
    }

    // Workbook globals.
    QByteArray globals;
    AppendRecord(globals, RecBof, Bof(0x0005));
    // Code page 1200 declares UTF-16 text.
    AppendRecord(globals, RecCodePage, TRecordData().U16(1200).Data());
    AppendRecord(
        globals, RecWindow1,
        TRecordData().U16(0).U16(0).U16(0x4000).U16(0x2000).U16(0x0038).U16(0).U16(0).U16(1).U16(600).Data());
    // Four regular fonts fill indexes 0 to 3.
    for (int i = 0; i < 4; ++i)
        AppendRecord(globals, RecFont, Font(false));
    AppendRecord(globals, RecFont, Font(true)); // index 5: index 4 does not exist
    // The 15 style formats must come first, so the two cell formats that follow land at XfValue
    // (15) and XfCaption (16).
    for (int i = 0; i < 15; ++i)
        AppendRecord(globals, RecXf, Xf(0, true, 0x20));
    AppendRecord(globals, RecXf, Xf(0, false, 0x20));        // values: left, bottom
    AppendRecord(globals, RecXf, Xf(5, false, 0x02 | 0x10)); // captions: bold, centred both ways
    AppendRecord(globals, RecStyle, TRecordData().U16(0x8000).U8(0).U8(0xFF).Data());
    // Position of the BOUNDSHEET's first body field (past its 4-byte header); it is written as 0
    // here and patched below.
    const qsizetype sheetPosAt = globals.size() + 4;
    AppendRecord(globals, RecBoundSheet,
                 TRecordData().U32(0).U8(0).U8(0).Bytes(ShortString(QStringLiteral("Sheet1"))).Data());
    AppendSst(globals, strings, total);
    AppendRecord(globals, RecEof, {});
    // The worksheet follows the globals directly in the stream, so its offset equals the size of
    // the finished globals, EOF included.
    qToLittleEndian(uint32_t(globals.size()), globals.data() + sheetPosAt);

    // The worksheet.
    QByteArray sheet;
    AppendRecord(sheet, RecBof, Bof(0x0010));
    // The row and column limits are one past the last used index: rows and cols, starting at 0.
    AppendRecord(sheet, RecDimensions,
                 TRecordData().U32(0).U32(uint32_t(rows)).U16(0).U16(uint16_t(cols)).U16(0).Data());
    // One COLINFO per column, giving the width from ColumnWidth and XfValue as the column's
    // default format.
    for (int col = 0; col < cols; ++col)
        AppendRecord(sheet, RecColInfo,
                     TRecordData()
                         .U16(uint16_t(col))
                         .U16(uint16_t(col))
                         .U16(ColumnWidth(grid, col, covered))
                         .U16(XfValue)
                         .U16(0)
                         .U16(0)
                         .Data());
    sheet.append(cells);
    AppendRecord(sheet, RecWindow2,
                 TRecordData().U16(0x06B6).U16(0).U16(0).U16(0x40).U16(0).U16(0).U16(0).U16(0).U16(0).Data());
    const std::vector<TCellMerge>& merges = grid.Merges();
    // Each record holds at most 1026 ranges: 2 + 1026 x 8 = 8210 bytes, within 8224. For example,
    // 2100 merges make records of 1026, 1026 and 48.
    for (size_t first = 0; first < merges.size(); first += MaxRangesPerRecord) {
        const size_t last = std::min(merges.size(), first + MaxRangesPerRecord);
        TRecordData data;
        data.U16(uint16_t(last - first));
        for (size_t i = first; i < last; ++i) {
            const TCellMerge& m = merges[i];
            // Ranges are inclusive: a merge at row 3 spanning 2 rows covers rows 3 to 4.
            data.U16(uint16_t(m.Row))
                .U16(uint16_t(m.Row + m.RowSpan - 1))
                .U16(uint16_t(m.Col))
                .U16(uint16_t(m.Col + m.ColSpan - 1));
        }
        AppendRecord(sheet, RecMergedCells, data.Data());
    }
    AppendRecord(sheet, RecEof, {});

    file = CompoundFileWithStream(QStringLiteral("Workbook"), globals + sheet);
    return true;
}
