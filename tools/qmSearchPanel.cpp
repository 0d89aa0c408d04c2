/*
 * Builds the search panel's condition rows. TSearchPanel keeps its rows in Items, stacked in a
 * vertical layout. Each TSearchItem pairs a TSearchFieldTree, a combo box listing the search
 * fields under three headings, with editors chosen by the field's kind: text operators with a text
 * box, order operators with a number box or date picker, or a value list. TColumnComboBox draws
 * two-column entries through its delegate, and SearchValueList supplies the fixed value lists. The
 * panel's LastField carries the field last chosen to each new row, and GetConditions reads one
 * TSearchCondition per row.
 */
#include "tools/qmSearchPanel.h"

#include "core/Design.h"
#include "core/qmConst.h"
#include "core/qmExifValueLists.h"
#include "widgets/GlowButton.h"

#include <QDateTimeEdit>
#include <QDoubleValidator>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Layout in pixels. Editors sit ControlTop below a row's top. RowPitch is a row's fixed 50-pixel
// height plus the layout spacing of 1.
constexpr int ControlTop = 8;
constexpr int EditorWidth = 200;
constexpr int FieldTreeLeft = 4;
constexpr int FieldTreeWidth = 150;
constexpr int ButtonSize = 24;
constexpr int RowPitch = 51;
constexpr int FieldRole = Qt::UserRole + 1; // index into SearchFields, on field nodes only
// Holds the caption drawn in an entry's second column; entries without it paint as plain items.
constexpr int SecondColumnRole = Qt::UserRole + 2;

// Operator language keys. The chosen index is stored as the condition's Choice, so reordering them
// changes what stored choices mean.
constexpr std::array<const char*, 2> TextOperatorKeys{"cap_contains", "cap_not_contain"};
constexpr std::array<const char*, 4> OrderOperatorKeys{"cap_less_than", "cap_more_than", "cap_equals",
                                                       "cap_not_equal"};

// Turns code/caption pairs into two-column entries.
template <size_t N> std::vector<TValueListEntry> PairEntries(const std::array<TCodeCaption, N>& pairs)
{
    std::vector<TValueListEntry> entries;
    for (const TCodeCaption& pair : pairs)
        entries.push_back({QString::fromLatin1(pair.Code), QString::fromLatin1(pair.Caption)});
    return entries;
}

// One-column entries: the text is the code and the caption stays empty, which FillValueList reads
// as a single column.
template <size_t N> std::vector<TValueListEntry> TextEntries(const std::array<const char*, N>& texts)
{
    std::vector<TValueListEntry> entries;
    for (const char* text : texts)
        entries.push_back({QString::fromLatin1(text), {}});
    return entries;
}

} // namespace

// Gives lists for six named fields only; any other name gives an empty list. File kinds show as
// their name followed by their extensions in brackets, in one column.
std::vector<TValueListEntry> SearchValueList(const QString& fieldName)
{
    if (fieldName == u"Filetype") {
        std::vector<TValueListEntry> entries;
        for (const TExtStruct& kind : FileKinds)
            entries.push_back({QString::fromLatin1(kind.Name) + u'(' +
                                   StripExtDescriptions(QString::fromLatin1(kind.Extensions)) + u')',
                               {}});
        return entries;
    }
    if (fieldName == u"ColorSpace")
        return PairEntries(ColorSpaceList);
    if (fieldName == u"ExposureTime")
        return TextEntries(ExposureTimeValues);
    if (fieldName == u"ExposureProgram") {
        std::vector<TValueListEntry> entries;
        // The codes are the array indices, so the first name is coded 0 and the next 1.
        for (size_t i = 0; i < ExposureProgramNames.size(); ++i)
            entries.push_back({QString::number(i), QString::fromLatin1(ExposureProgramNames[i])});
        return entries;
    }
    if (fieldName == u"Flash")
        return PairEntries(FlashList);
    if (fieldName == u"ExposureBiasValue")
        return TextEntries(ExposureBiasValues);
    return {};
}

// --- TSearchFieldTree --------------------------------------------------------------------------------

TSearchFieldTree::TSearchFieldTree(QWidget* owner) : QComboBox(owner)
{
    // A tree view replaces the combo box's list so the fields show under expandable headings.
    // setMaxVisibleItems gets 300 / 18, which is 16 rows.
    model_ = new QStandardItemModel(this);
    tree_ = new QTreeView(this);
    tree_->header()->hide();
    tree_->setRootIsDecorated(true);
    tree_->setItemsExpandable(true);
    setModel(model_);
    setView(tree_);
    setEditable(false);
    setMaxVisibleItems(300 / 18);
    tree_->setMinimumWidth(220);
}

// Numbers nodes in display order with every group expanded: a heading, then its children, then the
// next heading. Example: groups of 3 and 5 fields give the first heading 0, its children 1 to 3,
// the second heading 4 and its children 5 to 9. Returns -1 for a node found under no heading.
int TSearchFieldTree::AbsoluteOf(const QModelIndex& node) const
{
    int absolute = 0;
    for (int g = 0; g < model_->rowCount(); ++g) {
        const QModelIndex heading = model_->index(g, 0);
        if (heading == node)
            return absolute;
        if (node.parent() == heading)
            return absolute + 1 + node.row();
        absolute += 1 + model_->rowCount(heading);
    }
    return -1;
}

// The inverse of AbsoluteOf. A heading's number, or a number past the last field, selects nothing
// and leaves selected_ unchanged. A combo box can only select a row of its root, so the root is
// briefly set to the heading. The blocker keeps these steps from emitting change signals.
void TSearchFieldTree::SelectAbsolute(int index)
{
    int absolute = 0;
    for (int g = 0; g < model_->rowCount(); ++g) {
        const QModelIndex heading = model_->index(g, 0);
        const int children = model_->rowCount(heading);
        if (index == absolute)
            return; // a heading carries no field
        if (index <= absolute + children) {
            const int row = index - absolute - 1;
            const QSignalBlocker blocker(this);
            setRootModelIndex(heading);
            setCurrentIndex(row);
            setRootModelIndex(QModelIndex());
            tree_->setCurrentIndex(model_->index(row, 0, heading));
            selected_ = index;
            return;
        }
        absolute += 1 + children;
    }
}

// Null while no field node is current, such as when a heading is current, since headings carry no
// FieldRole.
const TSearchStruct* TSearchFieldTree::SelectedField() const
{
    const QModelIndex current = tree_->currentIndex();
    const QVariant row = current.data(FieldRole);
    if (!current.isValid() || !row.isValid())
        return nullptr;
    return &SearchFields[size_t(row.toInt())];
}

// Expands every group before showing, so the numbering of AbsoluteOf matches what the user sees.
// It also marks the popup as open for hidePopup.
void TSearchFieldTree::showPopup()
{
    tree_->expandAll();
    popupShown_ = true;
    QComboBox::showPopup();
}

void TSearchFieldTree::hidePopup()
{
    QComboBox::hidePopup();
    // Qt also calls this when the box is hidden with its window; only a drop-down that was open
    // closes, else the row would lose its value whenever the dialog closes.
    if (!std::exchange(popupShown_, false))
        return;
    // A heading is no field: the field chosen before stays.
    const QModelIndex current = tree_->currentIndex();
    // A field node gives its own number; a heading falls back to selected_.
    SelectAbsolute(current.parent().isValid() ? AbsoluteOf(current) : selected_);
    // Emitted on every real close, also when the field is unchanged.
    emit Closed();
}

// --- TColumnComboBox ---------------------------------------------------------------------------------

class TColumnComboBox::TDelegate : public QStyledItemDelegate
{
public:
    // Keeps the box so the column widths are read at paint time.
    explicit TDelegate(TColumnComboBox* box) : QStyledItemDelegate(box), box_(box) {}

    // Entries without a second caption paint as usual. Otherwise the first column is clipped to
    // the first width (40 when none is set), and the caption is drawn after it in italic Tahoma.
    // It is blue, or the highlighted text colour when selected.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString second = index.data(SecondColumnRole).toString();
        if (second.isEmpty()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // The highlight runs under both columns.
        if (selected)
            painter->fillRect(option.rect, option.palette.highlight());
        QStyleOptionViewItem first = option;
        initStyleOption(&first, index);
        const int firstWidth = box_->ColumnWidths().value(0, 40);
        first.rect.setWidth(firstWidth);
        QStyledItemDelegate::paint(painter, first, index);
        painter->save();
        QFont font(QStringLiteral("Tahoma"), option.font.pointSize());
        font.setItalic(true);
        painter->setFont(font);
        painter->setPen(selected ? option.palette.highlightedText().color() : QColor(Qt::blue));
        const QRect rect = option.rect.adjusted(firstWidth, 0, 0, 0);
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, second);
        painter->restore();
    }

    // At least as wide as all the column widths together; widths 40 and 150 give 190.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        int width = 0;
        for (int w : box_->ColumnWidths())
            width += w;
        size.setWidth(std::max(size.width(), width));
        return size;
    }

private:
    TColumnComboBox* box_;
};

TColumnComboBox::TColumnComboBox(QWidget* owner) : QComboBox(owner)
{
    setItemDelegate(new TDelegate(this));
}

// Also resets the drop-down's minimum width, which AddEntry only ever raises.
void TColumnComboBox::ClearColumns()
{
    clear();
    widths_.clear();
    view()->setMinimumWidth(0);
}

// A non-empty caption is stored with a " - " prefix under SecondColumnRole, and the entry gets a
// Tahoma font.
void TColumnComboBox::AddEntry(const QString& first, const QString& second)
{
    addItem(first);
    if (!second.isEmpty()) {
        setItemData(count() - 1, QStringLiteral(" - ") + second, SecondColumnRole);
        setItemData(count() - 1, QFont(QStringLiteral("Tahoma")), Qt::FontRole);
    }
    // The drop-down is wide enough for the longest caption, also beyond its column's width.
    int width = widths_.value(0, 0) + 24;
    if (!second.isEmpty()) {
        QFont font(QStringLiteral("Tahoma"), this->font().pointSize());
        font.setItalic(true);
        width += std::max(widths_.value(1, 150),
                          QFontMetrics(font).horizontalAdvance(QStringLiteral(" - ") + second));
    }
    view()->setMinimumWidth(std::max({width, view()->minimumWidth(), EditorWidth}));
}

// --- TSearchItem -------------------------------------------------------------------------------------

TSearchItem::TSearchItem(TSearchPanel* panel) : QWidget(panel), panel_(panel)
{
    // Only the field box's close drives the editors: a field picked in the drop-down takes effect
    // when the popup closes. LayoutControls hides every editor, and the first SelectField shows
    // those of the field.
    FieldTree = new TSearchFieldTree(this);
    FieldTree->setObjectName(QStringLiteral("FieldTree"));
    TextOperators = new TColumnComboBox(this);
    TextOperators->setObjectName(QStringLiteral("TextOperators"));
    OrderOperators = new TColumnComboBox(this);
    OrderOperators->setObjectName(QStringLiteral("OrderOperators"));
    ValueList = new TColumnComboBox(this);
    ValueList->setObjectName(QStringLiteral("ValueList"));
    ValueEdit = new QLineEdit(this);
    ValueEdit->setObjectName(QStringLiteral("ValueEdit"));
    DatePicker = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    DatePicker->setObjectName(QStringLiteral("DatePicker"));
    DatePicker->setCalendarPopup(true);
    AddButton = new TAdvGlowButton(this);
    AddButton->setObjectName(QStringLiteral("AddButton"));
    RemoveButton = new TAdvGlowButton(this);
    RemoveButton->setObjectName(QStringLiteral("RemoveButton"));
    connect(FieldTree, &TSearchFieldTree::Closed, this, &TSearchItem::FieldChanged);
    connect(AddButton, &QToolButton::clicked, this, &TSearchItem::AddClick);
    connect(RemoveButton, &QToolButton::clicked, this, &TSearchItem::RemoveClick);
    LayoutControls();
    FillFieldTree();
}

// Places the field box, sizes each editor to EditorWidth and then hides them all.
// ShowEditorsForKind moves the needed ones into place.
void TSearchItem::LayoutControls()
{
    FieldTree->setGeometry(FieldTreeLeft, ControlTop, FieldTreeWidth, RowHeight);
    for (TAdvGlowButton* button : {AddButton, RemoveButton}) {
        button->setFixedSize(ButtonSize, ButtonSize);
        button->SetFlat(false);
    }
    PlaceButtons();
    QPalette white = ValueEdit->palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Text, Qt::black);
    ValueEdit->setPalette(white);
    ValueEdit->setFont(FieldTree->font());
    ValueEdit->resize(EditorWidth, 24);
    for (TColumnComboBox* box : {TextOperators, OrderOperators, ValueList}) {
        box->setFont(FieldTree->font());
        box->resize(EditorWidth, box->height());
    }
    DatePicker->setFont(FieldTree->font());
    DatePicker->resize(EditorWidth, 24);
    HideEditors();
}

// The buttons sit at the row's right edge, Add outermost and Remove to its left. resizeEvent calls
// this again whenever the row's width changes.
void TSearchItem::PlaceButtons()
{
    AddButton->move(width() - 28, ControlTop);
    RemoveButton->move(width() - 56, ControlTop);
}

void TSearchItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceButtons();
}

// The three headings are enabled but not selectable, so the tree cannot pick one. Each field goes
// under the heading its Group names, counting from 1. Field i stores i under FieldRole, which
// SelectedField uses to find its entry.
void TSearchItem::FillFieldTree()
{
    QStandardItemModel* model = FieldTree->Model();
    const std::array<const char*, 3> headings{"cap_main_info", "cap_exif_info", "cap_iptc_info"};
    std::array<QStandardItem*, 3> groups{};
    for (size_t g = 0; g < headings.size(); ++g) {
        groups[g] = new QStandardItem(Translate(QString::fromLatin1(headings[g]), true));
        groups[g]->setFlags(Qt::ItemIsEnabled);
        model->appendRow(groups[g]);
    }
    for (size_t i = 0; i < SearchFields.size(); ++i) {
        auto* node = new QStandardItem(Translate(QString::fromLatin1(SearchFields[i].Name), false));
        node->setData(int(i), FieldRole);
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        groups[size_t(SearchFields[i].Group) - 1]->appendRow(node);
    }
    FieldTree->Tree()->expandAll();
}

// Selects by absolute number and updates the editors at once, without waiting for a popup to
// close.
void TSearchItem::SelectField(int index)
{
    FieldTree->SelectAbsolute(index);
    FieldChanged();
}

// Copies the field box's selected number to the panel's LastField, so the next row added starts
// with this field.
void TSearchItem::FieldChanged()
{
    SetRowHeight(24);
    panel_->LastField = FieldTree->SelectedAbsolute();
    field_ = FieldTree->SelectedField();
    ShowEditorsForKind();
}

// Text when no field is selected, so a row without a field shows the text editors.
TSearchKind TSearchItem::FieldKind() const
{
    return field_ ? field_->Kind : TSearchKind::Text;
}

QString TSearchItem::FieldName() const
{
    return field_ ? QString::fromLatin1(field_->Name) : QString();
}

// Looked up on each call, since rows before this one may have been removed.
int TSearchItem::IndexInPanel() const
{
    return int(panel_->Items.indexOf(const_cast<TSearchItem*>(this)));
}

void TSearchItem::SetRowHeight(int h)
{
    RowHeight = h;
    FieldTree->setFixedHeight(h);
    AddButton->setFixedHeight(h);
    RemoveButton->setFixedHeight(h);
    ValueEdit->setFixedHeight(h);
    DatePicker->setFixedHeight(h);
    for (TColumnComboBox* box : {TextOperators, OrderOperators, ValueList})
        box->setFixedHeight(h);
}

void TSearchItem::HideEditors()
{
    for (QWidget* control : std::initializer_list<QWidget*>{TextOperators, OrderOperators, ValueList,
                                                            ValueEdit, DatePicker, AddButton, RemoveButton})
        control->hide();
}

// Refills the operator and value lists every time. A change of field therefore resets each list to
// its first entry and clears the typed value. Operators start just right of the field box, and the
// value box or date picker goes one editor width further.
void TSearchItem::ShowEditorsForKind()
{
    const TSearchKind kind = FieldKind();
    HideEditors();
    FillOperators();
    const int x = FieldTree->x() + FieldTree->width() + 4;
    AddButton->show();
    RemoveButton->show();
    ValueEdit->clear();
    const int afterOperator = x + EditorWidth + 4;
    switch (kind) {
    case TSearchKind::Text:
        TextOperators->move(x, ControlTop);
        TextOperators->show();
        // The text kind drops any validator left behind by a number kind.
        ValueEdit->setValidator(nullptr);
        ValueEdit->move(afterOperator, ControlTop);
        ValueEdit->show();
        break;
    case TSearchKind::Integer:
    case TSearchKind::Float:
    case TSearchKind::Date:
        OrderOperators->move(x, ControlTop);
        OrderOperators->show();
        if (kind == TSearchKind::Date) {
            DatePicker->move(afterOperator, ControlTop);
            DatePicker->show();
            break;
        }
        // Accepts an optional minus and up to 18 digits, so the value always fits the 64-bit
        // toLongLong in GetCondition. Floats take two decimals in standard notation.
        if (kind == TSearchKind::Integer) {
            ValueEdit->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("-?[0-9]{0,18}")), ValueEdit));
        } else {
            auto* validator = new QDoubleValidator(ValueEdit);
            validator->setDecimals(2);
            validator->setNotation(QDoubleValidator::StandardNotation);
            ValueEdit->setValidator(validator);
        }
        ValueEdit->move(afterOperator, ControlTop);
        ValueEdit->show();
        break;
    case TSearchKind::ValueList:
        ValueList->move(x, ControlTop);
        ValueList->show();
        break;
    }
}

void TSearchItem::FillOperators()
{
    TextOperators->ClearColumns();
    TextOperators->SetColumnWidths({75});
    for (const char* key : TextOperatorKeys)
        TextOperators->AddEntry(Translate(QString::fromLatin1(key), true));
    TextOperators->setCurrentIndex(0);
    OrderOperators->ClearColumns();
    OrderOperators->SetColumnWidths({75});
    for (const char* key : OrderOperatorKeys)
        OrderOperators->AddEntry(Translate(QString::fromLatin1(key), true));
    OrderOperators->setCurrentIndex(0);
    FillValueList(FieldName());
}

// An empty list keeps the previous field's entries, because only a non-empty list clears the box.
// ExposureProgram's short codes get a 20-pixel first column, other two-column lists 40 and
// one-column lists 75; the caption column is 150. The first entry alone decides whether a list has
// two columns.
void TSearchItem::FillValueList(const QString& name)
{
    const std::vector<TValueListEntry> entries = SearchValueList(name);
    if (!entries.empty()) {
        ValueList->ClearColumns();
        const bool twoColumns = !entries.front().Caption.isEmpty();
        const int firstWidth = name == u"ExposureProgram" ? 20 : twoColumns ? 40 : 75;
        ValueList->SetColumnWidths(twoColumns ? QList<int>{firstWidth, 150} : QList<int>{firstWidth});
        for (const TValueListEntry& entry : entries)
            ValueList->AddEntry(entry.Code, entry.Caption);
    }
    ValueList->setCurrentIndex(0);
}

// Fills every value from the editors, whatever the kind. IntValue is 0 when the text is not a
// whole number, and FloatValue is 0 when the locale cannot parse it or it is not finite. Choice is
// the operator index, or the index of the chosen value for value lists.
TSearchCondition TSearchItem::GetCondition() const
{
    TSearchCondition condition;
    condition.FieldName = FieldName();
    condition.Text = ValueEdit->text();
    condition.IntValue = ValueEdit->text().trimmed().toLongLong();
    bool ok = false;
    const double value = QLocale().toDouble(ValueEdit->text().trimmed(), &ok);
    condition.FloatValue = ok && std::isfinite(value) ? value : 0;
    condition.DateValue = DatePicker->dateTime();
    switch (FieldKind()) {
    case TSearchKind::Text:
        condition.Choice = TextOperators->currentIndex();
        break;
    case TSearchKind::ValueList:
        condition.Choice = ValueList->currentIndex();
        break;
    default:
        condition.Choice = OrderOperators->currentIndex();
        break;
    }
    return condition;
}

void TSearchItem::AddClick()
{
    TSearchItem* row = panel_->AddItem();
    // The right-most visible editor of the new row, so that the user can type the value at once.
    QWidget* target = row->FieldTree;
    // Starts from the field box and takes any visible editor at or right of the current pick, so
    // among equal positions the later one in this list wins.
    for (QWidget* control : std::initializer_list<QWidget*>{row->TextOperators, row->OrderOperators,
                                                            row->ValueList, row->ValueEdit, row->DatePicker})
        if (!control->isHidden() && control->x() >= target->x())
            target = control;
    target->setFocus();
}

void TSearchItem::RemoveClick()
{
    // The row goes once this click has been handled: its button is still inside its handler.
    panel_->DeleteItem(IndexInPanel());
}

// Without a translator set on the panel, keys and names show untranslated.
QString TSearchItem::Translate(const QString& text, bool isCaption) const
{
    return panel_->OnTranslate ? panel_->OnTranslate(text, isCaption) : text;
}

// --- TSearchPanel ------------------------------------------------------------------------------------

TSearchPanel::TSearchPanel(QWidget* owner) : QWidget(owner)
{
    // Rows stack from the top, one pixel apart. UpdateHeight later sets the height from the row
    // count.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(RowPitch - 50);
    layout->setAlignment(Qt::AlignTop);
    setFixedHeight(200);
    setMinimumWidth(MinWidth());
}

// Each new row starts on LastField. The first row goes at 0, and later rows are inserted before
// the last one, so that row stays at the bottom: rows A, B and a new C give A, C, B. Icons are set
// only when at least two images are given.
TSearchItem* TSearchPanel::AddItem()
{
    auto* row = new TSearchItem(this);
    row->setFixedHeight(50);
    row->SelectField(LastField);
    if (Images.size() > 1) {
        row->AddButton->setIcon(Images[0]);
        row->RemoveButton->setIcon(Images[1]);
    }
    Items.insert(Items.isEmpty() ? 0 : Items.size() - 1, row);
    Restack();
    UpdateHeight();
    UpdateRemoveButtons();
    ApplyDesign(row);
    row->show();
    return row;
}

// Ignores an index out of range. deleteLater lets a row's own Remove handler return before the row
// is freed.
void TSearchPanel::DeleteItem(int index)
{
    if (index < 0 || index >= Items.size())
        return;
    TSearchItem* row = Items.takeAt(index);
    layout()->removeWidget(row);
    row->hide();
    row->deleteLater();
    UpdateHeight();
    UpdateRemoveButtons();
}

// Removes every row and adds it back in Items order, because the layout keeps insertion order.
// Without this, a row inserted into Items would still show last.
void TSearchPanel::Restack()
{
    auto* box = static_cast<QVBoxLayout*>(layout());
    for (TSearchItem* row : Items)
        box->removeWidget(row);
    for (TSearchItem* row : Items)
        box->addWidget(row);
}

// Example: three rows give 153 pixels.
void TSearchPanel::UpdateHeight()
{
    setFixedHeight(Count() * RowPitch);
}

// Remove is greyed while only one row remains, so the last row cannot be removed with its button.
void TSearchPanel::UpdateRemoveButtons()
{
    for (TSearchItem* row : Items)
        row->RemoveButton->setEnabled(Count() > 1);
}

// One condition per row, in Items order.
TSearchConditions TSearchPanel::GetConditions() const
{
    TSearchConditions conditions;
    conditions.reserve(size_t(Count()));
    for (const TSearchItem* row : Items)
        conditions.push_back(row->GetCondition());
    return conditions;
}
