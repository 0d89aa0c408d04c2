// Small shared helpers: file sizes and times, the folder key of the thumbnail catalogue, text
// functions for CSV, URLs, lists and IPTC dates, special folders and deletion.
#pragma once

#include "base/TextTrim.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <vector>

// Windows FILETIME: 100 ns units since 1601-01-01 UTC. Kept as the unit of file times because
// stored records and callers exchange it.
using TFileTime = uint64_t;

struct TFileTimes
{
    TFileTime Creation = 0; // 0 where the file system records no creation time
    TFileTime Access = 0;
    TFileTime Write = 0;
};

struct TFileDateTimes
{
    QDateTime Creation;
    QDateTime Access;
    QDateTime Write;
};

struct TFolderKeys
{
    int64_t Min = 0;
    int64_t Max = 0;
};

// Size in bytes of the file or folder entry at path; 0 when there is none (and for a folder).
int64_t GetFileSizeOf(const QString& path);
// "999b", "1.5Kb", "2.4Mb" with the user's decimal separator.
QString FileSizeToText(const QString& path);

QDateTime FileTimeToDateTimeEx(TFileTime time, bool utc);
// Leaves times unchanged when path does not exist.
void GetFileTimes(const QString& path, bool utc, TFileDateTimes& times);
// All zero when path does not exist.
TFileTimes ReadFileTimes(const QString& path);
// Sets the access and write times (the creation time cannot be set here). False when the file
// cannot be reached or the times are not set.
bool WriteFileTimes(const QString& path, const TFileTimes& times);

// Shell special folders, by their CSIDL numbers.
enum TSpecialFolder : int
{
    CSIDL_PERSONAL = 0x0005,
    CSIDL_LOCAL_APPDATA = 0x001C,
};
// The folder's path, empty for a number this system has no folder for.
QString GetSpecialFolder(int csidl);

// Deletes a file or a whole folder without asking. A symbolic link is removed itself, never
// followed. True when everything was deleted.
bool ShellDelete(const QString& path);

// The two keys of a folder's thumbnail records: one byte per level of the path, level 1 most
// significant; levels are counted by separator.
void FolderHash(const QString& folder, TFolderKeys& keys, QChar separator = u'/');

QString CsvQuote(const QString& field, const QString& separator);
// A field of a CSV file for spreadsheets: a text a spreadsheet would run as a formula (one that
// begins with "=", "+", "-", "@", a tab or a carriage return) gets a "'" before it, inside double
// quotes, so that it is shown as the text it is. A plain number ("-0.3", "-2/3", "1e-05") is no
// formula and stays as it is.
QString CsvTextField(const QString& field, const QString& separator);
// A fixed-point number's text without the zeros that end its fraction, nor a point left bare.
QString TrimFractionZeros(QString text);
QByteArray UrlEncodeForm(const QByteArray& text);
QString JoinStrings(const QStringList& list, QChar separator);
QStringList SplitToStringList(const QString& text, QChar separator);
QString PadRightBlanks(const QString& text, int length);
QString WideStrUpToNul(const QString& text);

// IPTC dates are "CCYYMMDD", times "HHMMSS".
bool TryIptcDateToDateTime(const QString& text, QDate& date);
bool TryIptcTimeToDateTime(const QString& text, QTime& time);
QString IptcDateToDisplay(const QString& text);
QString IptcTimeToDisplay(const QString& text);
// A time in the user's long time format, without a zone name.
QString LongTimeText(const QTime& time);
// The user's short date, then the long time unless it is midnight; empty for an invalid value.
QString DateTimeText(const QDateTime& dateTime);

// A list of row numbers as the grids use it; each record also carries a text, a second number
// and a flag.
class TIntegerList
{
public:
    void Add(int value, const QString& text = {}, int value2 = 0, bool flag = false);
    int Count() const { return int(values_.size()); }
    int GetItem(int index) const { return values_.at(size_t(index)); }

private:
    std::vector<int> values_;
    std::vector<QString> texts_;
    std::vector<int> values2_;
    std::vector<bool> flags_;
};
