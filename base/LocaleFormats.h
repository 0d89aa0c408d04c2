// The user's formats for numbers, dates and times, taken from one locale and handed to every
// conversion between stored values and cell texts, so that those conversions are pure functions.
#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>
#include <optional>

struct LocaleFormats
{
    // Numbers: the locale's decimal separator and digits, never group separators ("1234.5", not
    // "1,234.5", which would read back as two values in an array cell).
    QLocale Locale = QLocale::c();
    // The locale's short date with a four-digit year ("M/d/yyyy" for en_US).
    QString ShortDate = QStringLiteral("d MMM yyyy");
    // The locale's long time without the time zone ("h:mm:ss AP" for en_US).
    QString LongTime = QStringLiteral("HH:mm:ss");
    QString DecimalSeparator = QStringLiteral(".");

    static LocaleFormats Of(const QLocale& locale);
    // The formats of the default locale (QLocale()).
    static LocaleFormats Current() { return Of(QLocale()); }

    QString DateText(QDate date) const { return Locale.toString(date, ShortDate); }
    QString TimeText(QTime time) const { return Locale.toString(time, LongTime); }
    // Invalid for a text that does not read in the format.
    QDate ReadDate(const QString& text) const { return Locale.toDate(text.trimmed(), ShortDate); }
    QTime ReadTime(const QString& text) const { return Locale.toTime(text.trimmed(), LongTime); }
    // The general form of a real: up to 15 significant digits, no exponent for ordinary values.
    QString RealText(double value) const;
    // The text read as a real with the locale's decimal separator; none when it does not read.
    std::optional<double> ReadReal(const QString& text) const;
    // The value with a fixed number of decimals ("0.0" is 1, "0.00" is 2).
    QString FixedText(double value, int decimals) const { return Locale.toString(value, 'f', decimals); }
};
