// The spreadsheet and rich-text writers of the information sheets, read back by independent readers.
#include "SheetReaders.h"
#include "TestSupport.h"
#include "tools/CompoundFile.h"
#include "tools/GridPrinter.h"
#include "tools/RtfWriter.h"
#include "tools/XlsWriter.h"
#include "widgets/PrintGridTable.h"

#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QtEndian>
#include <functional>
#include <gtest/gtest.h>

namespace {

// A block as the vertical layout makes it: a title over both columns, a caption over two rows, rows
// of name and value.
TPrintGridTable Block(const QString& title, int fields)
{
    TPrintGridTable grid(2, 1);
    grid.MergeCells(0, 0, 2, 1);
    grid.SetCell(0, 0, title);
    const int caption = grid.AddRow();
    grid.AddRow();
    grid.MergeCells(0, caption, 2, 2);
    grid.SetCell(0, caption, "Exif");
    for (int i = 0; i < fields; ++i) {
        const int row = grid.AddRow();
        grid.SetCell(0, row, QString("Field %1").arg(i));
        grid.SetCell(1, row, QString("Value %1").arg(i));
    }
    return grid;
}

// Enough different texts that the string table passes one record many times; long texts, 8-bit and
// wide, are split between records in the middle.
TPrintGridTable LongStringTable()
{
    TPrintGridTable grid = Block("long.jpg", 3000);
    int row = grid.AddRow();
    grid.SetCell(0, row, "Caption");
    grid.SetCell(1, row, QString(20000, u'x') + "end");
    row = grid.AddRow();
    grid.SetCell(0, row, "Wide caption");
    grid.SetCell(1, row, QString(9000, QChar(0x65E5)) + QString::fromUtf8("終"));
    return grid;
}

TPrintGridTable NonLatin()
{
    TPrintGridTable grid = Block(QString::fromUtf8("Šibenik – 日本.jpg"), 2);
    grid.SetCell(1, 3, QString::fromUtf8("Ærø, café {brace} back\\slash"));
    grid.SetCell(1, 4, QString::fromUtf8("Zürich\nzweite Zeile"));
    return grid;
}

// More merged ranges than one record lists.
TPrintGridTable ManyMerges()
{
    TPrintGridTable grid(2, 1);
    for (int i = 0; i < 1500; ++i) {
        const int row = grid.AddRow();
        grid.MergeCells(0, row, 2, 1);
        grid.SetCell(0, row, QString("Heading %1").arg(i));
    }
    return grid;
}

// A horizontal sheet: names, then one column per file, one of them empty.
TPrintGridTable Columns()
{
    TPrintGridTable grid(4, 1);
    grid.SetCell(2, 0, "b.jpg");
    grid.SetCell(3, 0, "c.jpg");
    grid.SetRowCount(4);
    grid.MergeCells(0, 1, 4, 1);
    grid.SetCell(0, 1, "Main Info");
    grid.SetCell(0, 2, "Filename");
    grid.SetCell(2, 2, "b.jpg");
    grid.SetCell(3, 2, "c.jpg");
    grid.SetCell(0, 3, "Dpi");
    grid.SetCell(3, 3, "300 pixels");
    return grid;
}

// A stream too long for the header's 109 allocation-table sectors.
TPrintGridTable Huge()
{
    TPrintGridTable grid(2, 1);
    for (int i = 0; i < 320; ++i) {
        const int row = grid.AddRow();
        grid.SetCell(0, row, QString::number(i));
        grid.SetCell(1, row, QString(30000, QChar(u'a' + i % 26)));
    }
    return grid;
}

sheets::TXlsSheet Padded(sheets::TXlsSheet sheet, size_t rows, qsizetype cols)
{
    sheet.Cells.resize(rows);
    for (QStringList& row : sheet.Cells)
        while (row.size() < cols)
            row.append(QString());
    return sheet;
}

struct TXlsCase
{
    const char* Name;
    std::function<TPrintGridTable()> Make;
};

class XlsReadBack : public ::testing::TestWithParam<TXlsCase>
{
};

TEST_P(XlsReadBack, XlrdReadsEveryCellAndMerge)
{
    const TPrintGridTable grid = GetParam().Make();
    QByteArray bytes;
    QString error;
    ASSERT_TRUE(GridToXls(grid, bytes, error)) << error.toStdString();
    testsupport::TempDir dir;
    const std::string path = (dir.path() / "sheet.xls").string();
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));

    const auto sheet = sheets::ReadXls(path);
    if (!sheet)
        GTEST_SKIP() << "xlrd is not installed";
    const sheets::TXlsSheet expected = sheets::Expected(grid);
    const sheets::TXlsSheet read = Padded(*sheet, expected.Cells.size(), grid.ColCount());
    EXPECT_EQ(read.BiffVersion, 80);
    EXPECT_EQ(read.Sheets, 1);
    ASSERT_EQ(read.Cells.size(), expected.Cells.size());
    for (size_t r = 0; r < expected.Cells.size(); ++r)
        ASSERT_EQ(read.Cells[r], expected.Cells[r]) << "row " << r;
    EXPECT_EQ(read.Merged, expected.Merged);
}

INSTANTIATE_TEST_SUITE_P(Grids, XlsReadBack,
                         ::testing::Values(TXlsCase{"Block", [] { return Block("photo.jpg", 5); }},
                                           TXlsCase{"OneEmptyRow", [] { return TPrintGridTable(2, 1); }},
                                           TXlsCase{"NonLatin", NonLatin},
                                           TXlsCase{"LongStringTable", LongStringTable},
                                           TXlsCase{"ManyMerges", ManyMerges}, TXlsCase{"Columns", Columns},
                                           TXlsCase{"ExtraAllocationSectors", Huge}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(XlsWriter, LongStringTableGoesOnInContinueRecords)
{
    QByteArray file;
    QString error;
    ASSERT_TRUE(GridToXls(LongStringTable(), file, error));
    // The workbook stream starts in the first sector after the 512-byte header.
    const QByteArray stream = file.mid(512);
    int continues = 0;
    bool afterSst = false;
    for (qsizetype at = 0; at + 4 <= stream.size();) {
        const uint16_t type = qFromLittleEndian<uint16_t>(stream.constData() + at);
        const uint16_t size = qFromLittleEndian<uint16_t>(stream.constData() + at + 2);
        ASSERT_LE(size, 8224) << "record 0x" << std::hex << type;
        if (type == 0x00FC)
            afterSst = true;
        else if (type == 0x003C && afterSst)
            ++continues;
        else if (afterSst)
            break;
        at += 4 + size;
    }
    EXPECT_GT(continues, 5);
}

struct TLimitCase
{
    const char* Name;
    int Cols;
    int Rows;
    bool Fits;
};

class XlsLimits : public ::testing::TestWithParam<TLimitCase>
{
};

// Past the format's limits the row or column numbers would wrap around and overwrite other cells.
TEST_P(XlsLimits, TooLargeIsAnErrorNeverAFile)
{
    TPrintGridTable grid(GetParam().Cols, GetParam().Rows);
    grid.SetCell(GetParam().Cols - 1, GetParam().Rows - 1, "last");
    QByteArray file("stale");
    QString error;
    EXPECT_EQ(GridToXls(grid, file, error), GetParam().Fits);
    if (GetParam().Fits) {
        EXPECT_FALSE(file.isEmpty());
    } else {
        EXPECT_TRUE(file.isEmpty());
        EXPECT_TRUE(error.contains("65,536 rows and 256 columns")) << error.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, XlsLimits,
                         ::testing::Values(TLimitCase{"MostRows", 2, 65536, true},
                                           TLimitCase{"OneRowTooMany", 2, 65537, false},
                                           TLimitCase{"MostColumns", 256, 2, true},
                                           TLimitCase{"OneColumnTooMany", 257, 2, false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(XlsWriter, TooLongCellTextIsAnError)
{
    TPrintGridTable grid(2, 1);
    grid.SetCell(1, 0, QString(32768, u'x'));
    QByteArray file;
    QString error;
    EXPECT_FALSE(GridToXls(grid, file, error));
    EXPECT_TRUE(error.contains("32,767"));
}

TEST(CompoundFile, ShortStreamIsPaddedOutOfTheMiniStream)
{
    const QByteArray file = CompoundFileWithStream("Workbook", QByteArray(100, 'w'));
    // Header, 8 stream sectors, one directory and one allocation-table sector.
    EXPECT_EQ(file.size(), 512 * 11);
    // The directory's stream entry records the padded size, at or above the mini-stream cutoff.
    const qsizetype entry = 512 + 8 * 512 + 128;
    EXPECT_EQ(qFromLittleEndian<uint32_t>(file.constData() + entry + 120), 4096u);
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(file.constData() + entry), 8), "Workbook");
}

TEST(RtfWriter, TablesReadBack)
{
    const TPrintGridTable grid = NonLatin();
    const QByteArray rtf = GridToRtf(grid);
    // Structure: one table row per grid row, the two-row caption merged downwards, braces balanced.
    EXPECT_TRUE(rtf.startsWith("{\\rtf1"));
    EXPECT_EQ(rtf.count("\\row"), grid.RowCount());
    EXPECT_EQ(rtf.count("\\clvmgf"), 1);
    EXPECT_EQ(rtf.count("\\clvmrg"), 1);
    int depth = 0;
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (rtf[i] == '\\') {
            ++i;
            continue;
        }
        depth += rtf[i] == '{' ? 1 : rtf[i] == '}' ? -1 : 0;
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
    for (char c : rtf)
        ASSERT_LT(uint8_t(c), 0x80);

    testsupport::TempDir dir;
    const std::string path = (dir.path() / "sheet.rtf").string();
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(rtf.begin(), rtf.end()));
    const auto text = sheets::RtfText(path);
    if (!text)
        GTEST_SKIP() << "unrtf is not installed";
    // unrtf breaks lines where it likes: the texts are compared without white space.
    const auto squeezed = [](QString t) { return t.remove(QRegularExpression("\\s")); };
    for (const char* expected : {"Field 0", "Field 1", "Exif", "{brace} back\\slash", "Zürich",
                                 "zweite Zeile", "Ærø, café", "Šibenik – 日本.jpg"})
        EXPECT_TRUE(squeezed(*text).contains(squeezed(QString::fromUtf8(expected)))) << expected << "\n"
                                                                                     << text->toStdString();
}

// Both sheet files write a text by the exports' one rule: every kind of line break (a lone CR too) is
// a line break, a NUL inside a text (as IPTC text may hold) a blank, the NULs that end it nothing.
TEST(SheetWriters, LineBreaksAndControlCharactersFollowOneRule)
{
    const struct
    {
        QString Cell;
        QString Read;
    } cases[] = {
        {"Eagle\rFalcon", "Eagle\nFalcon"},
        {"Gull\r\nHeron", "Gull\nHeron"},
        {"Ibis\nJay", "Ibis\nJay"},
        {QStringLiteral("Alpha") + QChar(0) + QStringLiteral("Beta"), "Alpha Beta"},
        {QStringLiteral("Kite") + QChar(0x1B) + QStringLiteral("Lark"), "Kite Lark"},
        {QStringLiteral("Merlin") + QChar(0) + QChar(0), "Merlin"},
    };
    TPrintGridTable grid(2, 1);
    grid.SetCell(0, 0, "Name");
    grid.SetCell(1, 0, "Value");
    for (const auto& c : cases) {
        const int row = grid.AddRow();
        grid.SetCell(0, row, QString("Case %1").arg(row));
        grid.SetCell(1, row, c.Cell);
    }
    testsupport::TempDir dir;

    QByteArray xls;
    QString error;
    ASSERT_TRUE(GridToXls(grid, xls, error)) << error.toStdString();
    const std::string xlsPath = (dir.path() / "sheet.xls").string();
    testsupport::WriteFileBytes(xlsPath, std::vector<uint8_t>(xls.begin(), xls.end()));
    if (const auto sheet = sheets::ReadXls(xlsPath)) {
        ASSERT_EQ(sheet->Cells.size(), std::size(cases) + 1);
        for (size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(sheet->Cells[i + 1].value(1), cases[i].Read) << "row " << i + 1;
    }

    const QByteArray rtf = GridToRtf(grid);
    const std::string rtfPath = (dir.path() / "sheet.rtf").string();
    testsupport::WriteFileBytes(rtfPath, std::vector<uint8_t>(rtf.begin(), rtf.end()));
    const auto text = sheets::RtfText(rtfPath);
    if (!text)
        GTEST_SKIP() << "unrtf is not installed";
    // unrtf wraps its lines where it likes (a blank once read), but a line break stays one.
    QString read = *text;
    read.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    for (const auto& c : cases) {
        QString pattern = QRegularExpression::escape(c.Read);
        pattern.replace("\\\n", "[ \t]*\n[ \t]*").replace("\\ ", "[ \t]+");
        EXPECT_TRUE(read.contains(QRegularExpression(pattern + "(?![A-Za-z])")))
            << c.Read.toStdString() << "\n"
            << read.toStdString();
    }
}

// A sheet longer than a page: every row printed once, and no page ends with a heading whose rows
// start on the next.
TEST(GridPrinter, LongSheetBreaksPagesBelowHeadingsOnly)
{
    TPrintGridTable grid(2, 1);
    for (int i = 0; i < 402; ++i) {
        const int row = grid.AddRow();
        if (i % 7 == 0) {
            grid.MergeCells(0, row, 2, 1);
            grid.SetCell(0, row, QString("Heading%1").arg(i));
        } else {
            grid.SetCell(0, row, QString("Name%1").arg(i));
            grid.SetCell(1, row, QString("Value%1").arg(i));
        }
    }
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString((dir.path() / "sheet.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QString reason;
    ASSERT_TRUE(PaintGrid(grid, printer, reason)) << reason.toStdString();

    const auto text = sheets::PdfText(pdf.toStdString());
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed";
    const QStringList pages = text->split(u'\f', Qt::SkipEmptyParts);
    EXPECT_GT(pages.size(), 3);
    for (int i = 0; i < 402; ++i) {
        const QString cell = i % 7 == 0 ? QString("Heading%1").arg(i) : QString("Value%1").arg(i);
        EXPECT_EQ(text->count(QRegularExpression("\\b" + cell + "\\b")), 1) << cell.toStdString();
    }
    for (const QString& page : pages) {
        const QStringList lines = page.split(u'\n', Qt::SkipEmptyParts);
        if (!lines.isEmpty()) {
            EXPECT_FALSE(lines.back().contains("Heading")) << lines.back().toStdString();
        }
    }
}

// Every character of every value reaches the paper: a lone CR breaks the line as in the exports, a
// word wider than its cell breaks inside it, and a value taller than a page goes on over the next.
TEST(GridPrinter, PrintsEveryCharacter)
{
    QString word;
    for (int i = 0; word.size() < 5000; ++i)
        word += QString::number(i);
    word.truncate(5000);
    QString caption;
    for (int i = 0; caption.size() < 14010; ++i)
        caption += QString("w%1 ").arg(i);
    caption.truncate(14010);
    const struct
    {
        const char* Name;
        QString Value;
        QString Printed; // as a regular expression over the page text
    } cases[] = {
        // Two lines (the name may stand between them, centred on the row).
        {"Lone", "a\rb", "(^|\\s)a[ \\t]*\\n([ \\t]*Lone[ \\t]*\\n)?[ \\t]*b(\\s|$)"},
        {"Word", word, QString()},
        {"Caption", caption, QString()},
    };
    TPrintGridTable grid(2, 1);
    grid.MergeCells(0, 0, 2, 1);
    grid.SetCell(0, 0, "photo.jpg");
    for (const auto& c : cases) {
        const int row = grid.AddRow();
        grid.SetCell(0, row, c.Name);
        grid.SetCell(1, row, c.Value);
    }
    testsupport::TempDir dir;
    const QString pdf = QString::fromStdString((dir.path() / "sheet.pdf").string());
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A6));
    QString reason;
    ASSERT_TRUE(PaintGrid(grid, printer, reason)) << reason.toStdString();

    const auto text = sheets::PdfText(pdf.toStdString());
    if (!text)
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_GT(text->count(u'\f'), 1) << "the caption is taller than a page";
    // The names stand on one line each, left of the values: without blanks the values read on.
    QString joined = *text;
    joined.remove(QRegularExpression("\\s"));
    for (const auto& c : cases) {
        if (c.Printed.isEmpty()) {
            QString value = c.Value;
            EXPECT_TRUE(joined.contains(value.remove(QRegularExpression("\\s")))) << c.Name;
        } else {
            EXPECT_TRUE(text->contains(QRegularExpression(c.Printed))) << c.Name << "\n"
                                                                       << text->toStdString();
        }
    }
}

} // namespace
