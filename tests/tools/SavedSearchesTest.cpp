// Saved result lists: the file form, names that stay inside the search folder, and the frame's
// save, view, remove and rename.
#include "tools/SavedSearches.h"

#include "TestSupport.h"
#include "core/ParentFrame.h"
#include "tools/qmFrSearch.h"
#include "ui/qmFrBrowser.h"
#include "widgets/GlowButton.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <gtest/gtest.h>
#include <memory>

namespace fs = std::filesystem;

namespace {

// Turns a filesystem path into a QString through its narrow string.
QString Text(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Each int is cut to its low byte, so a table can mix values such as 0xFF with character literals.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int v : values)
        bytes.push_back(uint8_t(v));
    return bytes;
}

// Saving "list" writes list.srch. It starts with the UTF-16 little-endian mark FF FE, stores each
// character as two bytes with the low byte first, and ends every line, the last one included, with
// CR LF. For example, é (U+00E9) becomes E9 00.
TEST(SearchListFile, IsUtf16WithMarkAndCrLf)
{
    testsupport::TempDir dir;
    QString error;
    ASSERT_TRUE(SaveSearchList(Text(dir.path()), QStringLiteral("list"),
                               {QStringLiteral("/p/a.jpg"), QStringLiteral("/p/\u00e9.jpg")}, error))
        << error.toStdString();
    const std::vector<uint8_t> expected =
        Bytes({0xFF, 0xFE, '/', 0, 'p', 0, '/',  0, 'a', 0, '.', 0, 'j', 0, 'p', 0, 'g',  0, '\r', 0, '\n', 0,
               '/',  0,    'p', 0, '/', 0, 0xE9, 0, '.', 0, 'j', 0, 'p', 0, 'g', 0, '\r', 0, '\n', 0});
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "list.srch"), expected);
}

TEST(SearchListFile, ReadsEveryByteOrderMark)
{
    testsupport::TempDir dir;
    const QStringList paths{QStringLiteral("/p/a.jpg"), QStringLiteral("/p/\u00e9.jpg")};
    // The same text in each encoding, with CR LF after every line, the last one included.
    const QString text = paths.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    struct TMarkRow
    {
        const char* Name;
        QByteArray Bytes;
    };
    QByteArray le("\xFF\xFE", 2);
    QByteArray be("\xFE\xFF", 2);
    // Each UTF-16 unit is written low byte first for little-endian and high byte first for
    // big-endian, after the matching mark.
    for (QChar c : text) {
        le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    const std::vector<TMarkRow> rows{
        {"utf16le", le},
        {"utf16be", be},
        {"utf8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
    };
    for (const TMarkRow& row : rows) {
        QFile file(Text(dir / (std::string(row.Name) + ".srch")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(row.Bytes);
        file.close();
        QStringList read;
        QString reason;
        // The list is loaded by its name without the .srch extension, and every encoding must give
        // the same two paths.
        ASSERT_TRUE(LoadSearchList(Text(dir.path()), QString::fromLatin1(row.Name), read, reason))
            << row.Name;
        EXPECT_EQ(read, paths) << row.Name;
    }
}

TEST(SearchListNames, StayInsideTheSearchFolder)
{
    struct TDateRow
    {
        QString Date;
        QString Name;
    };
    const std::vector<TDateRow> dates{
        {"12/14/26", "12-14-26"},
        {"14.12.2026", "14.12.2026"},
        {"2026\\12\\14", "2026-12-14"},
        {"../..//x", "-.--x"},
    };
    // Separators in a date become '-', as "12/14/26" gives "12-14-26", while dots stay. Whatever
    // the date, the name NewSearchName makes from it must pass IsSafeListName.
    for (const TDateRow& row : dates) {
        EXPECT_EQ(DateToListName(row.Date), row.Name);
        EXPECT_TRUE(IsSafeListName(NewSearchName(row.Date, {}))) << row.Date.toStdString();
    }
    // Rejected: the empty name, "..", any name holding a slash or backslash, one holding "..", and
    // a name starting with a dot.
    for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral("a/b"),
                               QStringLiteral("..\\x"), QStringLiteral("x/../y"), QStringLiteral(".hidden")})
        EXPECT_FALSE(IsSafeListName(bad)) << bad.toStdString();
    // The lowest free number is used. With #1 and #3 taken, #2 is next.
    EXPECT_EQ(NewSearchName(QStringLiteral("d"), {QStringLiteral("d__#1"), QStringLiteral("d__#3")}),
              "d__#2");
}

TEST(SearchListNames, RenameRefusesTakenAndEscapingNames)
{
    testsupport::TempDir dir;
    const QString folder = Text(dir.path());
    QString error;
    for (const char* name : {"one", "two"})
        ASSERT_TRUE(SaveSearchList(folder, QString::fromLatin1(name), {QStringLiteral("/x.jpg")}, error));
    struct TRenameRow
    {
        QString To;
        bool Done;
    };
    // The rows run in order from the same name "one", so only the last, "three", renames. Each
    // earlier rename is refused because the name is taken, holds a path, or is "..".
    const std::vector<TRenameRow> rows{
        {"two", false}, {"../one", false}, {"sub/one", false}, {"..", false}, {"three", true},
    };
    for (const TRenameRow& row : rows)
        EXPECT_EQ(RenameSearchList(folder, QStringLiteral("one"), row.To), row.Done) << row.To.toStdString();
    // The names come back sorted, with "one" gone and nothing written next to the temporary
    // folder.
    EXPECT_EQ(ListSavedSearches(folder), (QStringList{"three", "two"}));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "one.srch"));
}

// A search frame whose result list is a browser and whose search folder lies inside a temporary
// directory. Errors are collected instead of shown. Two four-byte files serve as results.
class SearchFrameLists : public ::testing::Test
{
protected:
    void SetUp() override
    {
        browser_.reset(TFrParent::Create<TFrBrowser>());
        frame_.reset(TFrParent::Create<TFrSearch>());
        frame_->ResultList = browser_.get();
        frame_->SearchFolder = Text(dir_ / "Search");
        QDir().mkpath(frame_->SearchFolder);
        frame_->ReportError = [this](const QString& text) { errors_.append(text); };
        for (const char* name : {"a.jpg", "b.jpg"}) {
            testsupport::WriteFileBytes(dir_ / name, {0xFF, 0xD8, 0xFF, 0xD9});
            files_.append(Text(dir_ / name));
        }
    }

    // The texts of the saved-list items, top to bottom.
    QStringList Captions() const
    {
        QStringList captions;
        for (int i = 0; i < frame_->lvSearchResults->count(); ++i)
            captions.append(frame_->lvSearchResults->item(i)->text());
        return captions;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<TFrBrowser> browser_;
    std::unique_ptr<TFrSearch> frame_;
    QStringList files_;
    QStringList errors_;
};

TEST_F(SearchFrameLists, SaveThenViewGivesTheSameFiles)
{
    // Both saves happen on the same date, so the names differ only in the number after "__#".
    frame_->Activate();
    browser_->SetResultFiles({files_[0]});
    frame_->gbtnSaveSearchClick();
    browser_->SetResultFiles(files_);
    frame_->gbtnSaveSearchClick();
    const QStringList captions = Captions();
    ASSERT_EQ(captions.size(), 2);
    EXPECT_TRUE(captions[0].endsWith("__#1"));
    EXPECT_TRUE(captions[1].endsWith("__#2"));
    // A list of one file is one line.
    QStringList lines;
    QString reason;
    ASSERT_TRUE(LoadSearchList(frame_->SearchFolder, captions[0], lines, reason)) << reason.toStdString();
    EXPECT_EQ(lines, QStringList{files_[0]});

    browser_->SetResultFiles({});
    frame_->lvSearchResults->setCurrentRow(0);
    // Showing a saved list puts its files into the browser and greys out Save, since these results
    // are already saved.
    frame_->gbtnShowResultsClick();
    EXPECT_EQ(browser_->ResultFiles(), QStringList{files_[0]});
    EXPECT_FALSE(frame_->gbtnSaveSearch->isEnabled());

    // A file gone since is passed over silently.
    QFile::remove(files_[0]);
    frame_->lvSearchResults->setCurrentRow(1);
    frame_->gbtnShowResultsClick();
    EXPECT_EQ(browser_->ResultFiles(), QStringList{files_[1]});
    EXPECT_TRUE(errors_.isEmpty());
}

// Hits of a long search that went before it ended, a photo and a folder, are dropped at its end.
TEST_F(SearchFrameLists, HitsGoneBeforeTheSearchEndedAreDropped)
{
    const QString album = Text(dir_ / "album");
    ASSERT_TRUE(QDir().mkpath(album));
    // Results arrive during the search. At its end, every hit no longer on disk, photo or folder
    // alike, is dropped, and saving becomes possible.
    emit frame_->Run().Progress({files_[0], album, files_[1]});
    ASSERT_EQ(browser_->ResultFiles(), (QStringList{files_[0], album, files_[1]}));
    ASSERT_TRUE(QFile::remove(files_[0]));
    ASSERT_TRUE(QDir(album).removeRecursively());
    emit frame_->Run().Ended({});
    EXPECT_EQ(browser_->ResultFiles(), QStringList{files_[1]});
    EXPECT_TRUE(frame_->gbtnSaveSearch->isEnabled());
}

TEST_F(SearchFrameLists, ListAppearsOnlyOnceItsFileIsWritten)
{
    frame_->Activate();
    browser_->SetResultFiles(files_);
    // A folder in the place of the file makes the write fail.
    const QString name = NewSearchName(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), {});
    QDir().mkpath(frame_->SearchFolder + u'/' + name + QStringLiteral(".srch"));
    frame_->gbtnSaveSearchClick();
    EXPECT_TRUE(Captions().isEmpty());
    // A failed write reports one error and adds no item.
    EXPECT_EQ(errors_.size(), 1);
    // An empty result list writes nothing and adds nothing.
    browser_->SetResultFiles({});
    frame_->gbtnSaveSearchClick();
    EXPECT_TRUE(Captions().isEmpty());
}

TEST_F(SearchFrameLists, ListedRemovedAndRenamed)
{
    QString error;
    for (const char* name : {"alpha", "beta", "gamma"})
        ASSERT_TRUE(SaveSearchList(frame_->SearchFolder, QString::fromLatin1(name), files_, error));
    frame_->Activate();
    // A second Activate must not list the saved files again.
    frame_->Activate(); // listed once
    ASSERT_EQ(Captions(), (QStringList{"alpha", "beta", "gamma"}));

    // Renaming to another list's name is refused and keeps the caption.
    frame_->lvSearchResults->item(0)->setText(QStringLiteral("beta"));
    EXPECT_EQ(Captions(), (QStringList{"alpha", "beta", "gamma"}));
    frame_->lvSearchResults->item(0)->setText(QStringLiteral("../alpha"));
    EXPECT_EQ(Captions()[0], "alpha");
    frame_->lvSearchResults->item(0)->setText(QStringLiteral("first"));
    EXPECT_TRUE(QFile::exists(frame_->SearchFolder + QStringLiteral("/first.srch")));

    // Removing the middle list selects the one after it.
    frame_->lvSearchResults->setCurrentRow(1);
    frame_->gbtnRemoveClick();
    EXPECT_EQ(Captions(), (QStringList{"first", "gamma"}));
    EXPECT_EQ(frame_->lvSearchResults->currentItem()->text(), "gamma");
    EXPECT_FALSE(QFile::exists(frame_->SearchFolder + QStringLiteral("/beta.srch")));
    // The last one selects the one before it.
    frame_->gbtnRemoveClick();
    EXPECT_EQ(Captions(), QStringList{"first"});
    EXPECT_EQ(frame_->lvSearchResults->currentItem()->text(), "first");
}

} // namespace
