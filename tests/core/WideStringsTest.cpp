// The file form of templates and the hidden-field list: the exact bytes written, and lists written
// by hand in other encodings read back.
#include "core/WideStrings.h"

#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Copies the vector's bytes into a QByteArray, so file contents can be compared with hex literals.
QByteArray Bytes(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

TEST(WideStrings, SavedAsUtf16LeWithMarkAndCrLf)
{
    testsupport::TempDir dir;
    const QString path = Q(dir / "list.info");
    QString reason;
    // Each line, the last one included, ends in CR LF, and an empty line is just CR LF. The file
    // starts with the little-endian byte order mark.
    ASSERT_TRUE(
        SaveWideLines(path, {QStringLiteral("A=\u00c4\u20ac"), QString(), QStringLiteral("B=")}, reason));
    EXPECT_EQ(Bytes(testsupport::ReadFileBytes(dir / "list.info")),
              QByteArray::fromHex("FFFE"
                                  "41003D00C400AC200D000A00"
                                  "0D000A00"
                                  "42003D000D000A00"));

    // The list starts with "old" to show that loading replaces its contents rather than appending
    // to them.
    QStringList lines{QStringLiteral("old")};
    ASSERT_TRUE(LoadWideLines(path, lines, reason));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("A=\u00c4\u20ac"), QString(), QStringLiteral("B=")}));
}

TEST(WideStrings, ListsWrittenByHandInOtherEncodings)
{
    struct Row
    {
        const char* name;
        const char* hex;
        QStringList lines;
    };
    const QString euro = QStringLiteral("A=\u20ac");
    // The file's own mark, or the absence of one, decides the encoding: big-endian UTF-16, UTF-8
    // with a mark, plain UTF-8 and the 8-bit code page are all told apart. A bare CR also ends a
    // line, a last line without a line end is still read, and a single byte left over after UTF-16
    // pairs becomes U+FFFD.
    const Row rows[] = {
        {"Utf16BE", "FEFF0041003D20AC000A", {euro}},
        {"Utf8WithMark", "EFBBBF413DE282AC0D0A", {euro}},
        {"Utf8", "413DE282AC", {euro}},
        // Not UTF-8: the 8-bit code page, where 0x80 is the euro sign (Latin-1 would give U+0080).
        {"CodePage", "413D800D423D0A", {euro, QStringLiteral("B=")}},
        {"OddLastByte", "FFFE41003D0041", {QStringLiteral("A=\ufffd")}},
    };
    testsupport::TempDir dir;
    for (const Row& row : rows) {
        const QByteArray bytes = QByteArray::fromHex(row.hex);
        testsupport::WriteFileBytes(dir / row.name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        QStringList lines;
        QString reason;
        EXPECT_TRUE(LoadWideLines(Q(dir / row.name), lines, reason)) << row.name;
        EXPECT_EQ(lines, row.lines) << row.name;
    }
}

TEST(WideStrings, FailuresKeepTheListAndSayWhy)
{
    testsupport::TempDir dir;
    QStringList lines{QStringLiteral("kept")};
    QString why;
    // A failed load leaves the list untouched and fills in the reason.
    EXPECT_FALSE(LoadWideLines(Q(dir / "missing.info"), lines, why));
    EXPECT_EQ(lines, QStringList{QStringLiteral("kept")});
    EXPECT_FALSE(why.isEmpty());

    why.clear();
    EXPECT_FALSE(SaveWideLines(Q(dir / "no-folder" / "list.info"), lines, why));
    EXPECT_FALSE(why.isEmpty());
    // Saving into a folder that does not exist fails without creating that folder.
    EXPECT_FALSE(QFile::exists(Q(dir / "no-folder")));
}
