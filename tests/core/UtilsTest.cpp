/*
 * Tests the file and text helpers: file sizes and their text in different locales, file times in
 * 100-nanosecond ticks, folder keys, CSV quoting, form URL encoding, joining and splitting lists,
 * padding, IPTC date and time parsing and display, recursive deletion and special folders. Files
 * are made in temporary folders. LocaleScope switches the default locale for one block, so numbers
 * and dates can be checked per locale.
 */
#include "LocaleScope.h"
#include "TestSupport.h"
#include "core/qmUtils.h"
#include "base/LocaleFormats.h"

#include <QLocale>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

// ftruncate extends the file with a hole, so even the multi-gigabyte case costs nothing. An ASSERT
// in a void helper returns only from the helper; the calling test goes on.
void MakeFileOfSize(const fs::path& path, off_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0); // sparse: takes no disk space
    ::close(fd);
}

} // namespace

// Units step by 1000, not 1024, and sizes below 1000 bytes are shown with "b". 999999 is below
// 1000000, so it stays in Kb and 999.999 rounds to "1000.0Kb". off_t(5) << 30 is 5368709120 bytes,
// which gives 5368.7Mb.
TEST(FileSize, TextInBytesKilobytesAndMegabytes)
{
    testsupport::TempDir dir;
    const struct
    {
        off_t size;
        const char* c;
        const char* german;
    } cases[] = {
        {0, "0b", "0b"},
        {999, "999b", "999b"},
        {1000, "1.0Kb", "1,0Kb"},
        {10000, "10.0Kb", "10,0Kb"},
        {999999, "1000.0Kb", "1000,0Kb"},
        {1000000, "1.0Mb", "1,0Mb"},
        {2400000, "2.4Mb", "2,4Mb"},
        {off_t(5) << 30, "5368.7Mb", "5368,7Mb"}, // needs the full 64-bit size
    };
    for (const auto& c : cases) {
        const fs::path file = dir / ("f" + std::to_string(c.size));
        MakeFileOfSize(file, c.size);
        EXPECT_EQ(GetFileSizeOf(Q(file)), int64_t(c.size));
        {
            // The C locale gives a decimal point and the German one a decimal comma; nothing else
            // in the text changes.
            LocaleScope scope(QLocale::c());
            EXPECT_EQ(FileSizeToText(Q(file)), c.c);
        }
        {
            LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
            EXPECT_EQ(FileSizeToText(Q(file)), c.german);
        }
    }
    // A missing file is not an error: its size is 0 and its text is "0b".
    EXPECT_EQ(GetFileSizeOf(Q(dir / "missing")), 0);
    EXPECT_EQ(FileSizeToText(Q(dir / "missing")), "0b");
}

TEST(FileSize, NamesAreNeverPatterns)
{
    // "*" and "?" are ordinary characters in Linux file names.
    testsupport::TempDir dir;
    MakeFileOfSize(dir / "ab", 10);
    MakeFileOfSize(dir / "a*", 3);
    EXPECT_EQ(GetFileSizeOf(Q(dir / "a*")), 3);
    // "a?" matches nothing, although as a pattern it would match "ab".
    EXPECT_EQ(GetFileSizeOf(Q(dir / "a?")), 0);
    // Only the file literally named "a*" is removed; "ab" survives.
    EXPECT_TRUE(ShellDelete(Q(dir / "a*")));
    EXPECT_TRUE(fs::exists(dir / "ab"));
}

TEST(FileTimes, RoundTripKeepsHundredNanosecondTicks)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "photo.jpg";
    MakeFileOfSize(file, 1);
    // 2009-02-13 23:31:30.1234567 UTC and one second later, in FILETIME ticks.
    const TFileTime access = (1234567890LL + 11644473600LL) * 10000000LL + 1234567;
    const TFileTime write = access + 10000000LL;
    // The first member is passed as 0 and is not checked afterwards.
    ASSERT_TRUE(WriteFileTimes(Q(file), TFileTimes{0, access, write}));
    const TFileTimes read = ReadFileTimes(Q(file));
    EXPECT_EQ(read.Access, access);
    EXPECT_EQ(read.Write, write);

    TFileDateTimes utc;
    GetFileTimes(Q(file), true, utc);
    // The QDateTime form keeps whole milliseconds: 1234567 ticks is 123.4567 ms, so 123 ms is
    // expected, and the write time is one second after access, giving 31 s.
    EXPECT_EQ(utc.Write, QDateTime(QDate(2009, 2, 13), QTime(23, 31, 31, 123), Qt::UTC));

    TFileDateTimes untouched;
    untouched.Write = QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // For a missing file the output is left as it was, ReadFileTimes gives 0 ticks and
    // WriteFileTimes fails.
    GetFileTimes(Q(dir / "missing"), true, untouched);
    EXPECT_EQ(untouched.Write.date().year(), 2000);
    EXPECT_EQ(ReadFileTimes(Q(dir / "missing")).Write, 0u);
    EXPECT_FALSE(WriteFileTimes(Q(dir / "missing"), TFileTimes{0, access, write}));
}

TEST(FolderKey, LevelsGiveOneByteEach)
{
    TFolderKeys keys;
    // With a backslash given as the separator, the drive and the folder are two levels and fill
    // the top two bytes. Min has 00 in the other six bytes and Max has FF, so every folder below
    // lies between the two keys.
    FolderHash("C:\\Photos\\", keys, u'\\');
    EXPECT_EQ(uint64_t(keys.Min), 0x7EE0000000000000ull);
    EXPECT_EQ(uint64_t(keys.Max), 0x7EE0FFFFFFFFFFFFull);

    const auto minOf = [](const QString& folder) {
        TFolderKeys k;
        FolderHash(folder, k);
        return k.Min;
    };
    // Trailing separator and letter case make no difference.
    EXPECT_EQ(minOf("/home/ann/Photos"), minOf("/HOME/ann/photos/"));
    EXPECT_NE(minOf("/home/ann/Photos"), minOf("/home/ann/Videos"));
    // Levels are counted by "/": a backslash is an ordinary character of a Linux name.
    EXPECT_NE(minOf("/home/a\\b"), minOf("/home/a/b"));
    // Past the eighth level everything shares the key of its ancestor.
    EXPECT_EQ(minOf("/1/2/3/4/5/6/7/deeper"), minOf("/1/2/3/4/5/6/7/other/x"));
    EXPECT_NE(minOf("/1/2/3/4/5/6/a"), minOf("/1/2/3/4/5/6/b"));
}

// Inner quotes are doubled. A space, a quote, a line break or the separator forces quoting. With
// an empty separator a comma forces it, so "a,b" is quoted but "a|b" is not.
TEST(TextHelpers, CsvQuote)
{
    const struct
    {
        const char* field;
        const char* sep;
        const char* quoted;
    } cases[] = {
        {"word", ";", "word"},         {"two words", ";", "\"two words\""}, {"say \"hi\"", "", "\"say \"\"hi\"\"\""},
        {"a\"b", ";", "\"a\"\"b\""},   {"a|b", "|", "\"a|b\""},             {"a|b", "", "a|b"},
        {"a,b", "", "\"a,b\""},        {"line\nbreak", ";", "\"line\nbreak\""}, {"", ";", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvQuote(c.field, c.sep), c.quoted) << c.field;
}

TEST(TextHelpers, UrlEncodeForm)
{
    // A space becomes '+' and '&' becomes %26. Letters and digits are kept, while '-' and bytes of
    // 0x80 and above are written as % with two upper-case hex digits.
    EXPECT_EQ(UrlEncodeForm("a b&c"), "a+b%26c");
    EXPECT_EQ(UrlEncodeForm(QByteArray("\xE9-Z9", 4)), "%E9%2DZ9");
    EXPECT_EQ(UrlEncodeForm(""), "");
}

TEST(TextHelpers, JoinAndSplit)
{
    // JoinStrings puts a space after each separator. SplitToStringList trims each item and keeps
    // empty items in the middle or at the start, but drops a single empty item at the end; an
    // empty text gives an empty list.
    EXPECT_EQ(JoinStrings({"a", "b"}, u';'), "a; b");
    EXPECT_EQ(JoinStrings({}, u';'), "");
    const struct
    {
        const char* text;
        QStringList items;
    } cases[] = {
        {"a, b ,c", {"a", "b", "c"}}, {"a,,b", {"a", "", "b"}}, {",a", {"", "a"}},
        {"a,", {"a"}},                {"", {}},                 {" \tx\n", {"x"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitToStringList(c.text, u','), c.items) << c.text;
}

TEST(TextHelpers, PaddingAndNul)
{
    // PadRightBlanks pads to the width but never shortens. A NUL ends the text, and in that case
    // no padding follows: "a\0b" with width 5 gives just "a".
    EXPECT_EQ(PadRightBlanks("ab", 4), "ab  ");
    EXPECT_EQ(PadRightBlanks("abcdef", 4), "abcdef");
    EXPECT_EQ(PadRightBlanks(QString::fromLatin1("a\0b", 3), 5), "a");
    EXPECT_EQ(WideStrUpToNul(QString::fromLatin1("xy\0z", 4)), "xy");
}

TEST(IptcDates, ParseAndDisplay)
{
    const struct
    {
        // A date must be exactly eight digits once surrounding spaces are trimmed, and it must
        // exist: month 00, an all-zero date and the 30th of February are all refused. A time is
        // six digits, with hour 24 and minute 60 refused.
        const char* text;
        bool ok;
        QDate date;
    } dates[] = {
        {"20080315", true, QDate(2008, 3, 15)}, {" 20080315 ", true, QDate(2008, 3, 15)},
        {"20080015", false, {}},                {"2008-03-15", false, {}},
        {"00000000", false, {}},                {"20080230", false, {}},
    };
    for (const auto& d : dates) {
        QDate date;
        EXPECT_EQ(TryIptcDateToDateTime(d.text, date), d.ok) << d.text;
        if (d.ok) {
            EXPECT_EQ(date, d.date);
        }
    }
    const struct
    {
        const char* text;
        bool ok;
        QTime time;
    } times[] = {
        {"134501", true, QTime(13, 45, 1)}, {"000000", true, QTime(0, 0)}, {"240000", false, {}},
        {"12345", false, {}},               {"126000", false, {}},
    };
    for (const auto& t : times) {
        QTime time;
        EXPECT_EQ(TryIptcTimeToDateTime(t.text, time), t.ok) << t.text;
        if (t.ok) {
            EXPECT_EQ(time, t.time);
        }
    }
    LocaleScope scope(QLocale::c());
    // Text that does not parse as a date is shown unchanged.
    EXPECT_EQ(IptcDateToDisplay("not a date"), "not a date");
    EXPECT_NE(IptcDateToDisplay("20080315"), "20080315");
    EXPECT_TRUE(IptcTimeToDisplay("134501").contains("13:45:01"));
}

// A two-digit year ("3/15/31") would read back as 2031 for a date stored as 1931.
TEST(IptcDates, DisplayReadsBackToTheSameDate)
{
    // Every locale's displayed date must parse back with LocaleFormats::Current().ReadDate. Years
    // on both sides of a century boundary would expose a format that shows only two digits.
    const QLocale locales[] = {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::German, QLocale::Germany)};
    for (const QLocale& locale : locales) {
        LocaleScope scope(locale);
        for (const char* stored : {"19310315", "20080315", "18991231", "20991231"}) {
            const QString shown = IptcDateToDisplay(stored);
            EXPECT_EQ(LocaleFormats::Current().ReadDate(shown).toString("yyyyMMdd"), stored)
                << locale.name().toStdString() << " " << shown.toStdString();
        }
    }
}

TEST(ShellDelete, RemovesFolderWithoutFollowingLinksOut)
{
    testsupport::TempDir outside;
    MakeFileOfSize(outside / "keep.jpg", 5);
    testsupport::TempDir dir;
    fs::create_directories(dir / "album/sub");
    MakeFileOfSize(dir / "album/sub/a.jpg", 1);
    // Both links point out of the folder being deleted. They have to go as links, and the file
    // they point to must stay.
    fs::create_directory_symlink(outside.path(), dir / "album/link");
    fs::create_symlink(outside / "keep.jpg", dir / "album/file-link");

    EXPECT_TRUE(ShellDelete(Q(dir / "album")));
    EXPECT_FALSE(fs::exists(dir / "album"));
    EXPECT_TRUE(fs::exists(outside / "keep.jpg"));
    // Once the folder is gone, a second delete reports failure.
    EXPECT_FALSE(ShellDelete(Q(dir / "album")));
}

TEST(SpecialFolders, FollowTheXdgFolders)
{
    // The local app-data folder is whatever XDG_DATA_HOME holds at run time. An id the function
    // does not know gives an empty path.
    EXPECT_EQ(GetSpecialFolder(CSIDL_LOCAL_APPDATA), qEnvironmentVariable("XDG_DATA_HOME"));
    EXPECT_FALSE(GetSpecialFolder(CSIDL_PERSONAL).isEmpty());
    EXPECT_TRUE(GetSpecialFolder(0x7777).isEmpty());
}
