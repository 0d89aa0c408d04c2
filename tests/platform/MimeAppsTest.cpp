/*
 * Tests, with gtest, how a desktop Exec line is split into words and built from a program path,
 * how a file extension maps to a MIME type, how a mimeapps.list is read and edited while every
 * untouched byte stays, which command opens a file with its type's default application, and how a
 * program is started with its arguments. Each test writes its inputs under a temporary folder and
 * reads back what the code produced. The cases in each table run one after another through the
 * same call.
 */
#include "platform/MimeApps.h"

#include "../core/XdgFolders.h"
#include "TestSupport.h"
#include "platform/ShellOpen.h"

#include <QThread>
#include <functional>
#include <gtest/gtest.h>

// Quoted words keep their blanks and take backslash escapes, tabs and runs of blanks split like
// one blank, an empty quoted word stays an empty argument, an empty line gives no words, and field
// codes such as %u are left in place.
TEST(MimeApps, SplitDesktopExec)
{
    const struct
    {
        const char* exec;
        QStringList args;
    } cases[] = {
        {R"(marble --kml %u)", {"marble", "--kml", "%u"}},
        {R"("/opt/Google Earth/googleearth" %f)", {"/opt/Google Earth/googleearth", "%f"}},
        {R"("/opt/a \"b\"/run" x)", {R"(/opt/a "b"/run)", "x"}},
        {"/opt/tab\t  two", {"/opt/tab", "two"}},
        {R"("" x)", {"", "x"}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitDesktopExec(c.exec), c.args) << c.exec;
}

// Each path must make an Exec line whose first word splits back to the path, with %f as the second
// word.
TEST(MimeApps, ExecLineForAProgramReadsBackAsThePath)
{
    // A path is quoted only when it holds a reserved character: xdg-utils takes the first word of the
    // line as the program, quotes and all. "%" stays doubled after splitting: only the reader of the
    // program turns "%%" into "%".
    const struct
    {
        const char* program;
        const char* exec; // the Exec value as written; empty: not checked letter by letter
        const char* first;
    } cases[] = {
        {"/usr/bin/quillon", "/usr/bin/quillon %f", "/usr/bin/quillon"},
        {"/opt/quillon-1.2/bin_x+y=z,@/quillon", "/opt/quillon-1.2/bin_x+y=z,@/quillon %f",
         "/opt/quillon-1.2/bin_x+y=z,@/quillon"},
        {"/opt/Фото/quillon", "/opt/Фото/quillon %f", "/opt/Фото/quillon"},
        {"/opt/100%/quillon", "/opt/100%%/quillon %f", "/opt/100%%/quillon"},
        {"/opt/Photo Tools/quillon", R"("/opt/Photo Tools/quillon" %f)", "/opt/Photo Tools/quillon"},
        {"/opt/a(b)/quillon", R"("/opt/a(b)/quillon" %f)", "/opt/a(b)/quillon"},
        {"/home/~me/quillon", R"("/home/~me/quillon" %f)", "/home/~me/quillon"},
        {"/opt/it's/quillon", R"("/opt/it's/quillon" %f)", "/opt/it's/quillon"},
        {R"(/opt/"a" `b` $HOME \c/quillon)", "", R"(/opt/"a" `b` $HOME \c/quillon)"},
        {" /lead\tand\nbreak/q", "", " /lead\tand\nbreak/q"},
    };
    for (const auto& c : cases) {
        const QString exec = platform::DesktopExecForProgram(QString::fromUtf8(c.program));
        // An empty exec stops at its first character, so paths with quotes, backquotes, $,
        // backslashes, tabs or a line break are checked only by the round trip and the line-break
        // test below.
        if (*c.exec)
            EXPECT_EQ(exec, QString::fromUtf8(c.exec)) << c.program;
        // A line break would end the Exec value early in the desktop file, so none may appear even
        // when the path holds one.
        EXPECT_FALSE(exec.contains('\n')) << c.program;
        EXPECT_EQ(platform::SplitDesktopExec(exec), QStringList({QString::fromUtf8(c.first), "%f"}))
            << c.program;
    }
}

// The extension is taken with or without its dot and in any case; an empty string, a lone dot, an
// unknown extension and a path-like string all give an empty type.
TEST(MimeApps, MimeTypeOfExtension)
{
    const struct
    {
        const char* extension;
        const char* type;
    } cases[] = {
        {".jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"JPG", "image/jpeg"},
        {".tif", "image/tiff"},
        {"", ""},
        {".", ""},
        {".qqzx", ""},
        {"x/../a.png", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::MimeTypeOfExtension(c.extension), c.type) << c.extension;
}

TEST(MimeApps, EditingAnEntryKeepsEveryOtherLine)
{
    testsupport::TempDir dir;
    const QString path = QString::fromStdString((dir / "mimeapps.list").string());
    // Comments, another group, a line that is not UTF-8, CR LF ends and a repeated key.
    const std::string original = "# by hand\n"
                                 "[Default Applications]\r\n"
                                 "image/png=a.desktop;\r\n"
                                 "text/plain=\xff\xfe.desktop\r\n"
                                 "image/png=b.desktop\r\n"
                                 "\n"
                                 "[Added Associations]\n"
                                 "image/png=a.desktop;\n";
    testsupport::WriteFileBytes(dir / "mimeapps.list",
                                std::vector<uint8_t>(original.begin(), original.end()));

    // Each call loads the file that the previous call saved, so expected builds up every change
    // made so far.
    const auto edited = [&](const std::function<void(platform::TDesktopEntryFile&)>& change) {
        platform::TDesktopEntryFile file;
        EXPECT_TRUE(file.Load(path));
        change(file);
        EXPECT_TRUE(file.Save());
        const auto bytes = testsupport::ReadFileBytes(dir / "mimeapps.list");
        return std::string(bytes.begin(), bytes.end());
    };
    const QString defaults = platform::DefaultApplicationsGroup;

    platform::TDesktopEntryFile file;
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(file.Entry(defaults, "image/png"), "a.desktop;"); // the first one counts
    EXPECT_EQ(file.Entry("Added Associations", "image/png"), "a.desktop;");
    // A key that is absent from the group reads as no value, not as an empty one.
    EXPECT_FALSE(file.Entry(defaults, "image/gif"));

    // Nothing changed: the same bytes.
    EXPECT_EQ(edited([](auto&) {}), original);
    // Set where it stood, its repeat gone, line ends kept.
    std::string expected = original;
    // 22 is the length of "image/png=a.desktop;\r\n": 9 for the key, 1 for "=", 10 for the value
    // and 2 for CR LF. The next line's 21 counts the same way for b.desktop without its semicolon.
    expected.replace(expected.find("image/png=a.desktop;\r\n"), 22, "image/png=q.desktop;\r\n");
    expected.erase(expected.find("image/png=b.desktop\r\n"), 21);
    EXPECT_EQ(edited([&](auto& f) { f.SetEntry(defaults, "image/png", "q.desktop;"); }), expected);
    // A new key goes to the end of its group, before the blank line.
    expected.insert(expected.find("\n[Added"), "image/gif=q.desktop;\r\n");
    // find("\n[Added") lands on the blank line, so the new key follows text/plain and ends in CR
    // LF like the lines around it.
    EXPECT_EQ(edited([&](auto& f) { f.SetEntry(defaults, "image/gif", "q.desktop;"); }), expected);
    // A new group goes to the end of the file.
    expected += "\n[Removed Associations]\nimage/gif=q.desktop;\n";
    // The new group is preceded by a blank line and written with plain LF ends.
    EXPECT_EQ(edited([&](auto& f) { f.SetEntry("Removed Associations", "image/gif", "q.desktop;"); }),
              expected);
    // Removed: only that line goes.
    expected.erase(expected.find("image/gif=q.desktop;\r\n"), 22);
    // Passing nullopt removes the key; 22 again counts "image/gif=q.desktop;\r\n".
    EXPECT_EQ(edited([&](auto& f) { f.SetEntry(defaults, "image/gif", std::nullopt); }), expected);
}

// A folder at the list's path makes Load fail with an error text.
TEST(MimeApps, AListThatCannotBeReadIsNotWritten)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir / "mimeapps.list");
    platform::TDesktopEntryFile file;
    QString error;
    EXPECT_FALSE(file.Load(QString::fromStdString((dir / "mimeapps.list").string()), &error));
    EXPECT_FALSE(error.isEmpty());
    // A missing file reads as empty and is made, with its folder, on saving.
    const QString fresh = QString::fromStdString((dir / "new/mimeapps.list").string());
    ASSERT_TRUE(file.Load(fresh));
    file.SetEntry(platform::DefaultApplicationsGroup, "image/png", "q.desktop;");
    ASSERT_TRUE(file.Save(&error)) << error.toStdString();
    const auto bytes = testsupport::ReadFileBytes(dir / "new/mimeapps.list");
    // The new file holds only the group header and its key, with LF ends.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "[Default Applications]\nimage/png=q.desktop;\n");
}

// The file name holds a blank, a quote, an apostrophe and $(x), so each expected command shows
// whether it arrives as a single argument. %% becomes %, %c the entry's Name, %i "--icon" and the
// icon, and %k the desktop file's path.
TEST(MimeApps, CommandOpeningAFileWithTheDefaultApplication)
{
    const QByteArray kml = "application/vnd.google-earth.kml+xml";
    const QString file = "/data/KML/a b\"c'$(x).kml";
    const struct
    {
        const char* name;
        QByteArray exec;      // Exec line of earth.desktop, "@" the test folder
        QStringList command;  // "@" the test folder; empty: no command
        QByteArray more = ""; // further lines of the desktop file
    } cases[] = {
        {"quoted program with a blank", "\"@/bin/google earth\" %f", {"@/bin/google earth", file}},
        {"program found in PATH with options", "marble --kml %u", {"@/bin/marble", "--kml", file}},
        {"file code inside an argument", "marble --file=%f", {"@/bin/marble", "--file=" + file}},
        {"no file code: the file is appended", "marble --new", {"@/bin/marble", "--new", file}},
        {"percent sign, name, icon and the desktop file",
         "marble 100%% %c %i %k %f",
         {"@/bin/marble", "100%", "Earth", "--icon", "globe", "@/data/applications/earth.desktop", file},
         "Icon=globe\n"},
        {"codes of other launches vanish", "marble %d %D %n %N %v %m %F", {"@/bin/marble", file}},
        {"icon code without an icon", "marble %i %U", {"@/bin/marble", file}},
        {"program missing", "@/bin/nothing %f", {}},
        {"hidden entry", "marble %f", {}, "Hidden=true\n"},
    };
    for (const auto& c : cases) {
        XdgFolders xdg;
        // chopped(1) drops the last character of the root's path, so "@/bin/marble" becomes the
        // root followed by one slash and "bin/marble".
        const QString root = xdg.Path("").chopped(1);
        xdg.Write("bin/google earth", "#!/bin/sh\n", true);
        xdg.Write("bin/marble", "#!/bin/sh\n", true);
        // PATH holds only the test's bin folder, so "marble" resolves to @/bin/marble and a
        // program that is not there gives no command.
        qputenv("PATH", xdg.Path("bin").toUtf8());
        xdg.Write("config/mimeapps.list", "[Default Applications]\n" + kml + "=earth.desktop\n");
        // A copy is needed because replace works in place and c is const.
        QByteArray exec = c.exec;
        xdg.Write("data/applications/earth.desktop", "[Desktop Entry]\nType=Application\nName=Earth\nExec=" +
                                                         exec.replace("@", root.toUtf8()) + "\n" + c.more);
        QStringList expected = c.command;
        for (QString& arg : expected)
            arg.replace("@", root);
        EXPECT_EQ(platform::DefaultOpenCommand(".kml", file), expected) << c.name;
    }
}

// A default set for another type, and an extension with no known type, both give an empty command.
TEST(MimeApps, NoCommandWithoutADefaultApplication)
{
    XdgFolders xdg;
    xdg.Write("config/mimeapps.list", "[Default Applications]\ntext/plain=earth.desktop\n");
    EXPECT_TRUE(platform::DefaultOpenCommand(".kml", "/a.kml").isEmpty());
    EXPECT_TRUE(platform::DefaultOpenCommand(".qqzx", "/a.qqzx").isEmpty());
}

TEST(ShellOpen, StartedProgramGetsEachArgumentAsItStands)
{
    testsupport::TempDir dir;
    const QString script = QString::fromStdString((dir / "record").string());
    const QString out = QString::fromStdString((dir / "args").string());
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line into a temporary file, then renames it, so
    // the reader never sees half a list.
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" " +
            out.toUtf8() + "\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Each argument would change or vanish if a shell read the command line.
    const QStringList args{"a b", "$(touch x)", "'q'", "; ls"};
    ASSERT_TRUE(platform::StartProgram(QStringList{script} + args));
    QByteArray got;
    // The test does not wait for the script, so it polls up to 500 times, 10 ms apart: about five
    // seconds.
    for (int i = 0; i < 500 && got.isEmpty(); ++i) {
        QThread::msleep(10);
        QFile r(out);
        if (r.open(QIODevice::ReadOnly))
            got = r.readAll();
    }
    EXPECT_EQ(QString::fromUtf8(got), args.join('\n') + '\n');

    QString error;
    // A program that does not exist fails to start and sets an error text.
    EXPECT_FALSE(platform::StartProgram({QString::fromStdString((dir / "none").string())}, &error));
    EXPECT_FALSE(error.isEmpty());
}
