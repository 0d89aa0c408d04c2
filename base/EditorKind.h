// The editors a metadata grid offers for a value cell. The ordinals are stored in the field tables of
// the Exif and IPTC panels and must stay as they are.
#pragma once

#include <cstdint>

enum class TEditorKind : uint8_t
{
    edNormal = 0,
    edSpinEdit = 1,
    edComboEdit = 2,
    edComboList = 3,
    edDateEdit = 6,
    edTimeEdit = 8,
    edNumeric = 11,
    edFloat = 13,
    edTimeSpinEdit = 21,
    edCustom = 25,
};
