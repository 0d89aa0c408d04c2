#include "tools/kmlfile.h"

#include "core/BusyCursor.h"
#include "core/MainWindowIntf.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"

#include <QLocale>
#include <cmath>
#include <span>
#include <string>

namespace {

constexpr const char* LineEnd = "\r\n";
constexpr int IndentStep = 6;
constexpr int64_t FixedScale = 10000;
// 10^10 degrees as fixed-point: far beyond any position, small enough that sums cannot overflow.
constexpr int64_t FixedLimit = 100'000'000'000'000;

// The camera views of every waypoint; range, tilt and heading are written as these texts. The
// compass views look from 300 feet at 45 degrees, the others straight down from so many miles.
constexpr struct
{
    const char* Name;
    const char* Range; // metres
    const char* Tilt;
    const char* Heading;
} Views[] = {
    {"North", "91.4399998610112", "45", "0"},        {"Northeast", "91.4399998610112", "45", "45"},
    {"East", "91.4399998610112", "45", "90"},        {"SouthEast", "91.4399998610112", "45", "135"},
    {"South", "91.4399998610112", "45", "180"},      {"Southwest", "91.4399998610112", "45", "225"},
    {"West", "91.4399998610112", "45", "270"},       {"Northwest", "91.4399998610112", "45", "315"},
    {"1 Mile Above", "1609.3439975538", "0", "0"},   {"2 Mile Above", "3218.68799510759", "0", "0"},
    {"3 Mile Above", "4828.03199266139", "0", "0"},  {"4 Mile Above", "6437.37599021519", "0", "0"},
    {"5 Mile Above", "8046.71998776899", "0", "0"},  {"10 Mile Above", "16093.439975538", "0", "0"},
    {"25 Mile Above", "40233.5999388449", "0", "0"}, {"50 Mile Above", "80467.1998776899", "0", "0"},
    {"100 Mile Above", "160934.39975538", "0", "0"}, {"1000 Mile Above", "1609343.9975538", "0", "0"},
};

// The two icon styles: id, the icon, and the scale only the photo's style has.
constexpr struct
{
    const char* Id;
    const char* GeomScale; // none when empty
    const char* Icon;
} Styles[] = {
    {"Photo", ".75", "root://icons/palette-4.png"},
    {"View", "", "root://icons/palette-3.png"},
};

// A character XML 1.0 does not allow at all, not even as a reference (a control character in a
// file name): written as the replacement character, else the whole document would be rejected.
bool IsXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

QString ValidXmlChars(const QString& text)
{
    QString valid;
    for (const char32_t c : text.toUcs4())
        valid += IsXmlChar(c) ? QString::fromUcs4(&c, 1) : QString(QChar::ReplacementCharacter);
    return valid;
}

// Element text outside CDATA: "&" and "<" as references, and the ">" of "]]>", which XML forbids in
// character data.
QString XmlText(const QString& text)
{
    QString escaped = ValidXmlChars(text);
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
    return escaped.replace(QStringLiteral("]]>"), QStringLiteral("]]&gt;"));
}

// A value of an HTML attribute in single quotes, inside a CDATA section: the quote and the markup
// characters as references, so a name like O'Brien.jpg keeps its image and no name can end the
// section ("]]>" loses its ">").
QString HtmlAttribute(const QString& text)
{
    QString escaped = ValidXmlChars(text);
    escaped.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;"));
    escaped.replace(u'>', QStringLiteral("&gt;")).replace(u'"', QStringLiteral("&quot;"));
    return escaped.replace(u'\'', QStringLiteral("&#39;"));
}

QString Quoted(const QString& text)
{
    return u'\'' + text + u'\'';
}

// Coordinates with 6 decimals (about 0.1 m on the ground), altitudes in centimetres.
constexpr int CoordinateDecimals = 6;
constexpr int AltitudeDecimals = 2;

// numerator / denominator rounded to decimals places, half away from zero, as "-d.ddd" with "."
// whatever the locale; a value that rounds to zero has no sign.
QString RoundedText(__int128 numerator, __int128 denominator, int decimals)
{
    using U = unsigned __int128;
    U scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const bool negative = numerator < 0;
    const U magnitude = negative ? U(-numerator) : U(numerator);
    const U units = (magnitude * scale + U(denominator) / 2) / U(denominator);
    auto fraction = uint64_t(units % scale);
    QString digits(decimals, u'0');
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10)
        digits[i] = QChar(u'0' + int(fraction % 10));
    const QString text = QString::number(uint64_t(units / scale)) + u'.' + digits;
    return negative && units != 0 ? u'-' + text : text;
}

} // namespace

int64_t FixedFromReal(double value)
{
    if (std::isnan(value))
        return 0;
    const double scaled = value * double(FixedScale);
    if (scaled >= double(FixedLimit))
        return FixedLimit;
    if (scaled <= -double(FixedLimit))
        return -FixedLimit;
    // The default rounding mode: to nearest, ties to even.
    return static_cast<int64_t>(std::nearbyint(scaled));
}

QString DegreesText(int64_t degrees, int64_t minutes, int64_t seconds)
{
    // The exact sum in units of 1/(3600 x 10000) degree: no binary fraction decides a tie.
    const __int128 sum = __int128(degrees) * 3600 + __int128(minutes) * 60 + __int128(seconds);
    return RoundedText(sum, __int128(3600) * FixedScale, CoordinateDecimals);
}

QString MakeIndent(int count)
{
    return QString(std::max(count, 0), u' ');
}

QString TKmlXml::OpenTag(const QString& name)
{
    const QString line = MakeIndent(Indent) + u'<' + name + u'>' + QLatin1String(LineEnd);
    Indent += IndentStep;
    return line;
}

QString TKmlXml::CloseTag(const QString& name)
{
    Indent -= IndentStep;
    return MakeIndent(Indent) + QStringLiteral("</") + name + u'>' + QLatin1String(LineEnd);
}

QString TKmlXml::Element(const QString& name, const QString& text) const
{
    QString line = MakeIndent(Indent) + u'<' + name + u'>';
    if (!text.isEmpty())
        line += text + QStringLiteral("</") + name + u'>';
    return line + QLatin1String(LineEnd);
}

void TKmlXml::SelectWaypoint(size_t i)
{
    const TWaypoint& w = Waypoints.at(i);
    LatitudeText = DegreesText(w.LatDegrees, w.LatMinutes, w.LatSeconds);
    LongitudeText = DegreesText(w.LonDegrees, w.LonMinutes, w.LonSeconds);
    AltitudeText = RoundedText(w.Altitude, FixedScale, AltitudeDecimals);
    ImagePath = w.FileName;
}

QString TKmlXml::WaypointFolder(size_t i)
{
    SelectWaypoint(i);
    QString text = OpenTag(QStringLiteral("Folder"));
    text +=
        Element(QStringLiteral("name"), QStringLiteral("Waypoint (") + LongitudeText + QStringLiteral(", ") +
                                            LatitudeText + QStringLiteral(", ") + AltitudeText + u')');
    text += Element(QStringLiteral("open"), QStringLiteral("0"));

    text += OpenTag(QStringLiteral("Placemark"));
    // No blank between the path's closing quote and "width=": the balloon's HTML has always read so.
    text +=
        Element(QStringLiteral("description"),
                QStringLiteral("<![CDATA[<br/><table><tr><td><img src=") + Quoted(HtmlAttribute(ImagePath)) +
                    QStringLiteral("width=") + Quoted(QStringLiteral("640")) + QStringLiteral(" height=") +
                    Quoted(QStringLiteral("480")) + QStringLiteral("></td></tr></table>]]>"));
    text += Element(QStringLiteral("Snippet/"), QString());
    const QString fileName = ImagePath.mid(ImagePath.lastIndexOf(u'/') + 1);
    text += Element(QStringLiteral("name"),
                    XmlText(Quoted(QString(fileName).replace(u'\'', QStringLiteral("''")))));
    text += Element(QStringLiteral("styleUrl"), QStringLiteral("#Photo"));
    text += OpenTag(QStringLiteral("Point"));
    text += Element(QStringLiteral("altitudeMode"), QStringLiteral("clampedToGround"));
    // KML reads a tuple only without blanks.
    text += Element(QStringLiteral("coordinates"), LongitudeText + u',' + LatitudeText + u',' + AltitudeText);
    text += CloseTag(QStringLiteral("Point"));
    text += CloseTag(QStringLiteral("Placemark"));

    text += OpenTag(QStringLiteral("Folder"));
    text += Element(QStringLiteral("name"), QStringLiteral("Views"));
    text += Element(QStringLiteral("open"), QStringLiteral("0"));
    for (const auto& view : Views) {
        text += OpenTag(QStringLiteral("Placemark"));
        text += Element(QStringLiteral("name"), QLatin1String(view.Name));
        text += Element(QStringLiteral("styleUrl"), QStringLiteral("#View"));
        text += Element(QStringLiteral("visibility"), QStringLiteral("0"));
        text += OpenTag(QStringLiteral("LookAt"));
        text += Element(QStringLiteral("longitude"), LongitudeText);
        text += Element(QStringLiteral("latitude"), LatitudeText);
        text += Element(QStringLiteral("range"), QLatin1String(view.Range));
        text += Element(QStringLiteral("tilt"), QLatin1String(view.Tilt));
        text += Element(QStringLiteral("heading"), QLatin1String(view.Heading));
        text += CloseTag(QStringLiteral("LookAt"));
        text += CloseTag(QStringLiteral("Placemark"));
    }
    text += CloseTag(QStringLiteral("Folder"));
    text += CloseTag(QStringLiteral("Folder"));
    return text;
}

QByteArray TKmlXml::Document()
{
    const QDate day = Today.isValid() ? Today : QDate::currentDate();
    DateText = QLocale().toString(day, QLocale::ShortFormat);
    Indent = IndentStep;

    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + QLatin1String(LineEnd);
    text += QStringLiteral("<kml xmlns=\"http://earth.google.com/kml/2.0\">") + QLatin1String(LineEnd);
    text += OpenTag(QStringLiteral("Document"));
    text += Element(QStringLiteral("name"),
                    XmlText(QStringLiteral("QLN - ") + QLocale().toString(day, QLocale::LongFormat)));
    text += Element(QStringLiteral("open"), QStringLiteral("1"));
    for (const auto& style : Styles) {
        text += OpenTag(QStringLiteral("Style id=\"") + QLatin1String(style.Id) + u'"');
        if (*style.GeomScale)
            text += Element(QStringLiteral("geomScale"), QLatin1String(style.GeomScale));
        text += OpenTag(QStringLiteral("IconStyle"));
        text += Element(QStringLiteral("color"), QStringLiteral("ffffffff"));
        text += OpenTag(QStringLiteral("Icon"));
        text += Element(QStringLiteral("href"), QLatin1String(style.Icon));
        text += Element(QStringLiteral("x"), QStringLiteral("192"));
        text += Element(QStringLiteral("y"), QStringLiteral("96"));
        text += Element(QStringLiteral("w"), QStringLiteral("32"));
        text += Element(QStringLiteral("h"), QStringLiteral("32"));
        text += CloseTag(QStringLiteral("Icon"));
        text += CloseTag(QStringLiteral("IconStyle"));
        text += CloseTag(QStringLiteral("Style"));
    }
    for (size_t i = 0; i < Waypoints.size(); ++i)
        text += WaypointFolder(i);

    text += OpenTag(QStringLiteral("Folder"));
    text += Element(QStringLiteral("name"), QStringLiteral("About"));
    text += Element(QStringLiteral("Snippet/"), QString());
    // The date goes into CDATA as it is: no date format holds "]]>".
    text += Element(QStringLiteral("description"),
                    QStringLiteral("<![CDATA[Created ") + ValidXmlChars(DateText) +
                        QStringLiteral(" using <a href=") + Quoted(QLatin1String(ProductWebSite)) +
                        QStringLiteral(">Quillon </a>.]]>"));
    text += CloseTag(QStringLiteral("Folder"));
    text += CloseTag(QStringLiteral("Document"));
    text += CloseTag(QStringLiteral("kml"));
    return text.toUtf8();
}

bool TKmlXml::SaveToFile(const QString& path, QString& reason)
{
    const TBusyCursor busy;
    const QByteArray bytes = Document();
    std::string why;
    if (platform::WriteSharedFile(
            platform::LocalPath(path),
            std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()), &why))
        return true;
    reason = QString::fromStdString(why);
    return false;
}
