// Geotagged images as waypoints, and the KML document that shows them on a globe: two icon styles,
// one folder per image with its placemark and eighteen camera views, and an "About" folder.
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

// One geotagged image. Every part is fixed-point: the real value times 10000. A southern latitude or
// a western longitude has all three of its parts negative, so the signed sum of the parts is the
// position in decimal degrees.
struct TWaypoint
{
    int64_t LatDegrees = 0;
    int64_t LatMinutes = 0;
    int64_t LatSeconds = 0;
    int64_t LonDegrees = 0;
    int64_t LonMinutes = 0;
    int64_t LonSeconds = 0;
    int64_t Altitude = 0;
    QString FileName; // full path of the image
};

// In the order the images were collected.
using TWaypoints = std::vector<TWaypoint>;

// value x 10000 rounded to the nearest, ties to even; a value beyond what a position can mean is held
// at +-10^14 (10^10 degrees) so that sums of parts cannot overflow, and NaN counts as 0.
int64_t FixedFromReal(double value);

// The text of degrees + minutes / 60 + seconds / 3600 (parts fixed-point) with exactly six decimals,
// rounded half away from zero on the exact value, "." as separator whatever the locale: "-48.856667".
QString DegreesText(int64_t degrees, int64_t minutes, int64_t seconds);

// count blanks.
QString MakeIndent(int count);

class TKmlXml
{
public:
    TKmlXml() { AfterConstruction(); }

    // Writes the document for every waypoint to path, creating the file or replacing one that is
    // there, in one write. False with the reason when the file could not be written.
    bool SaveToFile(const QString& path, QString& reason);
    // The whole document as SaveToFile writes it (UTF-8, no byte-order mark, CR LF line ends); Indent
    // starts at 6 and is 0 after the last line.
    QByteArray Document();

    // Indent blanks, "<name>", CR LF; then one level deeper. name may carry attributes.
    QString OpenTag(const QString& name);
    // One level up; then Indent blanks, "</name>", CR LF.
    QString CloseTag(const QString& name);
    // Indent blanks, "<name>text</name>", CR LF; with an empty text only "<name>" (the writer passes
    // "Snippet/" for an empty element). text is written as given: callers escape it.
    QString Element(const QString& name, const QString& text) const;
    // Fills the position texts and ImagePath from waypoint i.
    void SelectWaypoint(size_t i);

    QString DateText; // today in the short date format, taken when writing starts
    int Indent = 0;
    QString LatitudeText;
    QString LongitudeText;
    QString AltitudeText;
    QString ImagePath;
    TWaypoints Waypoints;
    // The day the document is dated; an invalid date means today.
    QDate Today;

private:
    void AfterConstruction() { Indent = 6; }
    QString WaypointFolder(size_t i);
};
