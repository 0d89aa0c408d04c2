// A selection model that says when its selection is about to change, before it changes: the main
// window asks there whether pending edits go into the file still shown.
#pragma once

#include <QItemSelectionModel>

class TAskingSelectionModel : public QItemSelectionModel
{
    Q_OBJECT

public:
    explicit TAskingSelectionModel(QAbstractItemModel* model, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    // Whether select(selection, command) would change which items are selected.
    bool WouldChange(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) const;

signals:
    // Sent before a change of the selection; receivers may run a modal question here.
    void Changing();
};
