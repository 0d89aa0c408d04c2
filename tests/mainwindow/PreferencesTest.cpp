// The main window's Preferences action: the dialog opens over the window, and what it saves shows in
// the window at once.
#include "PhotoFolderFixture.h"
#include "core/qmExifFields.h"
#include "tools/qmPreferences.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrMain.h"
#include "widgets/HistogramBox.h"
#include "widgets/MetaGrid.h"
#include "widgets/MetaGridModel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>

using namespace mainform_test;

namespace {

class TPreferencesMain : public TfmMain
{
public:
    TPreferencesMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;
};

using PreferencesMainTest = TPhotoFolderTest<TPreferencesMain>;

} // namespace

TEST_F(PreferencesMainTest, SavedChangesShowInTheWindowAtOnce)
{
    OpenWindow(0);
    ASSERT_TRUE(ActionOf(*window_, "ActPreferences")->isEnabled());
    ASSERT_FALSE(InfoOf(*window_)->HistogramBox1->Lines());

    // Once open: the camera group unchecked and the histogram drawn as lines, then Save.
    bool opened = false;
    QTimer drive;
    QObject::connect(&drive, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TfmPreferences*>(QApplication::activeModalWidget());
        if (!dialog || opened)
            return;
        opened = true;
        EXPECT_EQ(dialog->parentWidget(), window_.get());
        QTreeWidgetItem* camera = dialog->VSTExifVis->topLevelItem(0)->child(1);
        // A group has no description of its own: its row does not show the bare lookup key.
        EXPECT_EQ(camera->text(0), LangText("cap_camera"));
        EXPECT_EQ(camera->text(1), QString());
        EXPECT_EQ(camera->child(0)->text(1), DicText("ExposureTime_DESC"));
        EXPECT_NE(camera->child(0)->text(1), "ExposureTime_DESC");
        camera->setCheckState(0, Qt::Unchecked);
        dialog->cbHistStyle->setCurrentIndex(1);
        dialog->gBtnSave->click();
    });
    drive.start(10);
    ActionOf(*window_, "ActPreferences")->trigger();
    drive.stop();
    ASSERT_TRUE(opened);

    QSet<QString> camera;
    for (const TTagStructG& field : ExifCameraFields)
        camera.insert(QString::fromLatin1(field.Name));
    ASSERT_EQ(camera.size(), 53);
    const TMetaGridModel& rows = *ExifOf(*window_)->StrGrid->Model();
    int hidden = 0;
    for (int row = 0; row < rows.Count(); ++row) {
        const TMetaGridRow& r = rows.Row(row);
        EXPECT_EQ(ExifOf(*window_)->StrGrid->isRowHidden(row), camera.contains(r.Name))
            << r.Name.toStdString();
        hidden += ExifOf(*window_)->StrGrid->isRowHidden(row);
    }
    EXPECT_EQ(hidden, 53);
    EXPECT_TRUE(InfoOf(*window_)->HistogramBox1->Lines());
    // The list outlives the window.
    EXPECT_TRUE(QFile::exists(TfmMain::HiddenFieldsFolder() + "/exif.rec"));
}
