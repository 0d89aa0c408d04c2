// Values and captions as the main window shows them to a user: the Exif panel's exposure time and the
// fields a file does not have, the search's location box and the viewer's slide-show hint.
#include "../core/LocaleScope.h"
#include "PhotoFolderFixture.h"
#include "core/NvShellCombo.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "ui/qmFrExif.h"

#include <QSlider>
#include <functional>

using namespace mainform_test;
namespace fs = std::filesystem;

namespace {

class TDisplayMain : public TfmMain
{
public:
    TDisplayMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

class DisplayValuesTest : public TPhotoFolderTest<TDisplayMain>
{
protected:
    // Makes path the current image and waits until the panels show it.
    void Show(const QString& path)
    {
        Select(List(), {path});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QString::fromStdU16String(DM->ImageMain.Params.FILENAME) == path; }, 5000));
    }

    QString ExifShown(const QString& name) const
    {
        return ExifOf(*window_)->DisplayText(name, ExifOf(*window_)->RowValue(name), 1);
    }
};

} // namespace

TEST_F(DisplayValuesTest, ValuesAndCaptionsReadAsAUserExpects)
{
    // The panels take the number formats of the locale when the window is made.
    const LocaleScope locale(QLocale::c());
    if (!CopyCorpus({"Arbitro.tiff", "Canon_40D.jpg"}, photos_))
        GTEST_SKIP() << "corpus not available";
    const QString tiff = Q(photos_ / "Arbitro.tiff");
    const QString jpeg = Q(photos_ / "Canon_40D.jpg");
    // An exposure time that is no 1/n.
    if (testsupport::RunProgram(
            {"exiftool", "-q", "-overwrite_original", "-ExposureTime=0.0123456", jpeg.toStdString()}) != 0)
        GTEST_SKIP() << "exiftool not available";
    OpenWindow(2);
    window_->CreateViewer();
    auto* location = window_->findChild<TNvShellComboBox*>(QStringLiteral("LocationBox"));
    ASSERT_NE(location, nullptr);
    if (!location->GetActive())
        location->SetActive(true);
    auto* slider = window_->findChild<QSlider*>(QStringLiteral("trackSlide"));
    ASSERT_NE(slider, nullptr);

    const struct
    {
        const char* what;
        QString shows; // the file made current first, none for the window's own texts
        std::function<QString()> shown;
        QString expected;
    } rows[] = {
        {"exposure time of no 1/n: four significant digits", jpeg, [&] { return ExifShown("ExposureTime"); },
         "0.01235 sec"},
        // A TIFF without Exif has neither field.
        {"file source the file lacks", tiff, [&] { return ExifShown("FileSource"); }, ""},
        {"scene type the file lacks", tiff, [&] { return ExifShown("SceneType"); }, ""},
        {"altitude reference the file lacks", tiff, [&] { return ExifShown("GPSAltitudeRef"); }, ""},
        {"location box's browse entry",
         {},
         [&] { return location->itemText(location->count() - 1); },
         LangText("cap_browse")},
        {"slide-show delay hint",
         {},
         [&] { return slider->toolTip(); },
         "Slide show delay, sec: " + QString::number(slider->value())},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (!row.shows.isEmpty())
            Show(row.shows);
        EXPECT_EQ(row.shown(), row.expected);
    }
    EXPECT_EQ(LangText("cap_browse"), "Browse...") << "the English text the entry is shown with";
}
