// The keyword tools in the main window: the translation against a service of the test's own on
// 127.0.0.1 and the automatic keywords, over real files read back with exiftool and exiv2, with
// their backups in the catalogue and the files' times kept.
#include "FakeTranslateServer.h"
#include "PhotoFolderFixture.h"
#include "base/qmIniRegistry.h"
#include "core/MesssagDlg.h"
#include "core/qmDataHelper.h"
#include "core/qmGougeForm.h"
#include "core/qmIptcFields.h"
#include "tools/qmAutoKeyWords.h"
#include "tools/qmKeyWordsTrans.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fcntl.h>
#include <sys/stat.h>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// Builds the main window with no parent; the using-declaration makes the protected
// AfterConstruction callable from outside the class.
class TKeywordMain : public TfmMain
{
public:
    TKeywordMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

// Answers every box of the program while it lives: the question before a tool writes with the button
// captioned Answer, any other box (the failure of a file) with OK, its text kept in Errors.
class TBoxes
{
public:
    TBoxes()
    {
        // Polling starts in the constructor, so every box shown while the object lives is
        // answered, including boxes raised inside a tool's OK handler.
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<TfmDlg*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            const QString text = box->Label1->text();
            // A box counts as the write question only if its label equals the translated text
            // exactly; every other box is recorded as a failure.
            const bool question = text == LangObj->Translate(QStringLiteral("mess_metadata_change"));
            if (question)
                ++Questions;
            else
                Errors.append(text);
            const QString caption = question ? Answer : LangObj->Translate(QStringLiteral("cap_ok"));
            // Ampersands are stripped because captions may carry mnemonic markers. If no caption
            // matches, the box stays open and the next tick looks again.
            for (QPushButton* button : box->Buttons)
                if (button->text().remove(u'&') == caption)
                    return button->click();
        });
        poll_.start(5);
    }

    // Answer is empty until RunTool sets it, just before the OK click that raises the question.
    QString Answer;
    int Questions = 0;
    QStringList Errors;

private:
    QTimer poll_;
};

std::string Trimmed(std::string text)
{
    // Only trailing newlines and spaces are removed, so leading text and inner separators compare
    // exactly as the tools print them.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The values of an IPTC dataset as exiftool reads them, joined with "|".
std::string ExiftoolIptc(const fs::path& file, const std::string& tag)
{
    std::string out;
    // -s3 prints values alone, -sep joins list items with "|", and -charset makes exiftool decode
    // IPTC text as UTF-8. The exit status is ignored, so a missing tag compares as an empty
    // string.
    testsupport::RunProgram(
        {"exiftool", "-s3", "-sep", "|", "-charset", "iptc=UTF8", "-IPTC:" + tag, file.string()}, &out);
    return Trimmed(out);
}

// The same datasets as exiv2 reads them, one per line.
std::string Exiv2Iptc(const fs::path& file, const std::string& key)
{
    std::string out;
    // -K picks the one key and -Pv prints only its value; repeated datasets such as Keywords print
    // one line each.
    testsupport::RunProgram({"exiv2", "-q", "-K", key, "-Pv", file.string()}, &out);
    return Trimmed(out);
}

// Both times include nanoseconds, so a write that restored only whole seconds, or a later read
// that moved the access time, fails ExpectOldTimes.
constexpr timespec OldAccess{1500000000, 123456789};
constexpr timespec OldWrite{1400000000, 987654321};

void SetOldTimes(const fs::path& file)
{
    const timespec times[2] = {OldAccess, OldWrite};
    // Flags 0 follows symlinks. A failed ASSERT only returns from this helper, so the caller
    // carries on.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

void ExpectOldTimes(const fs::path& file)
{
    // The struct is zero-initialized before stat fills it.
    struct stat st
    {
    };
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, OldAccess.tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, OldAccess.tv_nsec);
    EXPECT_EQ(st.st_mtim.tv_sec, OldWrite.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, OldWrite.tv_nsec);
}

class KeywordToolsTest : public TPhotoFolderTest<TKeywordMain>
{
protected:
    void SetUp() override
    {
        // The tools are checked before the base SetUp, so a machine without them skips before any
        // folder is built.
        if (!testsupport::HaveProgram("exiftool") || !testsupport::HaveProgram("exiv2"))
            GTEST_SKIP() << "exiftool or exiv2 missing";
        TPhotoFolderTest::SetUp();
        if (IsSkipped())
            return;
        // The corpus copy stays in dir_, outside photos_, as the source Open copies each photo
        // from.
        if (testsupport::CopyCorpusFile("Canon_40D.jpg", dir_.path()).empty())
            GTEST_SKIP() << "corpus not available";
    }

    // Copies of the corpus JPEG with the keywords sunset and beach and an object name, their times
    // set back; then the window over the folder.
    void Open(const QStringList& names, const std::vector<std::string>& exiftoolArgs = {})
    {
        for (const QString& name : names) {
            const fs::path file = File(name);
            // copy_file throws if the target already exists, so each name can be opened only once
            // per test.
            fs::copy_file(dir_ / "Canon_40D.jpg", file);
            // Two Keywords arguments give two datasets. The ObjectName includes the file name so
            // the files can be told apart.
            std::vector<std::string> args{"exiftool",
                                          "-q",
                                          "-overwrite_original",
                                          "-IPTC:Keywords=sunset",
                                          "-IPTC:Keywords=beach",
                                          "-IPTC:ObjectName=old " + name.toStdString()};
            // Extra arguments go before the path, which is always last.
            args.insert(args.end(), exiftoolArgs.begin(), exiftoolArgs.end());
            args.push_back(file.string());
            ASSERT_EQ(testsupport::RunProgram(args), 0);
            // The times are set after exiftool writes, since writing changes them.
            SetOldTimes(file);
        }
        OpenWindow(int(names.size()));
    }

    fs::path File(const QString& name) const { return photos_ / name.toStdString(); }
    QString Path(const QString& name) const { return Q(File(name)); }

    // Selects names and, once the window has read them for the selection and the thumbnails, sets
    // their times back: any later read would show as an access.
    void SelectNames(const QStringList& names)
    {
        QStringList paths;
        for (const QString& name : names)
            paths.append(Path(name));
        Select(List(), paths);
        // The wait allows up to 10 s for the thumbnails to finish.
        ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->ThumbnailsIdle(); }, 10000));
        for (const QString& name : names)
            SetOldTimes(File(name));
    }

    QStringList Backup(const QString& name) const
    {
        QStringList lines;
        QString reason;
        // The reason is dropped; an empty list stands for no backup.
        TDataHelper().LoadBackup(Path(name), lines, reason);
        return lines;
    }

    // Triggers action; once its dialog of class TForm shows, setup prepares it, OK is clicked and the
    // confirmation is answered with the button captioned by the text of answer.
    template <class TForm>
    void RunTool(QAction* action, const std::function<void(TForm&)>& setup, const char* answer = "cap_ok")
    {
        // seen and setup are captured by reference. This works because trigger() blocks in the
        // dialog's loop while the timer fires.
        bool seen = false;
        auto* poll = new QTimer(window_.get());
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto* form = qobject_cast<TForm*>(QApplication::activeModalWidget());
            if (!form)
                return;
            poll->stop();
            poll->deleteLater();
            seen = true;
            setup(*form);
            // Answer is set before OK because the question appears during the click, and TBoxes
            // reads Answer at that point.
            boxes_->Answer = LangObj->Translate(QString::fromLatin1(answer));
            form->gbtnOk->click();
        });
        poll->start(5);
        action->trigger();
        // seen stays false if the dialog never became the active modal window.
        EXPECT_TRUE(seen);
    }

    void Translate(const QStringList& names, const std::function<void(TfmKeyWordTrans&)>& setup = {})
    {
        SelectNames(names);
        // Indexes 0 and 2 send langpair en|de, as the first test checks. setup runs last, so a
        // case can override them, as index 5 does for ru.
        RunTool<TfmKeyWordTrans>(ActionOf(*window_, "ActKeywordTrans"), [&](TfmKeyWordTrans& form) {
            form.ServiceBase = server_.Base();
            form.cbTrFrom->setCurrentIndex(0);
            form.cbTrTo->setCurrentIndex(2);
            if (setup)
                setup(form);
        });
    }

    // The window the boxes belong to comes with OpenWindow.
    void OpenWindow(int rows)
    {
        TPhotoFolderTest::OpenWindow(rows);
        // A fresh TBoxes per window also resets Questions and Errors.
        boxes_ = std::make_unique<TBoxes>();
    }

    testsupport::TFakeTranslateServer server_;
    std::unique_ptr<TBoxes> boxes_;
};

TEST_F(KeywordToolsTest, TranslationWritesTwoSelectedPhotosAndBacksUpOnlyTheOneWithoutBackup)
{
    Open({"a.jpg", "b.jpg"});
    // The fake server maps each keyword to its translation.
    server_.TranslateWith({{"sunset", "Sonnenuntergang"}, {"beach", "Strand"}});
    // a.jpg was backed up before: its first backup must survive the translation.
    {
        QString reason;
        ASSERT_TRUE(
            TDataHelper().StoreBackup(Path("a.jpg"), {QStringLiteral("Keywords=first state")}, reason));
    }
    Translate({"a.jpg", "b.jpg"});

    EXPECT_TRUE(boxes_->Errors.isEmpty()) << boxes_->Errors.join('\n').toStdString();
    // One question covers both files.
    EXPECT_EQ(boxes_->Questions, 1);
    ASSERT_EQ(server_.Targets.size(), 2);
    // There is one request per file. The first carries both keywords as "sunset","beach", with
    // %22, %2C and %7C encoding the quotes, comma and pipe.
    EXPECT_TRUE(server_.Targets[0].endsWith("q=%22sunset%22%2C%22beach%22&langpair=en%7Cde"));
    for (const QString name : {"a.jpg", "b.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        ExpectOldTimes(File(name));
        EXPECT_EQ(ExiftoolIptc(File(name), "Keywords"), "Sonnenuntergang|Strand");
        EXPECT_EQ(Exiv2Iptc(File(name), "Iptc.Application2.Keywords"), "Sonnenuntergang\nStrand");
        // The object name is untouched; only the keywords change.
        EXPECT_EQ(ExiftoolIptc(File(name), "ObjectName"), "old " + name.toStdString());
    }
    EXPECT_EQ(Backup("a.jpg"), QStringList{QStringLiteral("Keywords=first state")});
    const QStringList b = Backup("b.jpg");
    // b.jpg had no backup, so the tool stored its values from before the translation: the keywords
    // joined by "; ", along with other fields such as Make.
    EXPECT_TRUE(b.contains(QStringLiteral("Keywords=sunset; beach")));
    EXPECT_TRUE(b.contains(QStringLiteral("Make=Canon")));
}

TEST_F(KeywordToolsTest, ATranslationTheEightBitCodePageLacksIsWrittenWhole)
{
    Open({"a.jpg"});
    // Only sunset gets a translation; beach stays as sent.
    server_.TranslateWith({{"sunset", QStringLiteral(u"закат")}});
    // Index 5 shows up as en|ru in the request.
    Translate({"a.jpg"}, [](TfmKeyWordTrans& form) { form.cbTrTo->setCurrentIndex(5); });
    EXPECT_TRUE(boxes_->Errors.isEmpty()) << boxes_->Errors.join('\n').toStdString();
    ASSERT_EQ(server_.Targets.size(), 1);
    EXPECT_TRUE(server_.Targets[0].endsWith("langpair=en%7Cru"));
    // Both readers must return the translation as UTF-8 text with no character lost.
    EXPECT_EQ(ExiftoolIptc(File("a.jpg"), "Keywords"), "закат|beach");
    EXPECT_EQ(Exiv2Iptc(File("a.jpg"), "Iptc.Application2.Keywords"), "закат\nbeach");
}

TEST_F(KeywordToolsTest, AnUnusableAnswerLeavesTheFileAsItWasAndIsTold)
{
    struct Case
    {
        const char* Name;
        int Status;
        QByteArray Body;
        const char* Why;
    };
    // A server error and a 200 reply without translatedText must each give one error box. Why is
    // the start of the reason shown after the file's path and a newline.
    const Case cases[] = {
        {"503", 503, "busy", "Failed : 503"},
        {"no translatedText", 200, R"({"responseData":null,"responseStatus":200})",
         "The translation service's answer holds no"},
    };
    Open({"a.jpg"});
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(File("a.jpg"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        boxes_->Errors.clear();
        server_.Status = c.Status;
        // The reason phrase matches the status.
        server_.Reason = c.Status == 503 ? "Service Unavailable" : "OK";
        server_.Body = c.Body;
        Translate({"a.jpg"});
        ASSERT_EQ(boxes_->Errors.size(), 1);
        const QString& error = boxes_->Errors[0];
        EXPECT_TRUE(error.startsWith(LangObj->Translate(QStringLiteral("mess_error"))))
            << error.toStdString();
        EXPECT_TRUE(error.contains(Path("a.jpg") + u'\n' + QString::fromLatin1(c.Why)))
            << error.toStdString();
        ExpectOldTimes(File("a.jpg"));
        // Comparing the bytes with the copy read after Open shows that nothing was written.
        EXPECT_EQ(testsupport::ReadFileBytes(File("a.jpg")), before);
        // Nothing was written, so nothing needed a backup.
        EXPECT_TRUE(Backup("a.jpg").isEmpty());
    }
}

// A single photo gets the wait form and its Cancel too: nothing else would end the wait early.
TEST_F(KeywordToolsTest, CancelOnTheWaitFormEndsATransferThatDrips)
{
    Open({"a.jpg", "b.jpg"});
    const std::vector<uint8_t> a = testsupport::ReadFileBytes(File("a.jpg"));
    const std::vector<uint8_t> b = testsupport::ReadFileBytes(File("b.jpg"));
    // The test runs once with one file and once with two, since a single photo also gets the wait
    // form.
    for (const QStringList& selection : {QStringList{"a.jpg"}, QStringList{"a.jpg", "b.jpg"}}) {
        SCOPED_TRACE(selection.size());
        // The server's counters and reply are reset, so each selection is measured on its own.
        server_.Targets.clear();
        server_.Dripped = 0;
        server_.Body = testsupport::TFakeTranslateServer::Reply(QStringLiteral("\"Strand\""));
        server_.DripMs = 400;
        // The first byte is in: Cancel is clicked on the wait form.
        bool clicked = false;
        // At the first dripped byte, Cancel is clicked on every visible wait form.
        server_.OnDrip = [&](int dripped) {
            if (dripped != 1)
                return;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<TfmGouge*>(widget); form && form->isVisible()) {
                    form->BtnCancel->click();
                    clicked = true;
                }
        };
        Translate(selection);
        // Ended on the click, not by the deadline; the next file is not asked for; a cancel is no
        // error.
        EXPECT_TRUE(clicked);
        // Only one byte went out, so the click ended the transfer. One target means the second
        // file was never requested.
        EXPECT_EQ(server_.Dripped, 1);
        EXPECT_EQ(server_.Targets.size(), 1);
        EXPECT_TRUE(boxes_->Errors.isEmpty()) << boxes_->Errors.join('\n').toStdString();
        // Both files keep their bytes.
        EXPECT_EQ(testsupport::ReadFileBytes(File("a.jpg")), a);
        EXPECT_EQ(testsupport::ReadFileBytes(File("b.jpg")), b);
    }
}

TEST_F(KeywordToolsTest, CancelInTheQuestionTouchesNothing)
{
    Open({"a.jpg"});
    const std::vector<uint8_t> before = testsupport::ReadFileBytes(File("a.jpg"));
    SelectNames({"a.jpg"});
    // cap_cancel makes TBoxes answer the question with Cancel.
    RunTool<TfmKeyWordTrans>(
        ActionOf(*window_, "ActKeywordTrans"),
        [&](TfmKeyWordTrans& form) { form.ServiceBase = server_.Base(); }, "cap_cancel");
    EXPECT_EQ(boxes_->Questions, 1);
    // No request is made at all, because the question comes before any translation.
    EXPECT_TRUE(server_.Targets.isEmpty());
    EXPECT_EQ(testsupport::ReadFileBytes(File("a.jpg")), before);
}

TEST_F(KeywordToolsTest, AutomaticKeywordsOverSeveralFiles)
{
    struct Case
    {
        const char* Name;
        const char* Field;
        bool Merge;
        QString Prefix;
        TAutoValue Source;
        int CodePage;
        const char* Tag;
        // Expected gets both the name and the path, so cases that read the file can compute their
        // value from it.
        std::string (*Expected)(const std::string& name, const fs::path& file);
    };
    const Case cases[] = {
        {"merged file name behind a prefix", "Keywords", true, QStringLiteral("photo-"), TAutoValue::FileName,
         0, "Keywords",
         [](const std::string& name, const fs::path&) { return "sunset|beach|photo-" + name; }},
        {"keywords replaced", "Keywords", false, QString(), TAutoValue::ExifModel, 0, "Keywords",
         [](const std::string&, const fs::path&) { return std::string("Canon EOS 40D"); }},
        {"another field is always replaced", "ObjectName", true, QStringLiteral("  "), TAutoValue::ExifMake,
         0, "ObjectName", [](const std::string&, const fs::path&) { return std::string("Canon"); }},
        {"Exif date as stored", "Keywords", false, QStringLiteral("on "), TAutoValue::ExifDate, 0, "Keywords",
         [](const std::string&, const fs::path& file) {
             std::string out;
             testsupport::RunProgram({"exiftool", "-s3", "-EXIF:ModifyDate", file.string()}, &out);
             // The date is expected exactly as exiftool prints EXIF:ModifyDate, behind the prefix.
             return "on " + Trimmed(out);
         }},
        {"UTF-8 with code page 1", "Keywords", true, QStringLiteral(u"Straße "), TAutoValue::FileName, 1,
         "Keywords", [](const std::string& name, const fs::path&) { return "sunset|beach|Straße " + name; }},
    };
    const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
    Open(names);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from the files as made.
        for (const QString& name : names) {
            // -IPTC:all= clears every dataset first, so each case starts from two keywords and
            // ObjectName "old", whatever the previous case wrote.
            ASSERT_EQ(testsupport::RunProgram({"exiftool", "-q", "-overwrite_original",
                                               "-IPTC:all=", "-IPTC:Keywords=sunset", "-IPTC:Keywords=beach",
                                               "-IPTC:ObjectName=old", File(name).string()}),
                      0);
        }
        // The code page goes into the settings before selecting and is set back to 0 after the
        // loop.
        TRegestrySettings().WriteIptcCodePage(uint8_t(c.CodePage));
        SelectNames(names);
        RunTool<TfmAutoKeywords>(ActionOf(*window_, "ActAutoKeywords"), [&](TfmAutoKeywords& form) {
            // The field is chosen by the combo's item data, its IPTC index, not by row.
            form.cbIptcTag->setCurrentIndex(
                form.cbIptcTag->findData(IptcFieldIndex(QString::fromLatin1(c.Field))));
            // Merging is offered only for Keywords; for ObjectName the value replaces the old one
            // even with Merge checked.
            EXPECT_EQ(form.cbMergeKeyowrds->isEnabled(),
                      QString::fromLatin1(c.Field) == QStringLiteral("Keywords"));
            form.cbMergeKeyowrds->setChecked(c.Merge);
            form.edPrefix->setText(c.Prefix);
            // The source combo's rows follow TAutoValue's order, so the enum value serves as the
            // row.
            form.cbValue->setCurrentIndex(int(c.Source));
        });
        EXPECT_TRUE(boxes_->Errors.isEmpty()) << boxes_->Errors.join('\n').toStdString();
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            ExpectOldTimes(File(name));
            // Merge appends prefix plus value after the existing keywords, so a.jpg gives
            // "sunset|beach|photo-a.jpg"; without merge only the new value remains.
            EXPECT_EQ(ExiftoolIptc(File(name), c.Tag), c.Expected(name.toStdString(), File(name)));
        }
    }
    // Reset so later tests read IPTC with the default code page.
    TRegestrySettings().WriteIptcCodePage(0);
}

TEST_F(KeywordToolsTest, AutomaticKeywordsKeepTheFirstBackupAndGiveAFileWithoutExifThePrefixAlone)
{
    Open({"a.jpg", "bare.jpg"});
    // bare.jpg loses all Exif, so the make has no value there.
    ASSERT_EQ(testsupport::RunProgram(
                  {"exiftool", "-q", "-overwrite_original", "-EXIF:all=", File("bare.jpg").string()}),
              0);
    // Both runs merge, ask for a backup and use the make as the value.
    const auto run = [&](const QString& prefix) {
        SelectNames({"a.jpg", "bare.jpg"});
        RunTool<TfmAutoKeywords>(ActionOf(*window_, "ActAutoKeywords"), [&](TfmAutoKeywords& form) {
            form.cbMergeKeyowrds->setChecked(true);
            form.cbBackUp->setChecked(true);
            form.edPrefix->setText(prefix);
            form.cbValue->setCurrentIndex(int(TAutoValue::ExifMake));
        });
        EXPECT_TRUE(boxes_->Errors.isEmpty()) << boxes_->Errors.join('\n').toStdString();
    };
    run(QStringLiteral("first-"));
    run(QStringLiteral("second-"));
    // Each run appends its prefix plus the make; bare.jpg gets each prefix alone.
    EXPECT_EQ(ExiftoolIptc(File("a.jpg"), "Keywords"), "sunset|beach|first-Canon|second-Canon");
    EXPECT_EQ(ExiftoolIptc(File("bare.jpg"), "Keywords"), "sunset|beach|first-|second-");
    // The backup holds the files' own values from before the first run.
    for (const QString name : {"a.jpg", "bare.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        const QStringList lines = Backup(name);
        // The second run found a backup and kept it: the lines hold the keywords from before the
        // first run, without first-.
        EXPECT_TRUE(lines.contains(QStringLiteral("Keywords=sunset; beach")));
        EXPECT_TRUE(lines.contains(QStringLiteral("ObjectName=old ") + name));
    }
}

} // namespace
