// The rows of a metadata grid (Exif, IPTC, maker notes): a name cell and a value cell per row, heading
// rows that span both columns, hidden rows and a modified mark per row. The cells hold names and raw
// values; what is drawn, which editor opens and the hints come from the panel's TGridFieldInfo.
#pragma once

#include "base/EditorKind.h"
#include "base/LocaleFormats.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

// One choice of a two-column combo box: the code that goes into the cell and its caption.
struct TGridChoice
{
    QString Code;
    QString Caption;
};

// The editor of one value cell.
struct TGridEditor
{
    TEditorKind Kind = TEditorKind::edNormal;
    // Kinds 2 and 3: the combo box's items.
    QStringList Items;
    // Kind 25: a two-column combo box of these choices, or a pop-up memo when Memo is set.
    std::vector<TGridChoice> Choices;
    int CodeWidth = 30;
    // Selects the choice whose code reads as the same whole number as the cell ("03" for "3").
    bool MatchCodeAsNumber = false;
    bool Memo = false;
    QSize MemoSize{200, 100};
    // Kind 0: a regular expression that the text must match while it is typed; none when empty.
    QString Pattern;
};

// What a panel tells its grid about its fields.
class TGridFieldInfo
{
public:
    virtual ~TGridFieldInfo() = default;
    // The text drawn for a cell of the row named name holding value (column 0 the name cell).
    virtual QString DisplayText(const QString& name, const QString& value, int column) const = 0;
    // The text under the hint's title (the displayed name) for a cell.
    virtual QString HintText(const QString& name, const QString& value, int column) const = 0;
    virtual TGridEditor Editor(const QString& name) const = 0;
    virtual const LocaleFormats& Formats() const = 0;
};

struct TMetaGridRow
{
    QString Name; // the row's stable key: field name or heading key
    QString Value{};
    bool Heading = false;
    bool Hidden = false;
    bool Modified = false;
};

class TMetaGridModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Role
    {
        KeyRole = Qt::UserRole + 1,
        HeadingRole,
        ModifiedRole,
        HiddenRole,
    };

    // The text colour of a heading (the active-cell colour of the grid's look).
    static constexpr QColor HeadingColor{0xEE, 0x95, 0x15};

    explicit TMetaGridModel(const TGridFieldInfo& info, QObject* parent = nullptr);

    const TGridFieldInfo& Info() const { return info_; }

    // Replaces every row.
    void SetRows(std::vector<TMetaGridRow> rows);
    int Count() const { return int(rows_.size()); }
    const TMetaGridRow& Row(int row) const { return rows_.at(size_t(row)); }
    // The first row whose key is name, shown or not; -1 when there is none.
    int FindRow(const QString& name) const;

    // Sets a value without marking the row (the panel showing a file).
    void SetValue(int row, const QString& value);
    void SetModified(int row, bool modified);
    // Tells the views that every displayed text may read differently (the language changed): the
    // captions and value texts are produced when drawn.
    void TextsChanged();
    // Marks the field rows shown whose key one of the "name=value" lines names (without regard to
    // case), so that a template writes exactly the fields it holds.
    void MarkNamedRows(const QStringList& lines);
    void ClearModified();
    // Whether a row shown carries a mark (heading rows included).
    bool HasModifiedRows() const;
    void SetHidden(int row, bool hidden);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // An edit of a value cell; a text equal to the cell's leaves the cell and its mark alone.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void RowHiddenChanged(int row, bool hidden);
    // The user changed a value cell (not the panel showing values).
    void CellsChanged(int row, int column);

private:
    bool Holds(const QModelIndex& index) const;
    void RowChanged(int row, int firstColumn, int lastColumn);
    QString Hint(const TMetaGridRow& row, int column) const;

    const TGridFieldInfo& info_;
    std::vector<TMetaGridRow> rows_;
    bool readOnly_ = false;
};
