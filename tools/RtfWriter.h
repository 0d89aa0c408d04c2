// Writes an information-sheet grid as a rich-text document: one table with a row per grid row.
#pragma once

#include <QByteArray>

class TPrintGridTable;

// The document's bytes (7-bit: other characters as Unicode escapes). Merged ranges become one wider
// cell and, over several rows, a vertically merged cell; their texts are bold.
QByteArray GridToRtf(const TPrintGridTable& grid);
