// The one delegate of the metadata grids: draws the modified mark in the name cell and opens the
// editor of the value cell's kind. Closing an editor without a change leaves the cell and its mark as
// they were, also where the editor cannot show the stored text (an unreadable date, an unlisted code).
#pragma once

#include "widgets/MetaGridModel.h"

#include <QColor>
#include <QPointer>
#include <QStyledItemDelegate>

class TMetaGridDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit TMetaGridDelegate(const TGridFieldInfo& info, QObject* parent = nullptr);

    // The editor open now; none when no cell is being edited.
    QWidget* OpenEditor() const { return openEditor_; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

    // The text an editor would put into the cell.
    QString EditorText(const QWidget* editor) const;

    // The background of the name cells and heading rows.
    void SetFixedColor(const QColor& color) { fixedColor_ = color; }

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget* CreateComboEditor(QWidget* parent, const TGridEditor& editor) const;

    const TGridFieldInfo& info_;
    mutable QPointer<QWidget> openEditor_;
    QColor fixedColor_{0xE4, 0xEA, 0xF2};
};
