// PCX, DCX, Photoshop and DICOM files, made by the libraries' own writers (ImageMagick's convert,
// DCMTK's img2dcm): each is listed by the browser, gets a thumbnail, opens in the viewer with the
// pixels ImageMagick decodes, and its information lines hold what identify and dcmdump report.
#include "DecoderStub.h"
#include "TestSupport.h"
#include "core/InfoLines.h"
#include "core/ParentFrame.h"
#include "core/qmDm.h"
#include "imaging/DecoderClient.h"
#include "imaging/ImageIO.h"
#include "platform/SettingsStore.h"
#include "tools/qmViewer.h"
#include "ui/ThumbLoader.h"
#include "ui/qmFrMain.h"
#include "widgets/ImageView.h"

#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

QString Q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

struct TFormatCase
{
    const char* Name; // file name in the fixture folder
    int Format;
    // The section's heading and the lines the writer's choices give.
    const char* Section;
    std::vector<const char*> Lines;
    const char* TypeEnd; // how the Filetype value ends
};

const TFormatCase Cases[] = {
    {"rle.pcx", FormatPcx, "PCX_Info", {"PCX_Compression=RLE", "PCX_Version=5"}, "(PCX)"},
    {"plain.pcx",
     FormatPcx,
     "PCX_Info",
     {"PCX_Compression=UNCOMPRESSED", "PCX_Version=5"},
     "(PCX) Uncompressed"},
    {"pages.dcx", FormatDcx, "DCX_Info", {"DCX_ImageIndex=0"}, "(DCX)"},
    {"layers.psd", FormatPsd, "PSD_Info", {"PSD_LoadLayers=Yes", "PSD_ReplaceLayers=No"}, "(PSD)"},
    {"scan.dcm", FormatDicom, "DICOM_Info", {}, "(DCM)"},
};

// What the libraries' own tools say about a file's first image: identify's size and depth, and its
// pixels as convert writes them (8-bit RGB).
struct TOracle
{
    int Width = 0;
    int Height = 0;
    int Depth = 0;
    std::string Rgb;
};

TOracle Identify(const fs::path& file)
{
    TOracle o;
    std::string out;
    const std::string first = file.string() + "[0]";
    EXPECT_EQ(testsupport::RunProgram({"identify", "-format", "%w %h %z", first}, &out), 0);
    std::istringstream(out) >> o.Width >> o.Height >> o.Depth;
    EXPECT_EQ(testsupport::RunProgram({"convert", first, "-alpha", "off", "-depth", "8", "rgb:-"}, &o.Rgb),
              0);
    return o;
}

// Compares a few pixels of the picture with convert's, allowing rounding.
void ExpectSamePixels(const QImage& picture, const TOracle& o)
{
    ASSERT_EQ(o.Rgb.size(), size_t(o.Width) * size_t(o.Height) * 3);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (const QPoint p : {QPoint(0, 0), QPoint(o.Width / 2, o.Height / 2), QPoint(o.Width - 1, o.Height - 1),
                           QPoint(o.Width / 3, 2 * o.Height / 3)}) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x() << "," << p.y());
        const size_t at = (size_t(p.y()) * size_t(o.Width) + size_t(p.x())) * 3;
        const QColor c = rgb.pixelColor(p);
        EXPECT_NEAR(c.red(), uint8_t(o.Rgb[at]), 2);
        EXPECT_NEAR(c.green(), uint8_t(o.Rgb[at + 1]), 2);
        EXPECT_NEAR(c.blue(), uint8_t(o.Rgb[at + 2]), 2);
    }
}

// dcmdump's top-level elements as the texts the information panel shows for them: strings and
// numbers with their value; binary values and named UIDs by tag and VR alone (a prefix).
QStringList DcmdumpTexts(const fs::path& file, QStringList& prefixes)
{
    std::string out;
    EXPECT_EQ(testsupport::RunProgram({"dcmdump", "+L", file.string()}, &out), 0);
    QStringList exact;
    static const QRegularExpression line(
        QStringLiteral(R"(^\(([0-9a-f]{4}),([0-9a-f]{4})\) (\w\w) (.*?)\s+#)"));
    for (const QString& text : QString::fromStdString(out).split(u'\n')) {
        const auto m = line.match(text);
        if (!m.hasMatch())
            continue;
        // The elements end with the pixel data; what dcmdump shows after it are its fragments.
        if (m.captured(1) == QLatin1String("fffe"))
            break;
        const QString tag = QStringLiteral("(%1,%2) %3").arg(m.captured(1), m.captured(2), m.captured(3));
        const QString value = m.captured(4);
        const QString vr = m.captured(3);
        if (value.startsWith(u'[') && value.endsWith(u']'))
            exact << tag + u' ' + value.mid(1, value.size() - 2);
        else if (value == QLatin1String("(no value available)"))
            exact << tag;
        else if ((vr == QLatin1String("US") || vr == QLatin1String("UL") || vr == QLatin1String("SS") ||
                  vr == QLatin1String("SL")))
            exact << tag + u' ' + value;
        else
            prefixes << tag;
    }
    return exact;
}

QString LineOf(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines)
        if (LineName(line) == name)
            return line;
    return {};
}

template <class Sender, class Signal, class Action>
bool Emits(Sender* sender, Signal signal, Action&& action, int ms = 20000)
{
    QEventLoop loop;
    bool fired = false;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    action();
    if (!fired) {
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(connection);
    return fired;
}

class LibraryFormats : public ::testing::TestWithParam<TFormatCase>
{
protected:
    static void SetUpTestSuite()
    {
        if (!testsupport::HaveProgram("convert") || !testsupport::HaveProgram("img2dcm") ||
            !testsupport::HaveProgram("dcmdump"))
            return;
        dir_ = new testsupport::TempDir;
        const fs::path d = dir_->path();
        const auto make = [](std::vector<std::string> args) { ASSERT_EQ(testsupport::RunProgram(args), 0); };
        const std::string gradient = "gradient:red-blue";
        make({"convert", "-size", "64x48", gradient, "-depth", "8", (d / "rle.pcx").string()});
        make({"convert", "-size", "64x48", gradient, "-depth", "8", "-compress", "None",
              (d / "plain.pcx").string()});
        make({"convert", "-size", "40x30", "xc:red", "-size", "50x20", "xc:green", "-depth", "8",
              (d / "pages.dcx").string()});
        make({"convert",   "-size",   "64x48",  gradient, "(",      "-size", "20x20",
              "xc:yellow", "-repage", "+5+5",   ")",      "(",      "-size", "10x10",
              "xc:blue",   "-repage", "+30+20", ")",      "-depth", "8",     (d / "layers.psd").string()});
        make({"convert", "-size", "64x48", gradient, "-depth", "8", "-quality", "95",
              (d / "scan.jpg").string()});
        make({"img2dcm", (d / "scan.jpg").string(), (d / "scan.dcm").string()});
        fs::remove(d / "scan.jpg"); // the folder holds the four formats only
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override
    {
        if (!dir_)
            GTEST_SKIP() << "no convert, img2dcm or dcmdump";
        QFile::remove(platform::SettingsFilePath());
        setenv("XDG_DATA_HOME", (dataDir_ / "data").c_str(), 1);
        dm_ = std::make_unique<TDM>(nullptr, Q(fs::read_symlink("/proc/self/exe").parent_path()));
        DM = dm_.get();
    }
    void TearDown() override { DM = nullptr; }

    static fs::path Path(const char* name) { return dir_->path() / name; }

    static inline testsupport::TempDir* dir_ = nullptr;
    testsupport::TempDir dataDir_;
    std::unique_ptr<TDM> dm_;
};

TEST_P(LibraryFormats, ListedThumbnailedShownAndDescribedAsTheLibrarysToolsSay)
{
    const TFormatCase& c = GetParam();
    const fs::path file = Path(c.Name);
    const TOracle oracle = Identify(file);
    ASSERT_GT(oracle.Width, 0);

    bool listed = false;
    for (const TListEntry& entry : ListFolder(Q(dir_->path())))
        listed = listed || entry.Name == QLatin1String(c.Name);
    EXPECT_TRUE(listed);

    const TThumbResult thumb = MakeThumbnail(Q(file));
    EXPECT_FALSE(thumb.Image.isNull());
    EXPECT_EQ(thumb.ImageWidth, oracle.Width);
    EXPECT_EQ(thumb.ImageHeight, oracle.Height);

    // The window makes the file current; the viewer decodes it off the window thread.
    ASSERT_TRUE(DM->ImageMain.ReadParamsFromFile(Q(file)));
    EXPECT_EQ(DM->ImageMain.Params.FILETYPE, c.Format);
    TfmViewer viewer;
    viewer.resize(800, 600);
    ASSERT_TRUE(Emits(&viewer, &TfmViewer::ImageShown, [&] { viewer.ShowCurrentImage(true); }));
    ASSERT_EQ(viewer.ImageView->Picture().size(), QSize(oracle.Width, oracle.Height));
    ExpectSamePixels(viewer.ImageView->Picture(), oracle);

    const QStringList lines = InfoLines(DM->ImageMain, true);
    EXPECT_EQ(LineValue(LineOf(lines, "Width")), QStringLiteral("%1 pixels").arg(oracle.Width));
    EXPECT_EQ(LineValue(LineOf(lines, "Height")), QStringLiteral("%1 pixels").arg(oracle.Height));
    EXPECT_EQ(LineValue(LineOf(lines, "Bitspersample")), QString::number(oracle.Depth));
    EXPECT_TRUE(LineValue(LineOf(lines, "Filetype")).endsWith(QLatin1String(c.TypeEnd)))
        << LineOf(lines, "Filetype").toStdString();
    const qsizetype heading = lines.indexOf(QString::fromLatin1(c.Section) + QStringLiteral("=*"));
    ASSERT_GE(heading, 0) << lines.join(u'\n').toStdString();
    for (const char* line : c.Lines)
        EXPECT_TRUE(lines.mid(heading).contains(QString::fromLatin1(line))) << line;

    if (c.Format == FormatDicom) {
        QStringList prefixes;
        const QStringList exact = DcmdumpTexts(file, prefixes);
        ASSERT_GT(exact.size(), 10);
        const QStringList shown = DM->ImageMain.Format.DICOM_TAGS;
        EXPECT_EQ(LineValue(LineOf(lines, "DICOM_Tags")), shown.join(QStringLiteral(", ")));
        for (const QString& text : exact)
            EXPECT_TRUE(shown.contains(text)) << text.toStdString();
        for (const QString& prefix : prefixes)
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const QString& s) {
                return s.startsWith(prefix);
            })) << prefix.toStdString();
        // In file order: dcmdump lists the elements as they stand.
        QStringList tags;
        for (const QString& s : shown)
            tags << s.left(11);
        QStringList sorted = tags;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(tags, sorted);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, LibraryFormats, ::testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<TFormatCase>& info) {
                             std::string name = info.param.Name;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

// A machine that is never busy: a decode stopped at its deadline is refused at once.
class TIdleMachine : public TMachineLoad
{
public:
    bool Busy() override { return false; }
    bool WaitIdle(std::chrono::milliseconds) override { return true; }
};

// Each way a decode is refused (its deadline, a child killed, a policy limit of the library, the
// pixel limit, damaged data) reaches the user with the child's reason: the load returns it (Copy
// image and Print image say it), the thumbnail keeps it for its placeholder, the viewer shows it over
// the empty view and the information panel beside the header lines.
TEST_F(LibraryFormats, EveryRefusalSaysWhyWhereThePictureWouldBe)
{
    const fs::path file = Path("rle.pcx");
    testsupport::TempDir stubs;
    ASSERT_EQ(::mkfifo((stubs / "never").c_str(), 0600), 0);
    const auto answering = [&](const char* name, TDecoderRefusal refusal, const std::string& text) {
        testsupport::WriteFileBytes(stubs / (std::string(name) + ".frame"),
                                    testsupport::DecoderAnswer(refusal, text));
        testsupport::WriteScript(stubs / name,
                                 "cat '" + (stubs / (std::string(name) + ".frame")).string() + "'");
        return (stubs / name).string();
    };
    testsupport::WriteScript(stubs / "blocks", "read word < '" + (stubs / "never").string() + "'");
    testsupport::WriteScript(stubs / "killed", "kill -9 $$");
    const struct
    {
        const char* Name;
        std::string Program;
        uint64_t MaxPixels;
        int DeadlineMs; // 0: the default
        const char* Reason;
        bool NotTheFile; // a limit stopped it: the file is not said to be damaged
    } rows[] = {
        {"deadline", (stubs / "blocks").string(), 0, 300, "time limit of 300 ms", true},
        {"killed child", (stubs / "killed").string(), 0, 0, "killed by the system", true},
        {"policy limit", answering("policy", TDecoderRefusal::Fatal, "time limit exceeded"), 0, 0,
         "a limit of its policy): time limit exceeded", true},
        {"pixel limit", (stubs / "never-started").string(), 1000, 0,
         "larger than the decoder's limit of 1000 pixels", true},
        // One limit named: the address space the child ran into, with where it ran out.
        {"memory", answering("memory", TDecoderRefusal::Memory, "no memory while decoding"), 0, 0,
         "beyond the decoder's memory limit of 3072 MiB (no memory while decoding)", true},
        {"damaged data", answering("damaged", TDecoderRefusal::Damaged, "improper image header"), 0, 0,
         "improper image header", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        TDecoderSettings settings;
        settings.Program = row.Program;
        if (row.DeadlineMs)
            settings.Deadline = std::chrono::milliseconds(row.DeadlineMs);
        settings.Load = std::make_shared<TIdleMachine>();
        if (row.MaxPixels)
            settings.MaxPixels = row.MaxPixels;
        SetDecoderSettings(settings);

        TImageIO io;
        EXPECT_FALSE(io.LoadFromFile(Q(file)));
        EXPECT_NE(io.errorString().indexOf(QLatin1String(row.Reason)), -1) << io.errorString().toStdString();
        EXPECT_EQ(io.ReaderLimit, row.NotTheFile);

        const TThumbResult thumb = MakeThumbnail(Q(file));
        EXPECT_TRUE(thumb.Image.isNull());
        EXPECT_NE(thumb.Reason.indexOf(QLatin1String(row.Reason)), -1) << thumb.Reason.toStdString();

        // The window makes the file current: its header lines stand.
        ASSERT_TRUE(DM->ImageMain.ReadParamsFromFile(Q(file)));
        TfmViewer viewer;
        viewer.resize(800, 600);
        QString refused;
        QObject::connect(&viewer, &TViewerIntf::PictureRefused, &viewer,
                         [&](const QString&, const QString& reason) { refused = reason; });
        ASSERT_TRUE(Emits(&viewer, &TfmViewer::ImageShown, [&] { viewer.ShowCurrentImage(true); }));
        EXPECT_FALSE(viewer.lblRefusal->isHidden());
        EXPECT_NE(viewer.lblRefusal->text().indexOf(QLatin1String(row.Reason)), -1)
            << viewer.lblRefusal->text().toStdString();
        EXPECT_NE(refused.indexOf(QLatin1String(row.Reason)), -1);

        std::unique_ptr<TFrMain> panel(TFrParent::Create<TFrMain>());
        ASSERT_TRUE(Emits(panel.get(), &TFrMain::HistogramShown, [&] { panel->ShowCurrent(); }));
        QStringList shown;
        for (int r = 0; r < panel->StrGrid->rowCount(); ++r)
            shown << (panel->StrGrid->item(r, 1) ? panel->StrGrid->item(r, 1)->text() : QString());
        const bool said = std::any_of(shown.begin(), shown.end(), [&](const QString& value) {
            return value.startsWith(TFrMain::RefusalText(QString())) &&
                   value.contains(QLatin1String(row.Reason));
        });
        EXPECT_TRUE(said) << shown.join(u'\n').toStdString();
        // Beside the header lines, which still say what the file is.
        EXPECT_TRUE(shown.contains(QStringLiteral("64 pixels")));
    }
    SetDecoderSettings(TDecoderSettings{});
}

// The second page of a DCX file is its own picture; the section names it.
TEST_F(LibraryFormats, TheDcxPageAskedForIsRead)
{
    const fs::path file = Path("pages.dcx");
    std::string out;
    ASSERT_EQ(testsupport::RunProgram({"identify", "-format", "%w %h\n", file.string()}, &out), 0);
    EXPECT_EQ(out, "40 30\n50 20\n");
    TImageIO io;
    io.Params.IMAGEINDEX = 1;
    ASSERT_TRUE(io.LoadFromFile(Q(file))) << io.errorString().toStdString();
    EXPECT_EQ(io.Bitmap.size(), QSize(50, 20));
    EXPECT_EQ(io.Format.IMAGECOUNT, 2);
    EXPECT_EQ(QColor(io.Bitmap.pixel(10, 10)), QColor(0, 128, 0));
    EXPECT_TRUE(InfoLines(io, true).contains(QStringLiteral("DCX_ImageIndex=1")));
}

} // namespace
