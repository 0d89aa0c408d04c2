/*
 * Turns list texts into numbers and back. Fraction and decimal texts are parsed into doubles, and
 * list entries are matched to a number. The coded-field pair lists are looked up by field name.
 * FNumberLocalValues holds the F-number texts for the current locale and is shared state that
 * stays empty until BuildFNumberValues runs. NearestListValue reads its entries through
 * FractionTextToFloat.
 */
#include "core/qmExifValueLists.h"

#include <QLocale>
#include <cmath>
#include <string>

QStringList FNumberLocalValues;

std::span<const TCodeCaption> ValueListOfField(const QString& name)
{
    // Linear scan in table order with a case-sensitive compare, so the first matching name wins.
    for (const TFieldValueList& list : ExifValueLists)
        if (name == QLatin1StringView(list.Name))
            return list.Pairs;
    return {};
}

void BuildFNumberValues()
{
    // The locale is read at call time, so the list must be rebuilt after the default locale
    // changes.
    const QString decimal = QLocale().decimalPoint();
    QStringList values;
    values.reserve(qsizetype(FNumberValues.size()));
    for (const char* entry : FNumberValues) {
        QString text = QString::fromLatin1(entry);
        const qsizetype comma = text.indexOf(u',');
        // Only the first comma is replaced. Under a comma locale the entry is kept as written.
        if (comma >= 0 && decimal != u",")
            text.replace(comma, 1, decimal);
        values.append(text);
    }
    FNumberLocalValues = values;
}

std::optional<double> FractionTextToFloat(const QString& text, QString& reason)
{
    const qsizetype slash = text.indexOf(u'/');
    if (slash < 0) {
        // Only the decimal separator follows the locale: "1.000" is not a thousand in German.
        QLocale locale;
        locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
        bool ok = false;
        const double value = locale.toDouble(text, &ok);
        // An unreadable text gives 0.0 rather than none, and reason stays untouched.
        return ok && std::isfinite(value) ? value : 0.0;
    }

    const QString numerator = text.left(slash);
    QString denominator = text.mid(slash + 1);
    // Later slashes are dropped: "1/2/5" reads as 1 over 25, which is 0.04.
    denominator.remove(u'/');
    bool numeratorOk = false;
    bool denominatorOk = false;
    const qint64 num = numerator.toLongLong(&numeratorOk);
    const qint64 den = denominator.toLongLong(&denominatorOk);
    const auto fail = [&](const char* why) -> std::optional<double> {
        reason = u'"' + text + QStringLiteral("\" ") + QLatin1StringView(why);
        return std::nullopt;
    };
    if (!numeratorOk || !denominatorOk)
        return fail("is not a fraction of whole numbers");
    // A template or backup line may carry "1/0"; an infinite exposure must not reach the record.
    if (den == 0)
        return fail("has a zero denominator");
    return double(num) / double(den);
}

QString NearestListValue(std::span<const char* const> list, double value)
{
    if (list.empty())
        return {};
    size_t best = 0;
    QString unused; // the entries are valid by contract
    // When the first entry matches exactly, the loop is skipped.
    double bestDistance =
        std::abs(value - FractionTextToFloat(QString::fromLatin1(list[0]), unused).value_or(0));
    if (bestDistance != 0) {
        for (size_t i = 1; i < list.size(); ++i) {
            const double number = FractionTextToFloat(QString::fromLatin1(list[i]), unused).value_or(0);
            if (number == value) {
                best = i;
                break;
            }
            const double distance = std::abs(value - number);
            // The strict compare keeps the earlier entry on a tie. For example, 0.01 on
            // ExposureTimeValues gives "1/90", about 0.0011 away, where "1/125" is 0.002 away.
            if (distance < bestDistance) {
                best = i;
                bestDistance = distance;
            }
        }
    }
    return QString::fromLatin1(list[best]);
}
