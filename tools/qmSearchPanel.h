// The conditions of the metadata search: the table of searchable fields, the condition record the
// search evaluates, and the panel of condition rows the search dialog shows (one row per condition:
// a field tree, an operator, a value editor and the add and remove buttons).
#pragma once

#include <QComboBox>
#include <QDateTime>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QDateTimeEdit;
class QLineEdit;
class QStandardItemModel;
class QTreeView;
class TAdvGlowButton;

enum class TSearchKind : uint8_t
{
    Text = 1,
    Integer = 2,
    Float = 3,
    Date = 4,
    ValueList = 5,
};

enum class TSearchGroup : uint8_t
{
    Main = 1,
    Exif = 2,
    Iptc = 3,
};

struct TSearchStruct
{
    const char* Name; // key of the display name in DicObj, and what the evaluation tests
    TSearchKind Kind;
    TSearchGroup Group;
};

// In the order of the field tree. The IPTC names are those of the IPTC field table.
inline constexpr std::array<TSearchStruct, 27> SearchFields{{
    {"Filename", TSearchKind::Text, TSearchGroup::Main},
    {"CreateTime", TSearchKind::Date, TSearchGroup::Main},
    {"WriteTime", TSearchKind::Date, TSearchGroup::Main},
    {"FileSize", TSearchKind::Integer, TSearchGroup::Main},
    {"Filetype", TSearchKind::ValueList, TSearchGroup::Main},
    {"Bitspersample", TSearchKind::Integer, TSearchGroup::Main},
    {"Height", TSearchKind::Integer, TSearchGroup::Main},
    {"Width", TSearchKind::Integer, TSearchGroup::Main},
    {"ColorSpace", TSearchKind::ValueList, TSearchGroup::Exif},
    {"ExposureTime", TSearchKind::ValueList, TSearchGroup::Exif},
    {"ExposureBiasValue", TSearchKind::ValueList, TSearchGroup::Exif},
    {"FNumber", TSearchKind::Float, TSearchGroup::Exif},
    {"ExposureProgram", TSearchKind::ValueList, TSearchGroup::Exif},
    {"Flash", TSearchKind::ValueList, TSearchGroup::Exif},
    {"FocalLength", TSearchKind::Float, TSearchGroup::Exif},
    {"FocalLengthIn35mmFilm", TSearchKind::Float, TSearchGroup::Exif},
    {"ISOSpeedRatings", TSearchKind::Integer, TSearchGroup::Exif},
    {"Model", TSearchKind::Text, TSearchGroup::Exif},
    {"WhiteBalance", TSearchKind::Integer, TSearchGroup::Exif},
    {"Imagedescription", TSearchKind::Text, TSearchGroup::Exif},
    {"Caption/Abstract", TSearchKind::Text, TSearchGroup::Iptc},
    {"Keywords", TSearchKind::Text, TSearchGroup::Iptc},
    {"CopyrightNotice", TSearchKind::Text, TSearchGroup::Iptc},
    {"By-line", TSearchKind::Text, TSearchGroup::Iptc},
    {"By-lineTitle", TSearchKind::Text, TSearchGroup::Iptc},
    {"Urgency", TSearchKind::Text, TSearchGroup::Iptc},
    {"Sub-location", TSearchKind::Text, TSearchGroup::Iptc},
}};

// One condition as the search evaluates it. Every field is filled for every row; the evaluation
// reads those the field's kind needs.
struct TSearchCondition
{
    QString FieldName;
    QString Text;
    int64_t IntValue = 0;
    double FloatValue = 0; // 0 when the box is empty or holds no number
    QDateTime DateValue;
    // Text fields: 0 contains, 1 does not contain. Integer, float and date fields: 0 less than,
    // 1 greater than, 2 equal, 3 not equal. Value lists: the index of the chosen entry.
    int32_t Choice = 0;
};
using TSearchConditions = std::vector<TSearchCondition>;

// The text of each entry of a field's value list, in list order; empty for a field without one.
// The entry index is what a condition's Choice carries.
struct TValueListEntry
{
    QString Code;
    QString Caption; // empty for one-column lists
};
std::vector<TValueListEntry> SearchValueList(const QString& fieldName);

// A combo box whose drop-down is a tree (group headings with their fields). Nodes are addressed by
// their absolute index: a heading, then its fields, then the next heading.
class TSearchFieldTree : public QComboBox
{
    Q_OBJECT

public:
    explicit TSearchFieldTree(QWidget* owner = nullptr);

    QStandardItemModel* Model() const { return model_; }
    QTreeView* Tree() const { return tree_; }
    void SelectAbsolute(int index);
    int SelectedAbsolute() const { return selected_; }
    int AbsoluteOf(const QModelIndex& node) const;
    // The field row of the selected node; null for a heading.
    const TSearchStruct* SelectedField() const;

    void showPopup() override;
    void hidePopup() override;

signals:
    void Closed();

private:
    QStandardItemModel* model_;
    QTreeView* tree_;
    int selected_ = -1;
    bool popupShown_ = false;
};

// A drop-down list whose entries show one or two columns; the second in blue italics.
class TColumnComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TColumnComboBox(QWidget* owner = nullptr);
    void ClearColumns();
    void SetColumnWidths(const QList<int>& widths) { widths_ = widths; }
    const QList<int>& ColumnWidths() const { return widths_; }
    void AddEntry(const QString& first, const QString& second = {});

private:
    class TDelegate;
    QList<int> widths_;
};

class TSearchPanel;

// One condition row.
class TSearchItem : public QWidget
{
    Q_OBJECT

public:
    explicit TSearchItem(TSearchPanel* panel);

    TSearchFieldTree* FieldTree;
    TColumnComboBox* TextOperators;
    TColumnComboBox* OrderOperators;
    TColumnComboBox* ValueList;
    QLineEdit* ValueEdit;
    QDateTimeEdit* DatePicker;
    TAdvGlowButton* AddButton;
    TAdvGlowButton* RemoveButton;
    int RowHeight = 24;
    TSearchPanel* Panel() const { return panel_; }

    void SelectField(int index);
    // The field tree's drop-down closed: the editors follow the chosen field.
    void FieldChanged();
    TSearchKind FieldKind() const;
    QString FieldName() const;
    int IndexInPanel() const;
    TSearchCondition GetCondition() const;
    void AddClick();
    void RemoveClick();
    QString Translate(const QString& text, bool isCaption) const;
    void SetRowHeight(int h);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutControls();
    void FillFieldTree();
    void HideEditors();
    void ShowEditorsForKind();
    void FillOperators();
    void FillValueList(const QString& name);
    void PlaceButtons();

    TSearchPanel* panel_;
    const TSearchStruct* field_ = nullptr;
};

// The stack of condition rows. A new row goes into the list just before its last row, and the
// conditions, row indexes and removal follow the list's order; the rows are shown in that order.
class TSearchPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TSearchPanel(QWidget* owner = nullptr);

    QList<TSearchItem*> Items;
    int LastField = 1;
    // Image 0 goes on every row's add button, image 1 on its remove button.
    QList<QIcon> Images;
    // Translates captions (isCaption) and field names; texts stay as they are without it.
    std::function<QString(const QString& text, bool isCaption)> OnTranslate;

    TSearchItem* AddItem();
    void DeleteItem(int index);
    int Count() const { return int(Items.size()); }
    void UpdateHeight();
    void UpdateRemoveButtons();
    TSearchConditions GetConditions() const;
    static int MinWidth() { return 648; }

private:
    void Restack();
};
