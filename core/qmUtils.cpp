/*
 * Converts between POSIX timespec and FILETIME ticks, which is the unit used to read and write
 * file stamps through the platform layer. Also derives the thumbnail catalogue's folder keys,
 * builds CSV, form-URL and list texts, and parses and shows IPTC dates and times in the user's
 * locale formats.
 */
#include "core/qmUtils.h"

#include "base/LocaleFormats.h"
#include "platform/FileOps.h"
#include "platform/FileStamp.h"
#include "platform/LocalPath.h"
#include "platform/XdgFolders.h"

#include <QDir>
#include <QLocale>
#include <QRegularExpression>

namespace {

// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t FileTimeEpochOffset = 11644473600LL;
// FILETIME counts 100 ns units, so one second is ten million ticks.
constexpr int64_t TicksPerSecond = 10000000LL;

TFileTime ToFileTime(const timespec& t)
{
    // The Unix epoch (0 s, 0 ns) maps to 11644473600 × 10^7 ticks. Nanoseconds below 100 are
    // dropped.
    return TFileTime((int64_t(t.tv_sec) + FileTimeEpochOffset) * TicksPerSecond + t.tv_nsec / 100);
}

timespec ToTimespec(TFileTime t)
{
    const int64_t ticks = int64_t(t);
    // This is the inverse of ToFileTime. The remainder of ticks times 100 gives the nanoseconds,
    // so only 100 ns precision survives a round trip.
    return timespec{time_t(ticks / TicksPerSecond - FileTimeEpochOffset), long(ticks % TicksPerSecond) * 100};
}

// Reads a decimal part of an IPTC date or time; a part that is not a number counts as 0.
int IptcPart(const QString& text, int from, int length)
{
    bool ok = false;
    const int value = text.mid(from, length).toInt(&ok);
    return ok ? value : 0;
}

} // namespace

int64_t GetFileSizeOf(const QString& path)
{
    const auto stamp = platform::ReadFileStamp(platform::LocalPath(path));
    // A missing entry and a directory both give 0.
    return stamp && !stamp->IsDirectory ? int64_t(stamp->Size) : 0;
}

QString FileSizeToText(const QString& path)
{
    const double size = double(GetFileSizeOf(path));
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The thresholds are decimal, not 1024: 999 gives "999b", 1500 gives "1.5Kb", 2400000 gives
    // "2.4Mb".
    if (size < 1000)
        return locale.toString(size, 'f', 0) + "b";
    if (size < 1000000)
        return locale.toString(size / 1000, 'f', 1) + "Kb";
    return locale.toString(size / 1000000, 'f', 1) + "Mb";
}

QDateTime FileTimeToDateTimeEx(TFileTime time, bool utc)
{
    // Ticks divided by 10000 give milliseconds since 1601, then the epoch offset is taken off:
    // 116444736000000000 ticks becomes 0 ms, which is 1970-01-01 UTC.
    const int64_t msecs = int64_t(time) / 10000 - FileTimeEpochOffset * 1000;
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
    return utc ? result : result.toLocalTime();
}

void GetFileTimes(const QString& path, bool utc, TFileDateTimes& times)
{
    // Checking first keeps the caller's times untouched for a missing path.
    if (!platform::ReadFileStamp(platform::LocalPath(path)))
        return;
    const TFileTimes raw = ReadFileTimes(path);
    // A zero creation tick means none was recorded, so the result is an invalid QDateTime rather
    // than 1601.
    times.Creation = raw.Creation ? FileTimeToDateTimeEx(raw.Creation, utc) : QDateTime();
    times.Access = FileTimeToDateTimeEx(raw.Access, utc);
    times.Write = FileTimeToDateTimeEx(raw.Write, utc);
}

TFileTimes ReadFileTimes(const QString& path)
{
    const auto stamp = platform::ReadFileStamp(platform::LocalPath(path));
    if (!stamp)
        return {};
    TFileTimes times;
    if (stamp->Creation)
        times.Creation = ToFileTime(*stamp->Creation);
    times.Access = ToFileTime(stamp->Access);
    times.Write = ToFileTime(stamp->Write);
    return times;
}

bool WriteFileTimes(const QString& path, const TFileTimes& times)
{
    const std::string local = platform::LocalPath(path);
    auto stamp = platform::ReadFileStamp(local);
    if (!stamp)
        return false;
    // The stamp is read first so that its other fields, creation time included, are written back
    // as they were.
    stamp->Access = ToTimespec(times.Access);
    stamp->Write = ToTimespec(times.Write);
    return platform::WriteFileStamp(local, *stamp);
}

QString GetSpecialFolder(int csidl)
{
    switch (csidl) {
    case CSIDL_PERSONAL:
        return platform::DocumentsFolder();
    case CSIDL_LOCAL_APPDATA:
        return platform::XdgHome(platform::TXdgHome::Data);
    default:
        return {};
    }
}

bool ShellDelete(const QString& path)
{
    return platform::RemoveTree(platform::LocalPath(path));
}

void FolderHash(const QString& folder, TFolderKeys& keys, QChar separator)
{
    // Upper-casing makes keys ignore letter case. Each level gets the sum of its UTF-16 code
    // units.
    const QString upper = folder.toUpper();
    uint64_t sums[8] = {};
    int level = 1;
    for (QChar c : upper) {
        if (c == separator)
            ++level;
        else
            sums[level - 1] += c.unicode();
        // The loop stops once a ninth level begins, so deeper parts of the path do not change the
        // keys.
        if (level > 8)
            break;
    }
    uint64_t min = 0, max = 0;
    for (int i = 0; i < 8; ++i) {
        uint64_t v = sums[i];
        if (v != 0)
            v = i == 0 ? v % 126 + 1 : v % 254 + 1;
        min = (min << 8) | v;
        max = (max << 8) | (v == 0 ? 0xFF : v);
    }
    keys.Min = int64_t(min);
    keys.Max = int64_t(max);
}

QString TrimFractionZeros(QString text)
{
    // Only text with a point is trimmed, so "100" keeps its zeros. "2.50" gives "2.5" and "3.00"
    // gives "3".
    if (!text.contains(u'.'))
        return text;
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

namespace {

QString CsvEnclosed(QString field)
{
    // Inner quotes are doubled: a"b becomes "a""b".
    field.replace(u'"', QStringLiteral("\"\""));
    return u'"' + field + u'"';
}

bool ReadsAsFormula(const QString& text)
{
    static const QString starts = QStringLiteral("=+-@\t\r\n");
    // The numbers the program writes: a sign, digits, a decimal point or comma, an exponent, a
    // fraction's denominator.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?[0-9]+([.,][0-9]+)?([eE][+-]?[0-9]+)?(/[0-9]+)?$"));
    // A leading formula character is harmless when the whole text is a plain number: "-0.3" passes
    // as a number, "-A1" does not.
    return !text.isEmpty() && starts.contains(text.front()) && !number.match(text).hasMatch();
}

} // namespace

QString CsvQuote(const QString& field, const QString& separator)
{
    static const QString special = QStringLiteral("\" ,;\n\r");
    // The field is quoted when it holds the separator or any of quote, blank, comma, semicolon, LF
    // or CR.
    bool quote = !separator.isEmpty() && field.contains(separator);
    for (QChar c : field)
        quote = quote || special.contains(c);
    return quote ? CsvEnclosed(field) : field;
}

QString CsvTextField(const QString& field, const QString& separator)
{
    // =SUM(A1) becomes "'=SUM(A1)". The quotes come from CsvEnclosed, whatever the separator.
    return ReadsAsFormula(field) ? CsvEnclosed(u'\'' + field) : CsvQuote(field, separator);
}

QByteArray UrlEncodeForm(const QByteArray& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(text.size() * 3);
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // Spaces become "+", ASCII letters and digits stay, and every other byte becomes %XX in
        // upper-case hex: "a b&" gives "a+b%26".
        if (b == ' ')
            result += '+';
        else if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))
            result += char(b);
        else {
            result += '%';
            result += hex[b >> 4];
            result += hex[b & 0x0F];
        }
    }
    return result;
}

QString JoinStrings(const QStringList& list, QChar separator)
{
    // A blank follows each separator: ';' joins a and b as "a; b".
    return list.join(QString(separator) + u' ');
}

QStringList SplitToStringList(const QString& text, QChar separator)
{
    QStringList items;
    QString piece;
    // Pieces are trimmed of controls. "a;;b" gives a, an empty piece and b. A trailing separator
    // adds no empty last piece, and empty text gives an empty list.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == separator) {
            items << TrimControls(piece);
            piece.clear();
            continue;
        }
        piece += text[i];
        if (i == text.size() - 1)
            items << TrimControls(piece);
    }
    return items;
}

QString PadRightBlanks(const QString& text, int length)
{
    QString result = text;
    if (result.size() < length)
        result += QString(length - result.size(), u' ');
    // The result is cut at the first NUL after padding, so a text holding NUL can come out shorter
    // than length.
    return WideStrUpToNul(result);
}

QString WideStrUpToNul(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

bool TryIptcDateToDateTime(const QString& text, QDate& date)
{
    const QString t = text.trimmed();
    if (t.size() != 8)
        return false;
    // A non-numeric part reads as 0 and is rejected. A month of 13 or a 30 February fails
    // QDate::isValid.
    const int year = IptcPart(t, 0, 4), month = IptcPart(t, 4, 2), day = IptcPart(t, 6, 2);
    if (year == 0 || month == 0 || day == 0 || !QDate::isValid(year, month, day))
        return false;
    date = QDate(year, month, day);
    return true;
}

bool TryIptcTimeToDateTime(const QString& text, QTime& time)
{
    const QString t = text.trimmed();
    if (t.size() != 6)
        return false;
    // Hour 0 is allowed here, unlike date parts. "240000" fails QTime::isValid.
    const int hour = IptcPart(t, 0, 2), minute = IptcPart(t, 2, 2), second = IptcPart(t, 4, 2);
    if (!QTime::isValid(hour, minute, second))
        return false;
    time = QTime(hour, minute, second);
    return true;
}

QString IptcDateToDisplay(const QString& text)
{
    QDate date;
    // The short date with a four-digit year, as the IPTC panel shows and reads it: "3/15/31" would
    // come back as 2031 for a date of 1931.
    return TryIptcDateToDateTime(text, date) ? LocaleFormats::Current().DateText(date) : text;
}

QString IptcTimeToDisplay(const QString& text)
{
    QTime time;
    return TryIptcTimeToDateTime(text, time) ? LongTimeText(time) : text;
}

QString LongTimeText(const QTime& time)
{
    // The times shown carry no zone (IPTC times, local file times), so the format's zone name goes.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Every 't' in the format is dropped. Trimming then removes the blank the zone name leaves
    // behind.
    format.remove(u't');
    return QLocale().toString(time, format.trimmed());
}

QString DateTimeText(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QString date = QLocale().toString(dateTime.date(), QLocale::ShortFormat);
    // Midnight is shown as the date alone.
    return dateTime.time() == QTime(0, 0) ? date : date + u' ' + LongTimeText(dateTime.time());
}

void TIntegerList::Add(int value, const QString& text, int value2, bool flag)
{
    // The four vectors grow together, so index i addresses the same record in each.
    values_.push_back(value);
    texts_.push_back(text);
    values2_.push_back(value2);
    flags_.push_back(flag);
}
