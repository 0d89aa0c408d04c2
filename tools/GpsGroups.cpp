/*
 * Builds the widgets for entering a coordinate. Each is a group box with a compact grid: a
 * hemisphere combo box in row 1, column 0, and three two-decimal numeric edits for degrees,
 * minutes and seconds in columns 1 to 3, each with its label above it. AddCoordinateGroup must run
 * first, since ApplyLanguage and the value methods use the widget pointers it stores. Values go in
 * through SetParts and ShowReference and come out through Decimal and RefLetter. Two free
 * functions read GPS reference text.
 */
#include "tools/GpsGroups.h"

#include "core/ParentForm.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <cctype>

namespace {

// Wide enough for any value a file may hold in one part; south and west parts are negative.
constexpr double PartLimit = 999999.99;

constexpr const char* PartNames[] = {"Degrees", "Minutes", "Seconds"};
constexpr const char* PartKeys[] = {"cap_degrees", "cap_minutes", "cap_seconds"};

} // namespace

bool IsOtherHemisphere(const std::string& ref, char positive)
{
    // Compares after upper-casing, so "s" against 'N' gives true and "n" gives false. The unsigned
    // char cast keeps toupper defined for bytes above 127.
    return !ref.empty() && std::toupper(static_cast<unsigned char>(ref.front())) != positive;
}

bool IsBelowSeaLevel(const std::string& ref)
{
    // The text is trimmed, so " 1" counts as below sea level, while "0", "" and "10" do not.
    return QString::fromStdString(ref).trimmed() == u'1';
}

void AddCompactGrid(QWidget* box)
{
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(8, 2, 8, 6);
    grid->setVerticalSpacing(2);
}

QDoubleSpinBox* NewNumericEdit(QWidget* parent, const QString& name)
{
    auto* edit = new QDoubleSpinBox(parent);
    edit->setObjectName(name);
    edit->setDecimals(2);
    edit->setRange(-PartLimit, PartLimit);
    edit->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return edit;
}

QLabel* AddLabelledEdit(QWidget* parent, QDoubleSpinBox* edit, int column)
{
    // Requires parent's layout to be a QGridLayout, as AddCompactGrid sets up.
    auto* grid = qobject_cast<QGridLayout*>(parent->layout());
    auto* label = new QLabel(parent);
    label->setBuddy(edit);
    grid->addWidget(label, 0, column);
    // The label goes in row 0 and the edit in row 1 of the same column.
    grid->addWidget(edit, 1, column);
    return label;
}

TCoordinateGroup AddCoordinateGroup(QWidget* parent, const char* axis, const char* groupName,
                                    const char* positiveItem, const char* negativeItem)
{
    TCoordinateGroup group;
    group.Box = new QGroupBox(parent);
    group.Box->setObjectName(QLatin1String(groupName));
    AddCompactGrid(group.Box);
    group.Ref = new QComboBox(group.Box);
    group.Ref->setObjectName(QStringLiteral("cb") + QLatin1String(axis) + QStringLiteral("Ref"));
    group.Ref->addItems({QLatin1String(positiveItem), QLatin1String(negativeItem)});
    // Index 0 is the positive hemisphere item, so a group starts on North or East.
    group.Ref->setCurrentIndex(0);
    qobject_cast<QGridLayout*>(group.Box->layout())->addWidget(group.Ref, 1, 0);
    for (int i = 0; i < 3; ++i) {
        group.Parts[i] = NewNumericEdit(group.Box, QStringLiteral("Ed") + QLatin1String(axis) +
                                                       QLatin1String(PartNames[i]));
        // Columns 1 to 3 are used, leaving column 0 to the reference box.
        group.Labels[i] = AddLabelledEdit(group.Box, group.Parts[i], i + 1);
    }
    return group;
}

void TCoordinateGroup::ApplyLanguage(const char* captionKey)
{
    Box->setTitle(LangText(captionKey));
    for (int i = 0; i < 3; ++i)
        Labels[i]->setText(LangText(PartKeys[i]));
}

void TCoordinateGroup::SetParts(double degrees, double minutes, double seconds)
{
    Parts[0]->setValue(degrees);
    Parts[1]->setValue(minutes);
    Parts[2]->setValue(seconds);
}

void TCoordinateGroup::ShowReference(const std::string& ref, char positive)
{
    // An empty ref leaves the box's current choice as it is.
    if (!ref.empty())
        Ref->setCurrentIndex(IsOtherHemisphere(ref, positive) ? 1 : 0);
}

double TCoordinateGroup::Decimal() const
{
    // For example, 48, 30 and 36 give 48 + 0.5 + 0.01 = 48.51. The sign comes only from the parts,
    // never from the reference box.
    return Parts[0]->value() + Parts[1]->value() / 60 + Parts[2]->value() / 3600;
}

QChar TCoordinateGroup::RefLetter() const
{
    const QString text = Ref->currentText();
    // An empty box text gives a null QChar.
    return text.isEmpty() ? QChar() : text.front().toUpper();
}
