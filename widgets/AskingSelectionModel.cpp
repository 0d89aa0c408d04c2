#include "widgets/AskingSelectionModel.h"

#include <QPersistentModelIndex>
#include <utility>
#include <vector>

TAskingSelectionModel::TAskingSelectionModel(QAbstractItemModel* model, QObject* parent)
    : QItemSelectionModel(model, parent)
{
}

bool TAskingSelectionModel::WouldChange(const QItemSelection& selection,
                                        QItemSelectionModel::SelectionFlags command) const
{
    if (command == NoUpdate)
        return false;
    // A drag replaces the part it selected so far: that may deselect items too.
    if (command & Current)
        return true;
    const QModelIndexList indexes = selection.indexes();
    if (command & Toggle)
        return !indexes.isEmpty();
    if (command & Deselect) {
        for (const QModelIndex& index : indexes)
            if (isSelected(index))
                return true;
        return (command & Clear) && hasSelection();
    }
    qsizetype newlySelected = 0;
    for (const QModelIndex& index : indexes) {
        if (!(command & Select))
            break;
        if (!isSelected(index))
            return true;
        ++newlySelected;
    }
    // Clearing changes something unless exactly the items to select are selected already.
    return (command & Clear) && selectedIndexes().size() != newlySelected;
}

void TAskingSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    if (!WouldChange(selection, command)) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    // The question runs an event loop: the list may be read again meanwhile, so the ranges are kept
    // as persistent indexes and those whose items went are left out.
    std::vector<std::pair<QPersistentModelIndex, QPersistentModelIndex>> ranges;
    ranges.reserve(size_t(selection.size()));
    for (const QItemSelectionRange& range : selection)
        ranges.emplace_back(range.topLeft(), range.bottomRight());
    emit Changing();
    QItemSelection kept;
    for (const auto& [topLeft, bottomRight] : ranges)
        if (topLeft.isValid() && bottomRight.isValid())
            kept.select(topLeft, bottomRight);
    QItemSelectionModel::select(kept, command);
}
