// The name and value lines of the information panel: the file's general lines and the section of
// its format, built from an image object's record and format details and from the file system.
// A value of exactly "*" marks a section heading.
#pragma once

#include <QString>
#include <QStringList>

class TImageIO;

inline constexpr const char* SectionMark = "*";

// The general lines; with withFormat also the section of the file's format.
QStringList InfoLines(const TImageIO& image, bool withFormat);

// The "Filetype" value.
QString FileTypeText(const TImageIO& image);

// The name and the value of a line (the value is everything after the first "=").
QString LineName(const QString& line);
QString LineValue(const QString& line);
inline bool IsSectionLine(const QString& line)
{
    return LineValue(line) == QLatin1String(SectionMark);
}
