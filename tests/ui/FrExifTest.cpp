// The Exif panel over a record: its rows, hidden rows, name and value lines, information-sheet rows
// and the clicks that mark rows.
#include "FakeMainWindow.h"
#include "PanelFixture.h"
#include "core/ParentFrame.h"
#include "core/ViewState.h"
#include "core/qmExifFields.h"
#include "imaging/ImageIO.h"
#include "metadata/IOParams.h"
#include "ui/qmFrExif.h"
#include "widgets/MetaGrid.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Fixture that fills the record with a few Exif values, builds the panel over image_, gives it the
// view state and C-locale formats, and shows it, so each test starts from the same visible panel.
class FrExifTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global window pointer is set before the panel is created, and TearDown clears it
        // only after the panel is destroyed, so the panel never exists without it.
        MainWindow = &main_;
        record_.FILENAME = u"/photos/harbour.jpg";
        record_.EXIF_HASEXIF = true;
        record_.EXIF_MAKE = "Canon";
        record_.EXIF_MODEL = "Canon EOS 40D";
        // Stored as a fraction of a second; the tests expect it back as "1/80" for the raw value
        // and "1/80 sec" for the shown one.
        record_.EXIF_EXPOSURETIME = 1.0 / 80;
        // Code 16 is shown as "Flash did not fire, compulsory flash mode" and is the eighth choice
        // (index 7) of the Flash editor.
        record_.EXIF_FLASH = 16;
        record_.EXIF_DATETIME = "2008:05:12 14:05:00";
        panel_.reset(TFrParent::Create<TfrExif>(nullptr, &image_));
        panel_->SetViewState(&view_);
        // The C locale fixes the date text, so "2008:05:12 14:05:00" gives "12 May 2008".
        panel_->SetFormats(LocaleFormats::Of(QLocale::c()));
        panel_->resize(560, 700);
        panel_->show();
    }

    void TearDown() override
    {
        panel_.reset();
        MainWindow = nullptr;
    }

    TMetaGridModel& Model() const { return *panel_->StrGrid->Model(); }
    // Model index of the row whose field name matches name.
    int Row(const char* name) const { return Model().FindRow(name); }

    FakeMainWindow main_;
    // The main window's display state as the panel sees it.
    TViewState view_;
    EnglishTexts texts_;
    TImageIO image_;
    // A reference into image_.Params, so every change to record_ is what the panel reads on its
    // next ShowCurrent. It must be declared after image_, because members are set up in
    // declaration order.
    TIOParamsVals& record_ = image_.Params;
    std::unique_ptr<TfrExif> panel_;
};

TEST_F(FrExifTest, RowsFollowTheFieldTablesUnderThreeHeadings)
{
    // There are 108 fields plus three heading rows. The image table fills rows 1–17, the camera
    // table rows 19–71 and the GPS table rows 73–110.
    ASSERT_EQ(Model().Count(), 111);
    EXPECT_EQ(Model().Row(0).Name, "cap_image");
    EXPECT_EQ(Model().Row(18).Name, "cap_camera");
    EXPECT_EQ(Model().Row(72).Name, "cap_gps");
    for (int row : {0, 18, 72})
        EXPECT_TRUE(Model().Row(row).Heading);
    EXPECT_EQ(Model().Row(1).Name, "Imagedescription");
    EXPECT_EQ(Model().Row(110).Name, "GPSDateStamp");
    // The selection starts on the first field row, not on the heading in row 0.
    EXPECT_EQ(panel_->StrGrid->currentIndex().row(), 1);
    EXPECT_FALSE(panel_->StrGrid->isVisible()); // until a file is shown
}

TEST_F(FrExifTest, ShowCurrentFillsTheCellsAndDrawsCaptions)
{
    panel_->ShowCurrent();
    EXPECT_TRUE(panel_->StrGrid->isVisible());
    // A file name ending in .jpg leaves the cells editable; the .png case below makes the model
    // read-only.
    EXPECT_FALSE(Model().ReadOnly());
    EXPECT_EQ(panel_->RowValue("Make"), "Canon");
    EXPECT_EQ(panel_->RowValue("ExposureTime"), "1/80");
    EXPECT_EQ(panel_->RowValue("Date"), "12 May 2008");
    EXPECT_EQ(Model().index(Row("ExposureTime"), 0).data().toString(), "Exposure time");
    EXPECT_EQ(Model().index(Row("ExposureTime"), 1).data().toString(), "1/80 sec");
    EXPECT_EQ(Model().index(Row("Flash"), 1).data().toString(), "Flash did not fire, compulsory flash mode");
    // A heading row's name cell shows the caption looked up from its key "cap_image", not the key
    // itself.
    EXPECT_EQ(Model().index(0, 0).data().toString(), "Image");

    const QString nameHint = Model().index(Row("ExposureTime"), 0).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(nameHint, "<b>Exposure time</b><br/>Tag : 829A. Exposure time in seconds");
    const QString emptyHint = Model().index(Row("Artist"), 1).data(Qt::ToolTipRole).toString();
    // A field with no value still gets a hint, and it ends with "(not assigned)".
    EXPECT_TRUE(emptyHint.endsWith("(not assigned)")) << emptyHint.toStdString();

    // A file type the program does not write: the values show, no editor opens.
    record_.FILENAME = u"/photos/scan.png";
    panel_->ShowCurrent();
    EXPECT_TRUE(Model().ReadOnly());
    panel_->StrGrid->OpenEditor(Row("Make"));
    EXPECT_FALSE(panel_->StrGrid->IsEditing());
}

TEST_F(FrExifTest, GetValuesGivesEveryFieldInTableOrder)
{
    // The lower-case "model" still hides the Model row. Hidden rows stay in the export, so the
    // count is still 108, which is 111 rows minus the three headings.
    view_.HiddenFields = {"model"};
    panel_->ApplyHiddenFields();
    QStringList raw;
    panel_->GetValues(raw, true);
    ASSERT_EQ(raw.size(), 108);
    QStringList expected;
    for (const auto& table :
         {std::span<const TTagStructG>(ExifImageFields), std::span<const TTagStructG>(ExifCameraFields),
          std::span<const TTagStructG>(ExifGpsFields)})
        for (const TTagStructG& field : table)
            expected.append(field.Name);
    // Only the text before '=' is compared, so this checks that the lines follow table order and
    // leaves out headings.
    for (int i = 0; i < raw.size(); ++i)
        EXPECT_EQ(raw[i].left(raw[i].indexOf('=')), expected[i]);
    EXPECT_TRUE(raw.contains("Model=Canon EOS 40D")); // hidden rows are still exported
    EXPECT_TRUE(raw.contains("ExposureTime=1/80"));
    EXPECT_TRUE(raw.contains("Date=12 May 2008"));
    EXPECT_TRUE(raw.contains("Artist="));

    QStringList display;
    // With false, each line uses the caption and the display text, for example "Exposure time=1/80
    // sec" instead of "ExposureTime=1/80".
    panel_->GetValues(display, false);
    ASSERT_EQ(display.size(), 108);
    EXPECT_TRUE(display.contains("Exposure time=1/80 sec"));
}

TEST_F(FrExifTest, HiddenFieldsLeaveTheGridAndComeBackInPlace)
{
    view_.HiddenFields = {"MODEL", "GPSDateStamp"};
    panel_->ApplyHiddenFields();
    panel_->ShowCurrent();
    EXPECT_TRUE(panel_->StrGrid->isRowHidden(Row("Model")));
    EXPECT_TRUE(panel_->StrGrid->isRowHidden(Row("GPSDateStamp")));
    // A hidden row gets no value from ShowCurrent, so its value stays empty.
    EXPECT_EQ(panel_->RowValue("Model"), "");

    Model().SetModified(Row("Model"), true);
    // A mark on a hidden row does not count as a modification.
    EXPECT_FALSE(panel_->HasModifiedRows());

    view_.HiddenFields.clear();
    panel_->ApplyHiddenFields();
    EXPECT_FALSE(panel_->StrGrid->isRowHidden(Row("Model")));
    // Showing the row again puts it back in its table place: heading 0, Imagedescription 1, Make
    // 2, Model 3. Its earlier mark then counts again.
    EXPECT_EQ(Model().FindRow("Model"), 3);
    EXPECT_TRUE(panel_->HasModifiedRows());
}

TEST_F(FrExifTest, ClickingANameTogglesItsMarkAndAValueCellOpensItsEditor)
{
    panel_->ShowCurrent();
    // Records every OnCellsChanged signal from here on, so the count shows which actions report a
    // change.
    QSignalSpy changed(panel_.get(), &TfrExif::OnCellsChanged);
    const QModelIndex make = Model().index(Row("Make"), 0);
    // A click on the name column toggles the row's mark without opening an editor. The second
    // click below removes the mark again.
    emit panel_->StrGrid->clicked(make);
    EXPECT_TRUE(Model().Row(Row("Make")).Modified);
    EXPECT_FALSE(panel_->StrGrid->IsEditing());
    emit panel_->StrGrid->clicked(make);
    EXPECT_FALSE(panel_->HasModifiedRows());

    emit panel_->StrGrid->clicked(Model().index(Row("Software"), 1));
    ASSERT_TRUE(panel_->StrGrid->IsEditing());
    // Committing an editor with its value unchanged leaves no mark and sends no signal.
    panel_->StrGrid->CommitOpenEditor();
    EXPECT_FALSE(panel_->HasModifiedRows());
    EXPECT_EQ(changed.count(), 0);

    // Setting a value through the model marks the row and emits OnCellsChanged once, with the grid
    // as its argument.
    ASSERT_TRUE(Model().setData(Model().index(Row("Artist"), 1), "Ann"));
    EXPECT_TRUE(panel_->HasModifiedRows());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QWidget*>(), panel_->StrGrid);

    panel_->ClearModified();
    EXPECT_FALSE(panel_->HasModifiedRows());
    // ClearModified only removes the marks; ClearValues is what empties the cells.
    panel_->ClearValues();
    EXPECT_EQ(panel_->RowValue("Make"), "");
}

TEST_F(FrExifTest, EditorsFollowTheFieldTables)
{
    panel_->ShowCurrent();
    struct Case
    {
        const char* Name;
        const char* WidgetClass;
    };
    // Each case opens the field's editor, checks its widget class and commits it unchanged. None
    // of them may leave a mark, which the check after the loop confirms.
    for (const Case& c :
         {Case{"Make", "QLineEdit"}, Case{"ExposureTime", "QComboBox"}, Case{"Orientation", "QComboBox"},
          Case{"UserComment", "QPlainTextEdit"}, Case{"Date", "QDateEdit"}, Case{"Time", "QTimeEdit"},
          Case{"SubsecTime", "QLineEdit"}, Case{"GPSDateStamp", "QDateEdit"}}) {
        SCOPED_TRACE(c.Name);
        panel_->StrGrid->OpenEditor(Row(c.Name));
        QWidget* editor = panel_->StrGrid->Delegate()->OpenEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_STREQ(editor->metaObject()->className(), c.WidgetClass);
        panel_->StrGrid->CommitOpenEditor();
    }
    EXPECT_FALSE(panel_->HasModifiedRows());

    TGridEditor flash;
    // FillEditLink and FillComboItems are static, so the choice lists are checked without going
    // through the grid.
    TfrExif::FillEditLink("Flash", flash);
    ASSERT_EQ(flash.Choices.size(), 22u);
    EXPECT_EQ(flash.Choices[7].Code, "16");
    EXPECT_EQ(flash.CodeWidth, 30);
    TGridEditor program;
    TfrExif::FillEditLink("ExposureProgram", program);
    ASSERT_EQ(program.Choices.size(), 9u);
    EXPECT_EQ(program.Choices[3].Caption, "Aperture priority");
    TGridEditor time;
    TfrExif::FillComboItems("ExposureTime", time);
    EXPECT_EQ(time.Items.size(), 24);
}

TEST_F(FrExifTest, PrintGridBlockHoldsHeadingsAndFieldsWithValues)
{
    // The hidden Model row is left out of the sheet. The title takes cell (0,0) and the merged
    // block, the Image heading is row 2, and the first field with a value (Make) is row 3, because
    // the empty Imagedescription is skipped.
    view_.HiddenFields = {"Model"};
    FakePrintGrid grid;
    panel_->AppendToPrintGrid(grid, "Exif of harbour.jpg");
    EXPECT_EQ(grid.Cell(0, 0), "Exif of harbour.jpg");
    EXPECT_EQ(grid.Merges.front(), (std::array<int, 4>{0, 0, 2, 2}));
    EXPECT_EQ(grid.Cell(0, 2), "Image");
    EXPECT_EQ(grid.Cell(0, 3), "Make");
    EXPECT_EQ(grid.Cell(1, 3), "Canon");
    QStringList names;
    for (int row = 0; row < grid.RowCount(); ++row)
        names.append(grid.Cell(0, row));
    EXPECT_FALSE(names.contains("Model"));
    // Headings are written even when no field below them has a value, as with GPS here.
    EXPECT_TRUE(names.contains("GPS"));
    EXPECT_TRUE(names.contains("Exposure time"));

    // Without Exif the panel appends no rows at all, not even the title.
    record_.EXIF_HASEXIF = false;
    FakePrintGrid none;
    panel_->AppendToPrintGrid(none, "title");
    EXPECT_EQ(none.RowCount(), 0);
}

TEST_F(FrExifTest, PrintGridColumnsShareTheCaptionRows)
{
    FakePrintGrid grid;
    grid.cols_ = 3;
    // Column mode writes into existing rows. Starting from one row, it adds a title row plus the
    // 108 fields with no headings, giving 1 + 109 rows.
    grid.SetRowCount(1);
    panel_->AppendToPrintGridColumn(grid, "Exif", 0);
    EXPECT_EQ(grid.RowCount(), 1 + 109);
    EXPECT_EQ(grid.Cell(0, 1), "Exif");
    EXPECT_EQ(grid.Cell(0, 2), "Image description");
    // Row 1 is the title, the 17 image fields fill rows 2–18, and ExposureTime is the first camera
    // field, so it lands in row 19.
    const int exposure = 2 + 17;
    EXPECT_EQ(grid.Cell(0, exposure), "Exposure time");
    EXPECT_EQ(grid.Cell(1, exposure), "1/80 sec");

    record_.EXIF_EXPOSURETIME = 1.0 / 125;
    // A second file at index 1 writes into column 2 of the same rows. The row count stays at 110,
    // so files share the caption rows.
    panel_->AppendToPrintGridColumn(grid, "Exif", 1);
    EXPECT_EQ(grid.RowCount(), 110);
    EXPECT_EQ(grid.Cell(2, exposure), "1/125 sec");
}

} // namespace
