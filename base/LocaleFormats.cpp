#include "base/LocaleFormats.h"

#include <cmath>

namespace {

// Rewrites the runs of one pattern letter outside quoted literals.
template <class Rewrite> QString RewriteRuns(const QString& format, QChar letter, Rewrite rewrite)
{
    QString result;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        if (quoted || c != letter) {
            result += c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format.at(end) == letter)
            ++end;
        result += rewrite(end - i);
        i = end;
    }
    return result;
}

} // namespace

LocaleFormats LocaleFormats::Of(const QLocale& locale)
{
    LocaleFormats formats;
    formats.Locale = locale;
    formats.Locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    // "M/d/yy" would make 1908 and 2008 look alike, and a date typed back would land in the wrong century.
    formats.ShortDate = RewriteRuns(locale.dateFormat(QLocale::ShortFormat), u'y',
                                    [](qsizetype) { return QStringLiteral("yyyy"); });
    // Exif times carry no zone; "14:05:00 UTC" would claim one.
    QString time =
        RewriteRuns(locale.timeFormat(QLocale::LongFormat), u't', [](qsizetype) { return QString(); });
    time.remove(QStringLiteral("()"));
    formats.LongTime = time.trimmed();
    formats.DecimalSeparator = locale.decimalPoint();
    return formats;
}

QString LocaleFormats::RealText(double value) const
{
    // 'g' switches to an exponent only below 1e-4 and from 1e15 on; Exif values stay between.
    return Locale.toString(value, 'g', 15);
}

std::optional<double> LocaleFormats::ReadReal(const QString& text) const
{
    bool ok = false;
    const double value = Locale.toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}
