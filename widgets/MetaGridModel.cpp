/*
 * Holds the rows of a two-column table model and answers views through data, setData and flags.
 * Column 0 is the name cell and column 1 the value cell, and display texts and hints come from the
 * TGridFieldInfo the model was built with. The panel fills the model with SetRows and SetValue,
 * which leave every mark as it is. A user edit through setData sets the row's Modified mark and
 * emits CellsChanged. Every index is checked by Holds first, and both the read-only flag and
 * heading rows block editing of value cells. The info object is held by reference, so it must
 * outlive the model.
 */
#include "widgets/MetaGridModel.h"

#include <QFont>
#include <QSet>

TMetaGridModel::TMetaGridModel(const TGridFieldInfo& info, QObject* parent)
    : QAbstractTableModel(parent), info_(info)
{
}

void TMetaGridModel::SetRows(std::vector<TMetaGridRow> rows)
{
    // The reset tells attached views to drop every index and selection, since both the row count
    // and the contents may change.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int TMetaGridModel::FindRow(const QString& name) const
{
    // The scan runs from the top, so with duplicate names the earlier row wins; hidden and heading
    // rows are searched too.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Name == name)
            return int(i);
    return -1;
}

void TMetaGridModel::MarkNamedRows(const QStringList& lines)
{
    QSet<QString> names;
    for (const QString& line : lines) {
        // Only the text before the first '=' is a name. A line with no '=' (-1) or one starting
        // with '=' (0) adds nothing, and "Artist=Me" adds "artist".
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            names.insert(line.left(equals).toCaseFolded());
    }
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TMetaGridRow& r = rows_[i];
        // Both sides are case folded, so "ARTIST=x" marks a row named "Artist". Heading and hidden
        // rows are never marked, and rows that are not named keep their current mark.
        if (!r.Heading && !r.Hidden && names.contains(r.Name.toCaseFolded()))
            SetModified(int(i), true);
    }
}

void TMetaGridModel::RowChanged(int row, int firstColumn, int lastColumn)
{
    emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void TMetaGridModel::SetValue(int row, const QString& value)
{
    // at() throws std::out_of_range for a bad row instead of reading past the vector.
    TMetaGridRow& r = rows_.at(size_t(row));
    if (r.Value == value)
        return;
    r.Value = value;
    RowChanged(row, 1, 1);
}

void TMetaGridModel::SetModified(int row, bool modified)
{
    TMetaGridRow& r = rows_.at(size_t(row));
    if (r.Modified == modified)
        return;
    r.Modified = modified;
    RowChanged(row, 0, 1);
}

void TMetaGridModel::ClearModified()
{
    // any records whether some row carried a mark, so views hear nothing when none did; hidden
    // rows are cleared as well.
    bool any = false;
    for (TMetaGridRow& r : rows_) {
        any = any || r.Modified;
        r.Modified = false;
    }
    // any can only be true when there is at least one row, so the bottom index here is valid.
    if (any)
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 1), {ModifiedRole});
}

bool TMetaGridModel::HasModifiedRows() const
{
    // A marked hidden row does not count.
    for (const TMetaGridRow& r : rows_)
        if (r.Modified && !r.Hidden)
            return true;
    return false;
}

void TMetaGridModel::SetHidden(int row, bool hidden)
{
    TMetaGridRow& r = rows_.at(size_t(row));
    if (r.Hidden == hidden)
        return;
    r.Hidden = hidden;
    // Only this signal is sent, not dataChanged, so views that hide rows must listen to
    // RowHiddenChanged.
    emit RowHiddenChanged(row, hidden);
}

void TMetaGridModel::SetReadOnly(bool readOnly)
{
    if (readOnly_ == readOnly)
        return;
    readOnly_ = readOnly;
    // flags makes column 1 editable depending on readOnly_, so every value cell is announced, with
    // an empty role list meaning any role. The empty check keeps index() from being asked for row
    // -1.
    if (!rows_.empty())
        emit dataChanged(index(0, 1), index(int(rows_.size()) - 1, 1), {});
}

// A valid index never has a negative row or column, so with these bounds every index that passes
// can be used with rows_[].
bool TMetaGridModel::Holds(const QModelIndex& index) const
{
    // Views and checkers ask about invalid indexes on purpose: answered quietly, unlike checkIndex.
    return index.isValid() && index.model() == this && index.row() < int(rows_.size()) && index.column() < 2;
}

int TMetaGridModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: only the invisible root has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TMetaGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QString TMetaGridModel::Hint(const TMetaGridRow& row, int column) const
{
    // Names and values come from files: escaped, so that a value such as "<b>" shows as typed.
    const QString title = info_.DisplayText(row.Name, row.Value, 0);
    const QString text = info_.HintText(row.Name, row.Value, column);
    // After escaping, each newline of the hint text becomes a line break, so "a\nb" shows as two
    // lines under the bold title.
    QString html = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b>");
    if (!text.isEmpty())
        html += QStringLiteral("<br/>") + text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
    return html;
}

QVariant TMetaGridModel::data(const QModelIndex& index, int role) const
{
    if (!Holds(index))
        return {};
    const TMetaGridRow& row = rows_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        // A heading draws its caption only in the name cell and leaves the value cell blank.
        if (row.Heading && column == 1)
            return QString();
        return info_.DisplayText(row.Name, row.Value, column);
    case Qt::EditRole:
        // Editors receive the raw name or value, not the display text.
        return column == 0 ? row.Name : row.Value;
    case Qt::ToolTipRole:
        return Hint(row, column);
    case Qt::FontRole:
        if (column == 0 || row.Heading) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::ForegroundRole:
        // Non-heading cells are forced to black rather than left to the palette.
        return row.Heading && column == 0 ? HeadingColor : QColor(Qt::black);
    case KeyRole:
        return row.Name;
    case HeadingRole:
        return row.Heading;
    case ModifiedRole:
        return row.Modified;
    case HiddenRole:
        return row.Hidden;
    default:
        return {};
    }
}

bool TMetaGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only EditRole on a value cell is accepted.
    if (role != Qt::EditRole || !Holds(index) || index.column() != 1)
        return false;
    TMetaGridRow& row = rows_[size_t(index.row())];
    if (row.Heading || readOnly_)
        return false;
    const QString text = value.toString();
    // An unchanged text returns true but leaves the mark alone and emits nothing.
    if (text == row.Value)
        return true;
    row.Value = text;
    row.Modified = true;
    // Both cells are refreshed because the mark changes along with the value. CellsChanged then
    // tells listeners that the edit came from the user, unlike SetValue.
    RowChanged(index.row(), 0, 1);
    emit CellsChanged(index.row(), 1);
    return true;
}

Qt::ItemFlags TMetaGridModel::flags(const QModelIndex& index) const
{
    if (!Holds(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TMetaGridRow& row = rows_[size_t(index.row())];
    if (index.column() == 1 && !row.Heading && !readOnly_)
        flags |= Qt::ItemIsEditable;
    return flags;
}

void TMetaGridModel::TextsChanged()
{
    // Every cell of every row is announced with no role list, since data computes display texts on
    // each draw.
    if (!rows_.empty())
        emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, 1));
}
