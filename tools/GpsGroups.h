// What the globe export and the map link show alike: a position as a hemisphere box and degrees,
// minutes and seconds, each in a numeric edit with two decimals.
#pragma once

#include <QString>
#include <array>
#include <string>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QWidget;

// True when a GPS reference text names the hemisphere other than positive ('N' or 'E'): any text
// whose first character, upper-cased, is not that letter. An empty reference names none.
bool IsOtherHemisphere(const std::string& ref, char positive);
// True when a GPS altitude reference (the byte as decimal text) says below sea level: 1.
bool IsBelowSeaLevel(const std::string& ref);

// A grid for the labelled edits of a group box, kept tight: the dialogs have their fixed sizes.
void AddCompactGrid(QWidget* box);
// A numeric edit named name that shows and gives back values with two decimals.
QDoubleSpinBox* NewNumericEdit(QWidget* parent, const QString& name);
// The edit with its label above it, in one column of parent's grid layout.
QLabel* AddLabelledEdit(QWidget* parent, QDoubleSpinBox* edit, int column);

// The latitude ("Lat", items "North", "South") or longitude ("Lon", "East", "West") group: the group
// box groupName, the box "cb<axis>Ref" and the edits "Ed<axis>Degrees", "...Minutes", "...Seconds".
struct TCoordinateGroup
{
    QGroupBox* Box = nullptr;
    QComboBox* Ref = nullptr;
    std::array<QDoubleSpinBox*, 3> Parts{}; // degrees, minutes, seconds
    std::array<QLabel*, 3> Labels{};

    // Group caption from captionKey, the edit labels from "cap_degrees", "cap_minutes", "cap_seconds".
    void ApplyLanguage(const char* captionKey);
    void SetParts(double degrees, double minutes, double seconds);
    // The reference box on the other hemisphere (index 1) when ref names it; an empty ref leaves it.
    void ShowReference(const std::string& ref, char positive);
    // degrees + minutes / 60 + seconds / 3600 of the values shown.
    double Decimal() const;
    // The first letter of the reference box's text, upper-cased ("N", "S", "E" or "W").
    QChar RefLetter() const;
};

TCoordinateGroup AddCoordinateGroup(QWidget* parent, const char* axis, const char* groupName,
                                    const char* positiveItem, const char* negativeItem);
