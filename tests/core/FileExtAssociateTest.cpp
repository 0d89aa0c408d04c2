/*
 * Tests TFileExtAssociate, which makes a program the default for file extensions by writing a
 * desktop file and the user's mimeapps.list, and later removes it and restores the earlier
 * default. Each case runs against folders from XdgFolders, which the fixture rebuilds, with a
 * program whose folder name contains blanks, quotes and a dollar sign, and a second program
 * installed as other.desktop. SignalLog records the component's signals in order, so each case
 * compares the exact sequence of busy, error, success and complete lines. Where gio or xdg-mime is
 * installed, they read back the written lists as independent readers; tests that need them are
 * skipped otherwise.
 */
#include "core/FileExtAssociate.h"

#include "TestSupport.h"
#include "XdgFolders.h"
#include "platform/MimeApps.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Every signal of one component, in order: "busy", "error:<text>", "success:<text>" and
// "complete:<extension>|<status>|<result>".
class SignalLog
{
public:
    explicit SignalLog(TFileExtAssociate& a)
    {
        // Each signal appends one line, so the log holds both the texts and the order in which
        // they were emitted.
        QObject::connect(&a, &TFileExtAssociate::OnBusyStateChange, [this] { lines_ += "busy"; });
        QObject::connect(&a, &TFileExtAssociate::OnErrorText,
                         [this](const QString& t) { lines_ += "error:" + t; });
        QObject::connect(&a, &TFileExtAssociate::OnSuccessText,
                         [this](const QString& t) { lines_ += "success:" + t; });
        QObject::connect(&a, &TFileExtAssociate::OnComplete,
                         [this](const QString& extension, const QString& status, int result) {
                             // Joins extension, status and result with bars, e.g.
                             // "complete:.jpg|Unregister|0".
                             lines_ += QString("complete:%1|%2|%3").arg(extension, status).arg(result);
                         });
    }
    // Takes what was logged so far.
    QStringList Take() { return std::exchange(lines_, {}); }

private:
    // Lines since the last Take, oldest first.
    QStringList lines_;
};

// An expected line ending in "*" matches every line that starts with the rest.
void ExpectLog(const QStringList& actual, const QStringList& expected, const char* what)
{
    // Sizes are asserted first, which stops the comparison before it indexes past the shorter
    // list, and prints the whole log joined by " / ".
    ASSERT_EQ(actual.size(), expected.size()) << what << ": " << actual.join(" / ").toStdString();
    for (qsizetype i = 0; i < actual.size(); ++i) {
        const QString& e = expected.at(i);
        // "error:cannot read *" matches any error line that begins "error:cannot read", whatever
        // path follows.
        const bool match = e.endsWith('*') ? actual.at(i).startsWith(e.chopped(1)) : actual.at(i) == e;
        EXPECT_TRUE(match) << what << ": " << actual.at(i).toStdString() << " is not " << e.toStdString();
    }
}

// The default application gio reports for a MIME type: a reader of the lists that is not ours.
// gio passes over a desktop file whose program is not there, so naming ours also says that our
// Exec line led to the program.
QString GioDefault(const char* mimeType)
{
    std::string out;
    testsupport::RunProgram({"gio", "mime", mimeType}, &out);
    // Only the first line of gio's output is used; the default's name is the text after its last
    // ": ".
    const QString first = QString::fromUtf8(out).section('\n', 0, 0);
    // Any other first line, such as gio reporting no default, gives an empty result.
    if (!first.startsWith("Default application for"))
        return {};
    return first.section(": ", -1);
}

// The default application xdg-mime reports for a MIME type outside any desktop environment, where
// it reads the lists itself and takes the first word of the Exec line as the program: its "generic"
// way, which xdg-open follows under openbox and the like. Empty when it finds none.
QString XdgMimeDefault(const char* mimeType)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Without these variables xdg-mime finds no desktop environment and falls back to reading the
    // lists itself.
    for (const char* var : {"XDG_CURRENT_DESKTOP", "DE", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                            "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "LXQT_SESSION_CONFIG",
                            "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(var));
    QProcess xdgMime;
    xdgMime.setProcessEnvironment(env);
    xdgMime.start(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QString::fromLatin1(mimeType)});
    // Waits up to 30 seconds and then kills the process; whatever it printed is still returned,
    // trimmed of the trailing newline.
    if (!xdgMime.waitForFinished(30000))
        xdgMime.kill();
    return QString::fromUtf8(xdgMime.readAllStandardOutput()).trimmed();
}

class FileExtAssociateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stores the current values so TearDown can put them back after each case.
        for (const char* var : {"LC_ALL", "LANGUAGE"})
            saved_.push_back({var, qgetenv(var)});
        qputenv("LC_ALL", "C"); // gio's messages in English
        // LANGUAGE would otherwise override LC_ALL for message translation.
        qunsetenv("LANGUAGE");
        // A fresh set of folders each time; tests with several cases call TearDown and SetUp
        // between them so each case starts empty.
        xdg_ = std::make_unique<XdgFolders>();
        // Blanks, quotes and a dollar in the folder test the quoting of the Exec line.
        program_ = xdg_->Path("Photo \"Tools\" $1/quillon");
        // Written as an executable script, so a check that the program exists finds it.
        xdg_->Write("Photo \"Tools\" $1/quillon", "#!/bin/sh\n", true);
        xdg_->Write("bin/other", "#!/bin/sh\n", true);
        // The other program's Exec line quotes its path and passes the file as %f.
        WriteDesktopFile("other.desktop", "\"" + xdg_->Path("bin/other") + "\" %f");
    }
    void TearDown() override
    {
        // Drops the folders before the environment is restored.
        xdg_.reset();
        for (const auto& [var, value] : saved_)
            qputenv(var, value);
    }

    void WriteDesktopFile(const QString& id, const QString& exec)
    {
        // A minimal desktop entry whose Name is its id; callers pass the Exec text already quoted
        // as needed.
        xdg_->Write("data/applications/" + id, "[Desktop Entry]\nType=Application\nName=" + id.toUtf8() +
                                                   "\nExec=" + exec.toUtf8() + "\n");
    }
    // The user's mimeapps.list inside the test's config folder.
    QString ListPath() const { return xdg_->Path("config/mimeapps.list"); }
    QByteArray ReadList() const
    {
        QFile file(ListPath());
        // Empty when the file is absent or cannot be opened, for example when a folder stands at
        // its path.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::unique_ptr<XdgFolders> xdg_;
    QString program_;

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

} // namespace

TEST_F(FileExtAssociateTest, AssociateTakesTheTypeOverAndUnregisterGivesItBack)
{
    if (!testsupport::HaveProgram("gio"))
        GTEST_SKIP() << "gio is not installed";
    const struct
    {
        const char* name;
        // nullopt leaves no list at all, so the component has to create one.
        std::optional<QByteArray> list; // the user's mimeapps.list before; nullopt: none
        // Only compared when given; with nullptr, whatever the system reports is taken as the
        // default to restore.
        const char* before;             // the default gio reports before; nullptr: the system's
    } cases[] = {
        {"another program's default among other entries",
         "# kept\n[Default Applications]\ntext/plain=other.desktop;\nimage/jpeg=other.desktop;\n\n"
         "[Added Associations]\ntext/plain=other.desktop;\n",
         "other.desktop"},
        {"a list of defaults with CR LF line ends",
         "[Default Applications]\r\nimage/jpeg=gone.desktop;other.desktop;\r\n", "other.desktop"},
        {"no entry for the type", "[Default Applications]\ntext/plain=other.desktop\n", nullptr},
        {"no list at all", std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Written after the fixture restart so it lands in the fresh folders.
        if (c.list)
            xdg_->Write("config/mimeapps.list", *c.list);
        const QString before = GioDefault("image/jpeg");
        if (c.before) {
            ASSERT_EQ(before, c.before);
        }

        TFileExtAssociate associate;
        SignalLog log(associate);
        associate.Associate(".jpg", "Quillon Rozo", "", program_);
        // The empty "error:" and "success:" lines come first, before the outcome lines.
        ExpectLog(log.Take(),
                  {"error:", "success:", "complete:.jpg|Registeration successfuly.|0", "success:Done."},
                  "Associate");
        // For a program file named quillon, the desktop file is quillon.desktop.
        EXPECT_EQ(GioDefault("image/jpeg"), "quillon.desktop");
        // Asked by "jpeg" without a dot, though ".jpg" was associated: both share image/jpeg.
        EXPECT_TRUE(TFileExtAssociate::IsAssociated("jpeg", "quillon"));

        // Given without the dot, unlike the Associate call above.
        associate.Unregister("jpg", program_);
        ExpectLog(log.Take(),
                  {"busy", "error:", "success:", "complete:jpg|Unregister|0",
                   "success:Successfuly removed jpg", "busy"},
                  "Unregister");
        // The default must return to exactly what it was, whether another program or the system's.
        EXPECT_EQ(GioDefault("image/jpeg"), before);
        EXPECT_FALSE(TFileExtAssociate::IsAssociated("jpg", "quillon"));

        // Every line of the other programs is still there, in its order.
        const QByteArray after = ReadList();
        EXPECT_FALSE(after.contains("quillon.desktop")) << after.toStdString();
        // Each old line must appear at or after the position of the one before it, so lines must
        // keep their order; splitting on "\n" leaves "\r" on CR LF lines, so those ends must be
        // kept as well.
        qsizetype from = 0;
        for (const QByteArray& line : c.list.value_or(QByteArray()).split('\n')) {
            from = after.indexOf(line, from);
            EXPECT_GE(from, 0) << "lost: " << line.toStdString();
        }
    }
}

TEST_F(FileExtAssociateTest, ThePreviousDefaultComesBackAfterAnotherToolRewroteTheEntry)
{
    if (!testsupport::HaveProgram("gio"))
        GTEST_SKIP() << "gio is not installed";
    // other.desktop is the default before the association is made.
    xdg_->Write("config/mimeapps.list", "[Default Applications]\nimage/jpeg=other.desktop;\n");
    TFileExtAssociate associate;
    associate.Associate(".jpg", "Quillon Rozo", "", program_);
    // As a file manager does when the user confirms the default: ours alone is left in the entry.
    ASSERT_EQ(testsupport::RunProgram({"gio", "mime", "image/jpeg", "quillon.desktop"}), 0);
    // Confirms the other program is gone from the file, so restoring it must rely on more than
    // this entry.
    ASSERT_FALSE(ReadList().contains("other.desktop")) << ReadList().toStdString();
    associate.Unregister(".jpg", program_);
    EXPECT_EQ(GioDefault("image/jpeg"), "other.desktop");
}

TEST_F(FileExtAssociateTest, TheDesktopFileNamesTheProgramAndTheTitle)
{
    TFileExtAssociate associate;
    associate.Associate("tif", "Quillon Rozo", "quillon-icon", program_);
    // The details keep the program path exactly as passed.
    EXPECT_EQ(associate.ApplicationDetails.ExeName, program_);

    platform::TDesktopEntryFile file;
    ASSERT_TRUE(file.Load(xdg_->Path("data/applications/quillon.desktop")));
    const auto entries = file.Group("Desktop Entry");
    EXPECT_EQ(entries.value("Name"), "Quillon Rozo");
    EXPECT_EQ(entries.value("Icon"), "quillon-icon");
    EXPECT_EQ(entries.value("Type"), "Application");
    // Splitting the Exec line undoes its quoting, so the path with blanks, quotes and a dollar
    // sign comes back whole, followed by %f.
    EXPECT_EQ(platform::SplitDesktopExec(entries.value("Exec")), QStringList({program_, "%f"}));
    // Asked by ".tiff" although "tif" was associated: both share image/tiff.
    EXPECT_EQ(platform::DefaultOpenProgram(".tiff"), program_);
}

// xdg-utils takes the first word of the Exec line, quotes and all, for the program: a path that
// needs no quotes is written without them, so that xdg-open finds ours.
TEST_F(FileExtAssociateTest, XdgMimeFindsTheDesktopFileOutsideADesktopEnvironment)
{
    if (!testsupport::HaveProgram("xdg-mime"))
        GTEST_SKIP() << "xdg-utils is not installed";
    // A path that needs no quoting, so the Exec line can begin with the bare path.
    const QString program = xdg_->Path("bin/quillon");
    xdg_->Write("bin/quillon", "#!/bin/sh\n", true);
    // xdg-mime's own reading of the lists works here: it finds a plain desktop file named there.
    WriteDesktopFile("plain.desktop", xdg_->Path("bin/other") + " %f");
    xdg_->Write("config/mimeapps.list", "[Default Applications]\nimage/jpeg=plain.desktop;\n");
    // Shows that xdg-mime reads these lists in this environment before ours is written.
    ASSERT_EQ(XdgMimeDefault("image/jpeg"), "plain.desktop");
    TFileExtAssociate associate;
    associate.Associate(".jpg", "Quillon", "", program);
    EXPECT_EQ(XdgMimeDefault("image/jpeg"), "quillon.desktop") << ReadList().toStdString();
}

TEST_F(FileExtAssociateTest, AnotherExtensionOfTheTypeKeepsTheRememberedDefault)
{
    // The entry has no trailing semicolon, and the check at the end expects that exact line back.
    xdg_->Write("config/mimeapps.list", "[Default Applications]\nimage/jpeg=other.desktop\n");
    TFileExtAssociate associate;
    associate.Associate(".jpg", "Quillon Rozo", "", program_);
    // A second extension of the same MIME type, associated after the first.
    associate.Associate(".jpe", "Quillon Rozo", "", program_);
    associate.Unregister(".jpg", program_);
    associate.Unregister(".jpe", program_);
    // The other program is only the default again once every extension of image/jpeg has been
    // removed.
    EXPECT_EQ(platform::DefaultOpenProgram(".jpg"), xdg_->Path("bin/other"));
    EXPECT_TRUE(ReadList().contains("image/jpeg=other.desktop\n")) << ReadList().toStdString();
}

TEST_F(FileExtAssociateTest, AssociateTextsAndStatuses)
{
    const struct
    {
        const char* name;
        const char* extension;
        const char* program; // below the test folder; nullptr: the fixture's program
        bool create;
        bool listIsFolder;
        QStringList log;
    } cases[] = {
        {"switched off", ".jpg", nullptr, false, false, {}},
        {"no program",
         ".jpg",
         "bin/missing",
         true,
         false,
         {"error:", "success:", "error:Can not locate your Exe name and path"}},
        {"a folder for a program",
         ".jpg",
         "bin",
         true,
         false,
         {"error:", "success:", "error:Can not locate your Exe name and path"}},
        {"no extension",
         "",
         nullptr,
         true,
         false,
         {"error:", "success:", "error:Please Enter a valid extension"}},
        {"extension without a MIME type",
         ".qqzx",
         nullptr,
         true,
         false,
         {"error:", "success:", "error:Please Enter a valid extension",
          "complete:.qqzx|Registration failed.|1"}},
        {"list cannot be read",
         ".jpg",
         nullptr,
         true,
         true,
         {"error:", "success:", "error:cannot read *", "complete:.jpg|Registration failed.|1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // A folder at the list's path makes reading it fail.
        if (c.listIsFolder)
            QDir().mkpath(ListPath());
        TFileExtAssociate associate;
        // When false, Associate does nothing: the expected log for that case is empty.
        associate.ExtensionAssociate.CreateAssociation = c.create;
        SignalLog log(associate);
        // A program path below the test folder, or the fixture's program when the case names none.
        associate.Associate(c.extension, "Quillon Rozo", "", c.program ? xdg_->Path(c.program) : program_);
        ExpectLog(log.Take(), c.log, c.name);
        // Nothing was written, and no MIME type was made up.
        if (!c.listIsFolder) {
            EXPECT_FALSE(QFile::exists(ListPath()));
        }
        // An unknown extension must not lead to a new MIME type being registered.
        EXPECT_FALSE(QFile::exists(xdg_->Path("data/mime")));
    }
}

TEST_F(FileExtAssociateTest, UnregisterTextsAndStatuses)
{
    // Another program's default for image/png, which no Unregister here may touch.
    const QByteArray list = "[Default Applications]\nimage/png=other.desktop;\n";
    const struct
    {
        const char* extension;
        QStringList log;
    } cases[] = {
        {"",
         {"busy", "error:", "success:", "error:Can not remove a null extension", "complete:|Unregister|1",
          "busy"}},
        {".qqzx",
         {"busy", "error:", "success:", "error:Error occured while removing qqzxfile",
          "complete:.qqzx|Unregister|1", "busy"}},
        // Another program's association stays as it is.
        {".png", {"busy", "error:", "success:", "complete:.png|Unregister|1", "busy"}},
        {".jpg",
         {"busy", "error:", "success:", "complete:.jpg|Unregister|0", "success:Successfuly removed .jpg",
          "busy"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extension);
        TearDown();
        SetUp();
        xdg_->Write("config/mimeapps.list", list);
        TFileExtAssociate associate;
        // Associated before the log is attached, so only the Unregister signals are compared.
        associate.Associate(".jpg", "Quillon Rozo", "", program_);
        SignalLog log(associate);
        associate.Unregister(c.extension, program_);
        ExpectLog(log.Take(), c.log, c.extension);
        // Whatever Unregister does, the original entry must remain at the start of the list.
        EXPECT_TRUE(ReadList().startsWith(list)) << ReadList().toStdString();
    }
}

TEST_F(FileExtAssociateTest, BusyOnlyInsideTheListOperations)
{
    TFileExtAssociate associate;
    QList<bool> busyAtComplete;
    // Connected before the log, so it records whether the component was busy at each complete
    // signal.
    QObject::connect(&associate, &TFileExtAssociate::OnComplete, [&] { busyAtComplete += associate.Busy(); });
    SignalLog log(associate);
    associate.AssociateList({".jpg", ".png"}, "Quillon Rozo", "", program_);
    const QStringList lines = log.Take();
    // A list operation brackets its work with two busy signals, one at the start and one at the
    // end.
    EXPECT_EQ(lines.count("busy"), 2);
    EXPECT_EQ(lines.first(), "busy");
    EXPECT_EQ(lines.last(), "busy");
    associate.Associate(".gif", "Quillon Rozo", "", program_);
    // Completes inside AssociateList happen while busy; a single Associate completes while not
    // busy.
    EXPECT_EQ(busyAtComplete, QList<bool>({true, true, false}));
    EXPECT_FALSE(associate.Busy());
}

TEST_F(FileExtAssociateTest, IsAssociated)
{
    // Each type points to a different desktop file; gone.desktop is never written.
    xdg_->Write("config/mimeapps.list", "[Default Applications]\n"
                                        "image/jpeg=quillon.desktop;\n"
                                        "image/png=plain.desktop;\n"
                                        "image/gif=other.desktop;\n"
                                        "image/tiff=gone.desktop;\n"
                                        "image/bmp=percent.desktop;\n");
    xdg_->Write("bin/Quillon", "#!/bin/sh\n", true);
    xdg_->Write("100% sure/quillon", "#!/bin/sh\n", true);
    // Our desktop file gets an Exec line built the same way the component builds its own.
    WriteDesktopFile("quillon.desktop", platform::DesktopExecForProgram(program_));
    // As earlier installations wrote it: the path without quotes.
    WriteDesktopFile("plain.desktop", xdg_->Path("bin/Quillon") + " %f");
    // A desktop Exec line writes a percent sign as "%%", so this quoted line names the program in
    // "100% sure".
    WriteDesktopFile("percent.desktop", "\"" + xdg_->Path("100%% sure/quillon") + "\" %f");

    const struct
    {
        const char* extension;
        const char* program;
        bool expected;
    } cases[] = {
        {".jpg", "quillon", true},  {"jpg", "/usr/bin/quillon", true}, // the file name counts, not the folder
        {"JPEG", "QUILLON", true},  {".jpg", "other", false},          {".jpg", "", false},
        {".png", "quillon", true},  {".gif", "quillon", false},        {".gif", "other", true},
        {".tif", "quillon", false}, // its desktop file is not installed
        {".bmp", "quillon", true},  {".qqzx", "quillon", false},       {"", "quillon", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileExtAssociate::IsAssociated(c.extension, c.program), c.expected)
            << c.extension << " " << c.program;
}

TEST_F(FileExtAssociateTest, NotifyShellUpdatesTheUsersApplicationCache)
{
    // Only the test's bin folder is on PATH, so update-desktop-database cannot be found.
    qputenv("PATH", xdg_->Path("bin").toUtf8());
    EXPECT_FALSE(TFileExtAssociate::NotifyShell()); // not installed

    // A stand-in that writes down its arguments, one a line.
    xdg_->Write("bin/update-desktop-database",
                "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.args\"\n", true);
    // System folders are added so that the script's sh, printf and mv can be found.
    qputenv("PATH", (xdg_->Path("bin") + ":/usr/bin:/bin").toUtf8());
    ASSERT_TRUE(TFileExtAssociate::NotifyShell());
    QFile args(xdg_->Path("bin/update-desktop-database.args"));
    // Waits up to 500 × 10 ms = 5 seconds for the file to appear.
    for (int i = 0; i < 500 && !args.exists(); ++i)
        QThread::msleep(10); // it runs detached
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The single argument is the user's applications folder.
    EXPECT_EQ(args.readAll(), (xdg_->Path("data/applications") + "\n").toUtf8());
}

TEST_F(FileExtAssociateTest, ATypeStaysWhileAnotherOfItsExtensionsIsAssociated)
{
    if (!testsupport::HaveProgram("gio"))
        GTEST_SKIP() << "gio is not installed";
    const struct
    {
        const char* name;
        QStringList associate;  // in this order
        QStringList unregister; // then these, in this order
        const char* mimeType;
        const char* expected; // the default gio reports afterwards
        const char* lastSuccess;
    } cases[] = {
        {"one of three jpeg extensions removed",
         {".jpg", ".jpeg", ".jpe"},
         {".jpe"},
         "image/jpeg",
         "quillon.desktop",
         "success:Removed .jpe; its type image/jpeg stays with the program for jpg, jpeg"},
        {"the unchecked ones removed after the checked one",
         {".jpg"},
         {".jpeg", ".jpe"},
         "image/jpeg",
         "quillon.desktop",
         "success:Removed .jpe; its type image/jpeg stays with the program for jpg"},
        {"tiff removed, tif kept",
         {".TIF", ".tiff"},
         {"tiff"},
         "image/tiff",
         "quillon.desktop",
         "success:Removed tiff; its type image/tiff stays with the program for tif"},
        {"every extension of the type removed",
         {".jpg", ".jpe"},
         {".jpe", "JPG"},
         "image/jpeg",
         "other.desktop",
         "success:Successfuly removed JPG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // other.desktop is the default the type should return to once every extension is gone.
        xdg_->Write("config/mimeapps.list",
                    QByteArray("[Default Applications]\n") + c.mimeType + "=other.desktop;\n");
        TFileExtAssociate associate;
        associate.AssociateList(c.associate, "Quillon Rozo", "", program_);
        SignalLog log(associate);
        for (const QString& extension : c.unregister)
            associate.Unregister(extension, program_);
        const QStringList lines = log.Take();
        // None of the removals may fail with result 1 for the last extension.
        EXPECT_FALSE(lines.contains("complete:" + c.unregister.last() + "|Unregister|1"));
        // The regular expression skips the empty "success:" lines, leaving only real success
        // texts.
        const QStringList successes = lines.filter(QRegularExpression("^success:."));
        ASSERT_FALSE(successes.isEmpty()) << lines.join(" / ").toStdString();
        // The remaining extensions are listed in lower case without dots, e.g. ".TIF" becomes
        // "tif"; "JPG" still removes .jpg.
        EXPECT_EQ(successes.last().toStdString(), c.lastSuccess);
        // The type stays with our program until its last extension is removed, and only then goes
        // back to other.desktop.
        EXPECT_EQ(GioDefault(c.mimeType).toStdString(), c.expected);
    }
}
