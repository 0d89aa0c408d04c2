// The condition rows of the search dialog: which editors a field shows, and the conditions the
// rows give.
#include "tools/qmFmSearch.h"
#include "tools/qmSearchPanel.h"
#include "widgets/GlowButton.h"

#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QLineEdit>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Absolute indexes in the field tree: a heading, then its fields.
constexpr int Filename = 1;
constexpr int WriteTime = 3;
constexpr int Filetype = 5;
constexpr int Width = 8;
// A heading row, not a field: selecting it leaves the previously chosen field in place, as
// EditorsFollowTheField checks.
constexpr int ExifHeading = 9;
constexpr int FNumber = 13;
constexpr int Flash = 15;
constexpr int Model = 19;
constexpr int Keywords = 24;

// One bit per editor widget, each a distinct power of two, so Shown can pack the visible set into
// one value; for example Filename's TextOps | Edit is 9.
constexpr unsigned TextOps = 1;
constexpr unsigned OrderOps = 2;
constexpr unsigned Values = 4;
constexpr unsigned Edit = 8;
constexpr unsigned Date = 16;

// Uses isHidden rather than isVisible because these panels are mostly never put on screen, where
// isVisible would report every editor as not visible.
unsigned Shown(const TSearchItem& row)
{
    return (row.TextOperators->isHidden() ? 0 : TextOps) | (row.OrderOperators->isHidden() ? 0 : OrderOps) |
           (row.ValueList->isHidden() ? 0 : Values) | (row.ValueEdit->isHidden() ? 0 : Edit) |
           (row.DatePicker->isHidden() ? 0 : Date);
}

// A fresh dialog has one Filename row with the text operator box on its first entry, an empty
// edit, the first coincidence choice and a fixed default size.
TEST(SearchDialog, StartsWithOneFilenameRow)
{
    // unique_ptr takes the dialog from TfmParent::Create so it is deleted when the test ends.
    std::unique_ptr<TfmSearch> dialog(TfmParent::Create<TfmSearch>());
    ASSERT_EQ(dialog->SearchPanel->Count(), 1);
    const TSearchItem& row = *dialog->SearchPanel->Items[0];
    EXPECT_EQ(row.FieldName(), "Filename");
    EXPECT_EQ(Shown(row), TextOps | Edit);
    EXPECT_EQ(row.TextOperators->currentText(), "cap_contains");
    EXPECT_TRUE(row.ValueEdit->text().isEmpty());
    EXPECT_EQ(dialog->cbCoincidence->currentIndex(), 0);
    EXPECT_EQ(dialog->size(), QSize(706, 527));
}

// Closing the dialog hides the field boxes with it; that is no choice of a field and keeps the values.
TEST(SearchDialog, ClosingKeepsTheRowsValues)
{
    std::unique_ptr<TfmSearch> dialog(TfmParent::Create<TfmSearch>());
    TSearchItem& row = *dialog->SearchPanel->Items[0];
    row.SelectField(Model);
    // The dialog is shown first so that Start really hides a visible window, which is the close
    // being checked.
    dialog->show();
    row.ValueEdit->setText(QStringLiteral("canon"));
    dialog->gbtnStart->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    // The conditions are read after the dialog has hidden, so the row must still hold Model and
    // its text.
    const TSearchCondition condition = dialog->GetConditions().at(0);
    EXPECT_EQ(condition.FieldName, "Model");
    EXPECT_EQ(condition.Text, "canon");
}

TEST(SearchPanel, EditorsFollowTheField)
{
    struct TFieldRow
    {
        int Index;
        const char* Name;
        unsigned Editors;
        int Entries; // of the value list; -1 when it is not shown
    };
    const std::vector<TFieldRow> rows{
        {Filename, "Filename", TextOps | Edit, -1},
        {WriteTime, "WriteTime", OrderOps | Date, -1},
        {Width, "Width", OrderOps | Edit, -1},
        {FNumber, "FNumber", OrderOps | Edit, -1},
        {Flash, "Flash", Values, 22},
        {Filetype, "Filetype", Values, 21},
        {Model, "Model", TextOps | Edit, -1},
        {Keywords, "Keywords", TextOps | Edit, -1},
    };
    // A single row is reused for every field, so each SelectField must fully replace the editors
    // left by the previous field.
    TSearchPanel panel;
    TSearchItem& row = *panel.AddItem();
    for (const TFieldRow& field : rows) {
        row.SelectField(field.Index);
        EXPECT_EQ(row.FieldName(), field.Name);
        EXPECT_EQ(Shown(row), field.Editors) << field.Name;
        // The value list resets to its first entry on every field change, not only on the first.
        if (field.Entries >= 0) {
            EXPECT_EQ(row.ValueList->count(), field.Entries) << field.Name;
            EXPECT_EQ(row.ValueList->currentIndex(), 0) << field.Name;
        }
    }
    // A float box takes two decimals.
    row.SelectField(FNumber);
    // qobject_cast gives null when there is no validator or it has another type, so ASSERT stops
    // before the dereference.
    const auto* validator = qobject_cast<const QDoubleValidator*>(row.ValueEdit->validator());
    ASSERT_NE(validator, nullptr);
    EXPECT_EQ(validator->decimals(), 2);
    // A heading is no field: the field chosen before stays.
    row.SelectField(ExifHeading);
    EXPECT_EQ(row.FieldName(), "FNumber");
    row.SelectField(Filetype);
    EXPECT_EQ(row.ValueList->itemText(0), "Jpeg(.jpg, .jp2, .j2k)");
}

TEST(SearchPanel, RowsAddRemoveAndOrderTheirConditions)
{
    TSearchPanel panel;
    TSearchItem* a = panel.AddItem();
    a->SelectField(Keywords);
    a->ValueEdit->setText(QStringLiteral("A"));
    // The add button's row starts with the field chosen last.
    a->AddClick();
    ASSERT_EQ(panel.Count(), 2);
    // The new row lands at index 0, ahead of a, because a was the last row.
    TSearchItem* b = panel.Items[0];
    EXPECT_EQ(b->FieldName(), "Keywords");
    b->ValueEdit->setText(QStringLiteral("B"));
    for (TSearchItem* row : panel.Items)
        EXPECT_TRUE(row->RemoveButton->isEnabled());
    // The panel grows 51 pixels per row: two rows give 102, and one row gives 51 again.
    EXPECT_EQ(panel.height(), 2 * 51);
    // With rows [b, a] the new row goes before a, giving [b, c, a].
    TSearchItem* c = panel.AddItem();
    c->ValueEdit->setText(QStringLiteral("C"));
    // Each new row goes before the last one: added A, B, C read B, C, A.
    QStringList texts;
    for (const TSearchCondition& condition : panel.GetConditions())
        texts.append(condition.Text);
    EXPECT_EQ(texts, (QStringList{"B", "C", "A"}));

    c->RemoveClick();
    b->RemoveClick();
    ASSERT_EQ(panel.Count(), 1);
    EXPECT_FALSE(panel.Items[0]->RemoveButton->isEnabled());
    EXPECT_EQ(panel.height(), 51);
}

TEST(SearchPanel, ConditionsCarryTheRowsValues)
{
    struct TValueRow
    {
        int Field;
        QString Text;
        int Choice; // the operator or value entry chosen
        int64_t Int;
        double Float;
    };
    // Width's "1200" fills both IntValue and FloatValue; an empty text leaves both at 0.
    const std::vector<TValueRow> rows{
        {Filename, "", 0, 0, 0}, {Width, "1200", 1, 1200, 1200}, {FNumber, "", 2, 0, 0},
        {Filetype, "", 0, 0, 0}, {Flash, "", 7, 0, 0},           {Model, "EOS", 1, 0, 0},
    };
    TSearchPanel panel;
    TSearchItem& row = *panel.AddItem();
    for (const TValueRow& value : rows) {
        row.SelectField(value.Field);
        row.ValueEdit->setText(value.Text);
        // The three boxes are cast to QComboBox so they fit one initializer list; only the visible
        // box takes the index, so Choice comes from whichever box the field shows.
        for (QComboBox* box :
             {static_cast<QComboBox*>(row.TextOperators), static_cast<QComboBox*>(row.OrderOperators),
              static_cast<QComboBox*>(row.ValueList)})
            if (!box->isHidden())
                box->setCurrentIndex(value.Choice);
        // Conditions are read after each field change, so the Model row checks that a text
        // operator index of 1 travels with the text "EOS" while both numbers stay 0.
        const TSearchCondition condition = panel.GetConditions().at(0);
        EXPECT_EQ(condition.Choice, value.Choice) << row.FieldName().toStdString();
        EXPECT_EQ(condition.Text, value.Text);
        EXPECT_EQ(condition.IntValue, value.Int);
        EXPECT_EQ(condition.FloatValue, value.Float);
    }
}

} // namespace
