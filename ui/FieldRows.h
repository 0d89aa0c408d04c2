// What the Exif and IPTC panels do alike with their field rows: the hints of a row and the rows the
// user chose to hide.
#pragma once

#include <QString>
#include <QStringList>

class TMetaGridModel;
struct TViewState;

// Hint of a value cell: the text it shows, or "cap_not_assigned" when that is empty.
QString ValueCellHint(const QString& shown);
// Hint of a field-name cell: "Tag : ", the tag, ". " and the field's description.
QString FieldCellHint(const QString& tag, const QString& name);

// The field names the main window keeps hidden; none without a view of its state.
QStringList HiddenFieldList(const TViewState* view);
// Shows every row of the model except those named in names (in any letter case).
void HideFieldRows(TMetaGridModel& model, const QStringList& names);
