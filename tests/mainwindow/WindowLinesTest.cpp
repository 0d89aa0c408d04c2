// The window's own lines after the actions that change what the current file holds, or which file
// is current: the headline sums up the current file as it is now, or nothing when no file is read,
// and the title stays the program's.
#include "BoxAnswer.h"
#include "PhotoFolderFixture.h"
#include "widgets/ToolBarPager.h"

#include <QAction>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

// The template dialog answers with a path set by the test.
class TLinesMain : public TfmMain
{
public:
    TLinesMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
    QString Chosen;

protected:
    QString ChooseTemplateFile(bool, const QString&) override { return Chosen; }
};

class WindowLinesTest : public TPhotoFolderTest<TLinesMain>
{
protected:
    void Show(const char* name)
    {
        const QString path = Q(photos_ / name);
        Select(List(), {path});
        ASSERT_TRUE(QTest::qWaitFor([&] { return BrowserOf(*window_)->FirstSelectedPath() == path; }, 5000));
    }
};

} // namespace

TEST_F(WindowLinesTest, HeadlineSumsUpTheCurrentFileAsItIsNow)
{
    if (!CopyCorpus({"Canon_40D.jpg", "Nikon_COOLPIX_P1.jpg", "Pentax_K10D.jpg"}, photos_))
        GTEST_SKIP() << "corpus not available";
    // A JPEG that cannot be read: its name promises a photograph, its bytes are none.
    testsupport::WriteFileBytes(photos_ / "broken.jpg", {0xFF, 0xD8, 0x00, 0x01, 0x02});
    OpenWindow(4);
    const QString templatePath = Q(dir_ / "nikon.info");
    const struct
    {
        const char* Name;
        std::function<void()> Act;
        const char* Current; // the file summed up; none: the headline says it cannot be read
    } rows[] = {
        {"a template applied and saved",
         [&] {
             Show("Nikon_COOLPIX_P1.jpg");
             window_->Chosen = templatePath;
             ActionOf(*window_, "ActExport")->trigger();
             Show("Canon_40D.jpg");
             ActionOf(*window_, "ActImport")->trigger();
             ActionOf(*window_, "ActSave")->trigger();
         },
         "Canon_40D.jpg"},
        {"all metadata deleted",
         [&] {
             Show("Pentax_K10D.jpg");
             TSeenBox seen;
             AnswerNextBox(window_.get(), LangObj->Translate(QStringLiteral("cap_ok")), seen);
             ActionOf(*window_, "ActDelete")->trigger();
             EXPECT_EQ(seen.Count, 1);
         },
         "Pentax_K10D.jpg"},
        {"a file that cannot be read clicked",
         [&] {
             Show("Nikon_COOLPIX_P1.jpg");
             Show("broken.jpg");
         },
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        row.Act();
        const QString headline = Part<TAdvToolBarPager>(*window_, "tbPager")->Caption();
        if (row.Current) {
            ASSERT_EQ(QString::fromStdU16String(DM->ImageMain.Params.FILENAME), Q(photos_ / row.Current));
            EXPECT_EQ(headline, DM->GetStatusText());
        } else {
            EXPECT_EQ(headline, LangObj->Translate(QStringLiteral("mess_file_unreadable")));
        }
        EXPECT_EQ(window_->windowTitle(), DM->GetTitle());
    }
}
