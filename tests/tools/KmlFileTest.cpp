/*
 * Tests for the KML writer. Each document is built by setting TKmlXml's Today and Waypoints and
 * then calling Document(). Each result is compared with a golden text, whose views and locale
 * dates are filled in by substitution, or is checked with xmllint and XPath queries. Other tests
 * cover how DegreesText and FixedFromReal round fixed-point numbers, and how SaveToFile replaces
 * an existing file or reports why it failed.
 */
#include "tools/kmlfile.h"

#include "../core/LocaleScope.h"
#include "TestSupport.h"

#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

// 48 deg 51' 24" N, 2 deg 21' 3" E at 35.5 m, as the globe export fills a waypoint.
TWaypoint Paris(const QString& path = QStringLiteral("/photos/Paris.jpg"))
{
    // Degrees, minutes and seconds of latitude, then of longitude, then the altitude, each times
    // 10000. Latitude 48 + 51/60 + 24/3600 = 48.856667, longitude 2 + 21/60 + 3/3600 = 2.350833,
    // altitude 355000 gives 35.50.
    return {480000, 510000, 240000, 20000, 210000, 30000, 355000, path};
}

std::string Text(const QByteArray& bytes)
{
    // As std::string, so gtest shows the texts themselves when two documents differ.
    return bytes.toStdString();
}

// What xmllint says of the document: its exit status and the result of the XPath expression.
struct TLint
{
    // xmllint's exit status; 0 means the document parsed.
    int Status;
    // The printed XPath result, without its final newline.
    std::string Result;
};

TLint Lint(const QByteArray& document, const std::string& xpath = {})
{
    testsupport::TempDir dir;
    const auto path = dir / "doc.kml";
    testsupport::WriteFileBytes(path, std::vector<uint8_t>(document.begin(), document.end()));
    // Without an expression, --noout only checks that the document parses and prints nothing.
    std::vector<std::string> args{"xmllint", "--noout"};
    if (!xpath.empty())
        args = {"xmllint", "--xpath", xpath};
    args.push_back(path.string());
    TLint lint{};
    lint.Status = testsupport::RunProgram(args, &lint.Result);
    // xmllint ends its output with a newline; removing one lets Result equal texts such as "18".
    if (!lint.Result.empty() && lint.Result.back() == '\n')
        lint.Result.pop_back();
    return lint;
}

// The document of the same waypoints, dated 7 March 2026.
QByteArray DocumentOf(const TWaypoints& waypoints)
{
    TKmlXml writer;
    // Fixed, because the document writes the day's date into its name and its About folder.
    writer.Today = QDate(2026, 3, 7);
    writer.Waypoints = waypoints;
    return writer.Document();
}

// The whole document of one waypoint, line for line; "@LONG@" and "@SHORT@" stand for the day's
// long and short dates of the locale, the lines end with CR LF.
constexpr const char* GoldenOneWaypoint = R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://earth.google.com/kml/2.0">
      <Document>
            <name>QLN - @LONG@</name>
            <open>1</open>
            <Style id="Photo">
                  <geomScale>.75</geomScale>
                  <IconStyle>
                        <color>ffffffff</color>
                        <Icon>
                              <href>root://icons/palette-4.png</href>
                              <x>192</x>
                              <y>96</y>
                              <w>32</w>
                              <h>32</h>
                        </Icon>
                  </IconStyle>
            </Style>
            <Style id="View">
                  <IconStyle>
                        <color>ffffffff</color>
                        <Icon>
                              <href>root://icons/palette-3.png</href>
                              <x>192</x>
                              <y>96</y>
                              <w>32</w>
                              <h>32</h>
                        </Icon>
                  </IconStyle>
            </Style>
            <Folder>
                  <name>Waypoint (2.350833, 48.856667, 35.50)</name>
                  <open>0</open>
                  <Placemark>
                        <description><![CDATA[<br/><table><tr><td><img src='/photos/Paris.jpg'width='640' height='480'></td></tr></table>]]></description>
                        <Snippet/>
                        <name>'Paris.jpg'</name>
                        <styleUrl>#Photo</styleUrl>
                        <Point>
                              <altitudeMode>clampedToGround</altitudeMode>
                              <coordinates>2.350833,48.856667,35.50</coordinates>
                        </Point>
                  </Placemark>
                  <Folder>
                        <name>Views</name>
                        <open>0</open>
@VIEWS@                  </Folder>
            </Folder>
            <Folder>
                  <name>About</name>
                  <Snippet/>
                  <description><![CDATA[Created @SHORT@ using <a href='https://quillon.norvale.org'>Quillon </a>.]]></description>
            </Folder>
      </Document>
</kml>
)";

// One view placemark of the golden document.
constexpr const char* GoldenView = R"(                        <Placemark>
                              <name>@NAME@</name>
                              <styleUrl>#View</styleUrl>
                              <visibility>0</visibility>
                              <LookAt>
                                    <longitude>2.350833</longitude>
                                    <latitude>48.856667</latitude>
                                    <range>@RANGE@</range>
                                    <tilt>@TILT@</tilt>
                                    <heading>@HEADING@</heading>
                              </LookAt>
                        </Placemark>
)";

QByteArray Golden()
{
    // Each view's texts as the writer prints them. Each "N Mile Above" range is N times the 1-mile
    // one: 2 x 1609.3439975538 = 3218.6879951076.
    const struct
    {
        const char *Name, *Range, *Tilt, *Heading;
    } views[] = {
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
    QString all;
    // Views are appended in the order the writer emits them, so the array's order is part of the
    // expected document.
    for (const auto& v : views)
        all += QString::fromUtf8(GoldenView)
                   .replace("@NAME@", v.Name)
                   .replace("@RANGE@", v.Range)
                   .replace("@TILT@", v.Tilt)
                   .replace("@HEADING@", v.Heading);
    // The same day DocumentOf sets, so the dates match.
    const QDate day(2026, 3, 7);
    // QLocale() is the default locale, so a LocaleScope in the calling test decides the long and
    // short date texts.
    QString text = QString::fromUtf8(GoldenOneWaypoint)
                       .replace("@VIEWS@", all)
                       .replace("@LONG@", QLocale().toString(day, QLocale::LongFormat))
                       .replace("@SHORT@", QLocale().toString(day, QLocale::ShortFormat));
    // Runs after the substitutions, so the view lines also end in CR LF; the raw literals hold
    // only LF.
    return text.replace("\n", "\r\n").toUtf8();
}

} // namespace

TEST(KmlFile, DocumentOfOneWaypointAsGolden)
{
    // The German locale's decimal comma must not reach a number of the document.
    LocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
    const QByteArray document = DocumentOf({Paris()});
    EXPECT_EQ(Text(document), Text(Golden()));
    // No UTF-8 byte-order mark before the XML declaration.
    EXPECT_FALSE(document.startsWith("\xEF\xBB\xBF"));

    // Without waypoints the same document lacks only the waypoint's folder.
    std::string empty = Text(Golden());
    // Start of the waypoint's folder; the indentation tells it apart from the nested Views folder.
    const size_t from = empty.find("            <Folder>\r\n                  <name>Waypoint");
    const size_t to = empty.find("            <Folder>\r\n                  <name>About");
    // Both folders must be present, with the waypoint's folder first; a missing waypoint folder
    // yields npos and fails here.
    ASSERT_LT(from, to);
    // Cuts the waypoint folder up to the About folder, leaving the rest of the golden text as the
    // expected empty document.
    empty.erase(from, to - from);
    EXPECT_EQ(Text(DocumentOf({})), empty);
}

TEST(KmlFile, WrittenFileHoldsTheDocumentAndReplacesAnOldOne)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString((dir / "export.kml").string());
    // An old file far longer than the document; any bytes left past the new end would make the
    // comparison below fail.
    testsupport::WriteFileBytes(dir / "export.kml", std::vector<uint8_t>(100000, 'x'));
    TKmlXml writer;
    writer.Today = QDate(2026, 3, 7);
    writer.Waypoints = {Paris()};
    QString reason;
    ASSERT_TRUE(writer.SaveToFile(path, reason)) << reason.toStdString();
    // Writing leaves the indentation counter balanced at zero.
    EXPECT_EQ(writer.Indent, 0);
    const auto bytes = testsupport::ReadFileBytes(dir / "export.kml");
    EXPECT_EQ(Text(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))),
              Text(DocumentOf({Paris()})));
}

TEST(KmlFile, FileThatCannotBeCreatedIsAFailureWithItsReason)
{
    testsupport::TempDir dir;
    TKmlXml writer;
    QString error;
    // The parent folder does not exist, so the file cannot be opened.
    EXPECT_FALSE(writer.SaveToFile(QString::fromStdString((dir / "missing" / "a.kml").string()), error));
    EXPECT_FALSE(error.isEmpty());
    // Saving must not create the missing folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// DegreesText adds degrees + minutes/60 + seconds/3600 and prints six decimals with a point, even
// under the German locale. Seconds 18 give 0.0018/3600 = 0.0000005, which rounds up to 0.000001;
// seconds 17 give 0.000000472, which rounds to 0.000000.
TEST(KmlFile, NumberTextsRoundHalfAwayFromZeroWithAPoint)
{
    LocaleScope locale(QLocale(QLocale::German, QLocale::Germany));
    const struct
    {
        const char* name;
        int64_t degrees, minutes, seconds; // fixed-point, x 10000
        const char* text;
    } cases[] = {
        {"48 51 24", 480000, 510000, 240000, "48.856667"},
        {"same to the south", -480000, -510000, -240000, "-48.856667"},
        {"half a second away is another point", 480000, 510000, 245000, "48.856806"},
        {"0.0000005 rounds up", 0, 0, 18, "0.000001"},
        {"-0.0000005 rounds away from zero", 0, 0, -18, "-0.000001"},
        {"0.0000015 stays a tie in decimal", 0, 0, 54, "0.000002"},
        {"0.00000047..", 0, 0, 17, "0.000000"},
        {"30 minutes west", 0, -300000, 0, "-0.500000"},
        {"a rounded zero has no sign", 0, 0, -17, "0.000000"},
        {"fractional degrees", 1234567, 0, 0, "123.456700"},
        {"minutes beyond 60", 0, 1500000, 0, "2.500000"},
        {"largest parts do not overflow", std::numeric_limits<int64_t>::max(), 0, 0,
         "922337203685477.580700"},
        {"smallest parts do not overflow", std::numeric_limits<int64_t>::min(),
         std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::min(), "-937965695192370.395364"},
    };
    // The case name is printed with any mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(DegreesText(c.degrees, c.minutes, c.seconds).toStdString(), c.text) << c.name;

    // The altitude: metres x 10000.
    TKmlXml writer;
    // Altitudes in metres times 10000, printed with two decimals. 1250 is 0.125 and gives 0.13,
    // -1250 gives -0.13 (half away from zero), and 1249 is 0.1249 and gives 0.12.
    writer.Waypoints = {
        {0, 0, 0, 0, 0, 0, 1250, {}}, {0, 0, 0, 0, 0, 0, -1250, {}}, {0, 0, 0, 0, 0, 0, 1249, {}}};
    const char* altitudes[] = {"0.13", "-0.13", "0.12"};
    for (size_t i = 0; i < writer.Waypoints.size(); ++i) {
        // AltitudeText is read after SelectWaypoint picks the waypoint.
        writer.SelectWaypoint(i);
        EXPECT_EQ(writer.AltitudeText.toStdString(), altitudes[i]) << i;
    }
}

// FixedFromReal multiplies by 10000 and rounds: 24.123456 becomes 241234.56 and then 241235.
// Values beyond the range are held at plus or minus 10^14, infinity included, and NaN gives 0.
TEST(KmlFile, FixedPointOfRealValues)
{
    const struct
    {
        double value;
        int64_t fixed;
    } cases[] = {
        {48.0, 480000},
        {24.123456, 241235},
        {-0.5, -5000},
        {1e300, 100'000'000'000'000},
        {-1e300, -100'000'000'000'000},
        {std::numeric_limits<double>::infinity(), 100'000'000'000'000},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FixedFromReal(c.value), c.fixed) << c.value;
}

TEST(KmlFile, EveryDocumentIsWellFormedWithEighteenViewsPerWaypoint)
{
    // The test needs xmllint to parse the documents.
    if (!testsupport::HaveProgram("xmllint"))
        GTEST_SKIP() << "xmllint missing";
    // local-name() matches elements whatever their namespace; the KML default namespace would keep
    // plain element names from matching.
    const QString lookAt = "count(//*[local-name()='LookAt'])";
    // string() of a node-set takes its first node, so only the first placemark's name is compared.
    const QString names = "string(//*[local-name()='Placemark']/*[local-name()='name'])";
    // The CDATA description is read back as text, so the balloon's HTML can be searched.
    const QString balloon = "string(//*[local-name()='Placemark']/*[local-name()='description'])";
    const struct
    {
        const char* name;
        TWaypoints waypoints;
        const char* placemarkName; // the first placemark's name as a reader gets it
        const char* imageSource;   // the image's src attribute in the balloon HTML, as written
        const char* nameLine = ""; // the placemark's name as written, when it matters
    } cases[] = {
        {"no waypoint", {}, "", ""},
        {"two waypoints", {Paris(), Paris("/b/Rome.jpg")}, "'Paris.jpg'", "src='/photos/Paris.jpg'"},
        {"ampersand and angle brackets",
         {Paris("/p/a&b <c>.jpg")},
         "'a&b <c>.jpg'",
         "src='/p/a&amp;b &lt;c&gt;.jpg'",
         "<name>'a&amp;b &lt;c>.jpg'</name>"},
        {"single quote doubled in the name",
         {Paris("/p/O'Brien.jpg")},
         "'O''Brien.jpg'",
         "src='/p/O&#39;Brien.jpg'",
         "<name>'O''Brien.jpg'</name>"},
        {"CDATA end in the name",
         {Paris("/p/x]]>y.jpg")},
         "'x]]>y.jpg'",
         "src='/p/x]]&gt;y.jpg'",
         "<name>'x]]&gt;y.jpg'</name>"},
        {"CDATA end in a folder", {Paris("/p]]>/y.jpg")}, "'y.jpg'", "src='/p]]&gt;/y.jpg'"},
        {"double quote", {Paris("/p/say \"hi\".jpg")}, "'say \"hi\".jpg'", "src='/p/say &quot;hi&quot;.jpg'"},
        {"control character",
         {Paris(QString("/p/a") + QChar(1) + "b.jpg")},
         "'a\xEF\xBF\xBD"
         "b.jpg'",
         ""},
        {"not Latin", {Paris("/фото/Straße 東京.jpg")}, "'Straße 東京.jpg'", "src='/фото/Straße 東京.jpg'"},
    };
    // Every case is parsed, counted and queried separately, and the case name is reported on
    // failure.
    for (const auto& c : cases) {
        const QByteArray document = DocumentOf(c.waypoints);
        EXPECT_EQ(Lint(document).Status, 0) << c.name;
        // 18 LookAt views per waypoint, so the empty case expects "0" and two waypoints expect
        // "36".
        EXPECT_EQ(Lint(document, lookAt.toStdString()).Result, std::to_string(18 * c.waypoints.size()))
            << c.name;
        EXPECT_EQ(Lint(document, names.toStdString()).Result, c.placemarkName) << c.name;
        // The image source must appear, escaped as written, somewhere inside the balloon text.
        EXPECT_NE(Lint(document, balloon.toStdString()).Result.find(c.imageSource), std::string::npos)
            << c.name;
        // CR LF only, no byte-order mark.
        EXPECT_EQ(document.count('\n'), document.count("\r\n")) << c.name;
        // The document opens with the XML declaration itself, so there is no byte-order mark or
        // blank line before it.
        EXPECT_TRUE(document.startsWith("<?xml")) << c.name;
    }
}
