/*
 * Builds the hint texts of the metadata grids' cells. It also hides the grid rows whose field
 * names appear in the view state's hidden list, comparing names in any letter case.
 */
#include "ui/FieldRows.h"

#include "core/ParentForm.h"
#include "core/ViewState.h"
#include "widgets/MetaGridModel.h"

QString ValueCellHint(const QString& shown)
{
    return shown.isEmpty() ? LangText("cap_not_assigned") : shown;
}

QString FieldCellHint(const QString& tag, const QString& name)
{
    return QStringLiteral("Tag : ") + tag + QStringLiteral(". ") + DicText(name + QStringLiteral("_DESC"));
}

QStringList HiddenFieldList(const TViewState* view)
{
    return view ? view->HiddenFields : QStringList();
}

void HideFieldRows(TMetaGridModel& model, const QStringList& names)
{
    // Every row is set, shown ones included, so a name taken off the list brings its row back.
    for (int row = 0; row < model.Count(); ++row)
        model.SetHidden(row, names.contains(model.Row(row).Name, Qt::CaseInsensitive));
}
