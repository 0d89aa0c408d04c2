#include "core/qmExifFields.h"

#include <span>

namespace {

const TTagStructG* FindField(const QString& name)
{
    // The order the panel has always searched in; names are unique, so it only matters for speed.
    for (std::span<const TTagStructG> table :
         {std::span<const TTagStructG>(ExifCameraFields), std::span<const TTagStructG>(ExifImageFields),
          std::span<const TTagStructG>(ExifGpsFields)})
        for (const TTagStructG& row : table)
            if (name == QLatin1StringView(row.Name))
                return &row;
    return nullptr;
}

} // namespace

TEditorKind KindOfField(const QString& name)
{
    const TTagStructG* row = FindField(name);
    return row ? row->Kind : TEditorKind::edNormal;
}

QString FieldTagHex(const QString& name)
{
    const TTagStructG* row = FindField(name);
    return row ? QString::fromLatin1(row->TagHex) : QString();
}
