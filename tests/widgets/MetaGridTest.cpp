// The metadata grid: its model under Qt's model checker, and every editor kind closing without a
// change leaving the cell and its mark alone.
#include "widgets/MetaGrid.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QDateEdit>
#include <QHash>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

// Declared at global scope beside QString, so googletest finds it by argument-dependent lookup and
// prints QString values quoted in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Field information with easily recognised texts: column 0 shows the upper-cased name, column 1
// the value in brackets, and editors are looked up by row name.
class FakeFields : public TGridFieldInfo
{
public:
    QString DisplayText(const QString& name, const QString& value, int column) const override
    {
        // For example, the row "text" with value "Canon <EOS> & co" shows "TEXT" and "[Canon <EOS>
        // & co]".
        return column == 0 ? name.toUpper() : QStringLiteral("[") + value + u']';
    }
    QString HintText(const QString& name, const QString& value, int column) const override
    {
        (void)name;
        // The column 1 hint is the raw value, so the tooltip test sees exactly how the grid
        // escapes it.
        return column == 1 ? value : QStringLiteral("about the field");
    }
    // QHash::value returns a default TGridEditor for a name that has no entry, such as "heading".
    TGridEditor Editor(const QString& name) const override { return Editors.value(name); }
    const LocaleFormats& Formats() const override { return LocaleFormatsUs; }

    QHash<QString, TGridEditor> Editors;
    // US formats read "5/12/2008" month first, as 12 May 2008, and write 2 January 2009 as
    // "1/2/2009".
    LocaleFormats LocaleFormatsUs = LocaleFormats::Of(QLocale(QLocale::English, QLocale::UnitedStates));
};

TGridEditor Kind(TEditorKind kind)
{
    TGridEditor editor;
    editor.Kind = kind;
    return editor;
}

TGridEditor Combo(TEditorKind kind, QStringList items)
{
    TGridEditor editor = Kind(kind);
    editor.Items = std::move(items);
    return editor;
}

// The codes "00" and "03" carry leading zeros; with asNumber the stored "3" matches "03", while
// "12" matches no code.
TGridEditor Choices(bool asNumber)
{
    TGridEditor editor = Kind(TEditorKind::edCustom);
    editor.Choices = {{"00", "other"}, {"03", "DSC"}, {"6", "right side top"}};
    editor.MatchCodeAsNumber = asNumber;
    return editor;
}

TGridEditor Memo()
{
    TGridEditor editor = Kind(TEditorKind::edCustom);
    editor.Memo = true;
    return editor;
}

// Name is both the row's name in the grid and its key in FakeFields::Editors.
struct EditorCase
{
    const char* Name;
    TGridEditor Editor;
    const char* Value;
};

// One row per editor kind, with values each editor shows as they are and values it cannot show.
std::vector<EditorCase> EditorCases()
{
    // Digits and spaces with at most one comma part, so "3127,3290" fits the pattern.
    TGridEditor pattern = Kind(TEditorKind::edNormal);
    pattern.Pattern = "[0-9 ]*(,[0-9 ]*)?";
    return {
        {"text", Kind(TEditorKind::edNormal), "Canon <EOS> & co"},
        {"array", pattern, "3127,3290"},
        {"spin", Kind(TEditorKind::edSpinEdit), "045"},
        {"comboedit", Combo(TEditorKind::edComboEdit, {"2.8", "4.0"}), "2.8"},
        {"comboeditfree", Combo(TEditorKind::edComboEdit, {"2.8", "4.0"}), "3.3"},
        {"combolist", Combo(TEditorKind::edComboList, {"1/60", "1/125"}), "1/125"},
        {"combolistunmatched", Combo(TEditorKind::edComboList, {"1/60", "1/125"}), "1/80"},
        {"date", Kind(TEditorKind::edDateEdit), "5/12/2008"},
        {"datezero", Kind(TEditorKind::edDateEdit), "0000:00:00"},
        {"dateempty", Kind(TEditorKind::edDateEdit), ""},
        {"time", Kind(TEditorKind::edTimeEdit), "2:05:00 PM"},
        {"timeunreadable", Kind(TEditorKind::edTimeEdit), "25:61"},
        {"timespin", Kind(TEditorKind::edTimeSpinEdit), ""},
        {"numeric", Kind(TEditorKind::edNumeric), "640"},
        {"float", Kind(TEditorKind::edFloat), "2.5"},
        {"choice", Choices(false), "6"},
        {"choiceunmatched", Choices(false), "12"},
        {"choicenumber", Choices(true), "3"},
        {"memo", Memo(), "first line\nsecond line"},
    };
}

class MetaGridTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Row 0 is the heading row that the read-only test opens; the editor cases follow in
        // EditorCases order.
        std::vector<TMetaGridRow> rows{{"heading", {}, true}};
        for (const EditorCase& c : EditorCases()) {
            fields_.Editors.insert(c.Name, c.Editor);
            rows.push_back({c.Name, QString::fromUtf8(c.Value)});
        }
        grid_.Model()->SetRows(std::move(rows));
        grid_.resize(500, 600);
        grid_.show();
    }

    int Row(const char* name) const { return grid_.Model()->FindRow(name); }
    QString Value(const char* name) const { return grid_.Model()->Row(Row(name)).Value; }
    bool Modified(const char* name) const { return grid_.Model()->Row(Row(name)).Modified; }
    // Null when no editor is open or the open editor is of another type.
    template <class T> T* Editor() const { return qobject_cast<T*>(grid_.Delegate()->OpenEditor()); }

    FakeFields fields_;
    // Declared after fields_ because the grid is built with a reference to it.
    TMetaGrid grid_{fields_};
};

QStringList CollectedWarnings;

// Keeps every message other than debug and info, so warnings from the model checker fail the test.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        CollectedWarnings.append(text);
}

TEST_F(MetaGridTest, ModelPassesTheModelChecker)
{
    CollectedWarnings.clear();
    // The handler is installed before the tester is built, so messages from the checks at
    // construction and from every step below are collected; the old handler is restored before the
    // result is checked.
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    QAbstractItemModelTester tester(grid_.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    TMetaGridModel& model = *grid_.Model();
    // Each call below changes the model while the tester watches: a value, an edit through
    // setData, marks, hiding, read-only and a full reset of the rows.
    model.SetValue(Row("text"), "other");
    ASSERT_TRUE(model.setData(model.index(Row("spin"), 1), "12"));
    model.SetModified(Row("date"), true);
    model.SetHidden(Row("memo"), true);
    model.ClearModified();
    model.SetReadOnly(true);
    model.SetRows({{"only", "value"}});
    EXPECT_EQ(model.rowCount(), 1);
    qInstallMessageHandler(previous);
    EXPECT_EQ(CollectedWarnings, QStringList());
}

TEST_F(MetaGridTest, ClosingAnEditorWithoutAChangeKeepsValueAndMark)
{
    QSignalSpy changed(grid_.Model(), &TMetaGridModel::CellsChanged);
    // This covers values an editor cannot show, such as "1/80", "25:61" or "0000:00:00";
    // committing unchanged must not rewrite them, mark the row or emit CellsChanged.
    for (const EditorCase& c : EditorCases()) {
        SCOPED_TRACE(c.Name);
        grid_.OpenEditor(Row(c.Name));
        ASSERT_TRUE(grid_.IsEditing());
        ASSERT_NE(grid_.Delegate()->OpenEditor(), nullptr);
        grid_.CommitOpenEditor();
        EXPECT_FALSE(grid_.IsEditing());
        EXPECT_EQ(Value(c.Name), QString::fromUtf8(c.Value));
        EXPECT_FALSE(Modified(c.Name));
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(MetaGridTest, EditorsOpenOnTheStoredValue)
{
    grid_.OpenEditor(Row("combolistunmatched"));
    auto* list = Editor<QComboBox>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), "1/80");
    // The list has two items, so a count of 3 means the unmatched stored value was added to it.
    EXPECT_EQ(list->count(), 3);
    grid_.CommitOpenEditor();

    grid_.OpenEditor(Row("choicenumber"));
    auto* choice = Editor<QComboBox>();
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->currentText(), "03");
    // Two columns, one for each part of a choice; the shown text is the code "03" that the numeric
    // match found.
    EXPECT_EQ(choice->model()->columnCount(), 2);
    grid_.CommitOpenEditor();

    grid_.OpenEditor(Row("date"));
    auto* date = Editor<QDateEdit>();
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->date(), QDate(2008, 5, 12));
    grid_.CommitOpenEditor();

    grid_.OpenEditor(Row("memo"));
    auto* memo = Editor<QPlainTextEdit>();
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->toPlainText(), "first line\nsecond line");
    grid_.CommitOpenEditor();
}

TEST_F(MetaGridTest, AChangedEditorMarksItsRowAndReportsIt)
{
    QSignalSpy changed(grid_.Model(), &TMetaGridModel::CellsChanged);

    grid_.OpenEditor(Row("spin"));
    auto* digits = Editor<QLineEdit>();
    ASSERT_NE(digits, nullptr);
    digits->selectAll();
    // The spin editor drops non-digits, so "0a7x5" becomes "075", and the leading zero survives
    // the commit.
    QTest::keyClicks(digits, "0a7x5");
    EXPECT_EQ(digits->text(), "075"); // digits only, the leading zero kept
    grid_.CommitOpenEditor();
    EXPECT_EQ(Value("spin"), "075");
    EXPECT_TRUE(Modified("spin"));

    grid_.OpenEditor(Row("combolistunmatched"));
    Editor<QComboBox>()->setCurrentIndex(Editor<QComboBox>()->findText("1/60"));
    grid_.CommitOpenEditor();
    EXPECT_EQ(Value("combolistunmatched"), "1/60");

    grid_.OpenEditor(Row("choiceunmatched"));
    // Index 1 is the choice ("03", "DSC"); the stored value is the code, not the label.
    Editor<QComboBox>()->setCurrentIndex(1);
    grid_.CommitOpenEditor();
    EXPECT_EQ(Value("choiceunmatched"), "03");

    grid_.OpenEditor(Row("memo"));
    auto* memo = Editor<QPlainTextEdit>();
    ASSERT_NE(memo, nullptr);
    memo->moveCursor(QTextCursor::End);
    QTest::keyClick(memo, Qt::Key_Tab);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "third");
    // A memo keeps Tab and Return as text, which gives "second line\t" followed by a new line.
    ASSERT_TRUE(grid_.IsEditing()); // Tab and Return are text in a memo
    grid_.CommitOpenEditor();
    EXPECT_EQ(Value("memo"), "first line\nsecond line\t\nthird");

    grid_.OpenEditor(Row("datezero"));
    Editor<QDateEdit>()->setDate(QDate(2009, 1, 2));
    grid_.CommitOpenEditor();
    EXPECT_EQ(Value("datezero"), "1/2/2009");

    // Five edits give five CellsChanged emissions, and the first carries the spin row's index as
    // its first argument.
    ASSERT_EQ(changed.count(), 5);
    EXPECT_EQ(changed.at(0).at(0).toInt(), Row("spin"));
    EXPECT_FALSE(Modified("text"));
}

TEST_F(MetaGridTest, ReadOnlyGridsAndHeadingsOpenNoEditor)
{
    // The heading row opens no editor and spans both columns.
    grid_.OpenEditor(0);
    EXPECT_FALSE(grid_.IsEditing());
    EXPECT_EQ(grid_.columnSpan(0, 0), 2);

    // A read-only model refuses both the editor and a direct setData, and leaves the value as it
    // was.
    grid_.Model()->SetReadOnly(true);
    grid_.OpenEditor(Row("text"));
    EXPECT_FALSE(grid_.IsEditing());
    EXPECT_FALSE(grid_.Model()->setData(grid_.Model()->index(Row("text"), 1), "x"));
    EXPECT_EQ(Value("text"), "Canon <EOS> & co");
}

TEST_F(MetaGridTest, HiddenRowsLeaveTheViewAndTheModifiedTest)
{
    TMetaGridModel& model = *grid_.Model();
    // A hidden row keeps its mark but is left out of HasModifiedRows, and the mark counts again
    // once the row is shown.
    model.SetModified(Row("memo"), true);
    EXPECT_TRUE(model.HasModifiedRows());
    model.SetHidden(Row("memo"), true);
    EXPECT_TRUE(grid_.isRowHidden(Row("memo")));
    EXPECT_FALSE(model.HasModifiedRows());
    model.SetHidden(Row("memo"), false);
    EXPECT_FALSE(grid_.isRowHidden(Row("memo")));
    EXPECT_TRUE(model.HasModifiedRows());
}

TEST_F(MetaGridTest, HintsEscapeTextsFromFiles)
{
    // The tooltip puts the bold display name before the value with its HTML characters escaped,
    // and memo newlines become line breaks; the display text itself stays unescaped.
    const QString hint = grid_.Model()->index(Row("text"), 1).data(Qt::ToolTipRole).toString();
    EXPECT_EQ(hint, "<b>TEXT</b><br/>Canon &lt;EOS&gt; &amp; co");
    const QString memo = grid_.Model()->index(Row("memo"), 1).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(memo.endsWith("first line<br/>second line"));
    EXPECT_EQ(grid_.Model()->index(Row("text"), 1).data(Qt::DisplayRole).toString(), "[Canon <EOS> & co]");
}

} // namespace
