// The information sheet's blocks, laid out from lines alone: the panels append their own file's
// block with them, the sheet export the block of each file it reads.
#pragma once

#include "core/SheetLines.h"

#include <QString>
#include <QStringList>
#include <vector>

class TPrintGrid;
struct TMakerNoteLine;

// A title over two rows, then each section's heading and its fields that have a stored value and
// are not hidden. Unless keepEmpty, nothing stays when no field was added.
void AppendSectionsBlock(TPrintGrid& grid, const QString& title, const std::vector<TFieldSection>& sections,
                         const QStringList& hidden, bool keepEmpty);
// The column of one file in the horizontal layout: every field's drawn text in grid column
// column + 1, into the rows the first file's captions made; column 0 also writes the title and
// the captions.
void AppendSectionsColumn(TPrintGrid& grid, const QString& title, const std::vector<TFieldSection>& sections,
                          int column);

// The same two for the information panel's name=value lines (a value of SectionMark heads a section).
void AppendInfoBlock(TPrintGrid& grid, const QString& title, const QStringList& lines);
void AppendInfoColumn(TPrintGrid& grid, const QString& title, const QStringList& lines, int column);

// The maker-note block: a caption over two rows, the section titles and the lines with a value.
void AppendMakerNotesBlock(TPrintGrid& grid, const QString& caption,
                           const std::vector<TMakerNoteLine>& lines);
