// The name=value lines that backups and templates hold: every Exif and IPTC field of the file they
// were made from, the panels' raw values.
#pragma once

#include <QString>
#include <QStringList>

class TIOParamsVals;

// The lines of a template or backup as it is saved: what its source file holds and nothing more.
// The panel shows a GPS position, time stamp, FileSource or SceneType the file lacks as 0; those
// lines are emptied. A value of several fields (the position with its references, the altitude with its
// reference, the time stamp with its date) keeps all its lines when the file has it, and none when
// it has not: a reference alone moves nothing.
QStringList BlankAbsentValues(const QStringList& lines);

// Backups are stored with this mark (a line of its own, which no panel reads): their Exif lines hold
// the file's values as ExifStoredValue gives them, so an empty value is a field the file lacked and a
// zero one it held. A restore of such a backup returns every field to that state.
QStringList MarkFieldsAsStored(const QStringList& lines);
// A backup's lines as stored: BlankAbsentValues, except that an altitude reference the file holds
// without altitude stays (ExifStoredValue gives it only then), and the mark.
QStringList BackupLinesToStore(const QStringList& lines);
bool HoldsFieldsAsStored(const QStringList& lines);

// The lines of a backup stored by an earlier version (without the mark above) that are put back into
// its file: BlankAbsentValues, without the lines of the values it leaves empty, and without an empty
// GPS version. Such a backup shows a zero the file held as empty too, so its empty lines cannot remove
// a value: a GPS position the file has gained since its backup stays as it is, with its version, also
// with backups stored before BlankAbsentValues, which hold zeros for it.
QStringList BackupLinesToRestore(const QStringList& lines);

// The lines of a template that are applied to a file. A template holds every field of its source,
// also what only describes that file: a line with an empty value leaves the target's field as it
// is, and what describes the source's own pixels and their storage is never taken (the pixel
// dimensions, colour space, interoperability index, YCbCr positioning, components configuration,
// compressed bits per pixel and orientation). The zeros of absent values that templates
// saved before BlankAbsentValues hold are no value either. With a target, its Make and Model are left
// as they are where TakesTemplateMake refuses the template's make.
QStringList TemplateLinesToApply(const QStringList& lines, const TIOParamsVals* target = nullptr);

// Whether a template's Make (and with it its Model) may go into record: not into a file that holds
// a maker note of another make, which every reader would then decode by that make's rules.
bool TakesTemplateMake(const TIOParamsVals& record, const QString& make);

// The stored form of the lines (backup records, template files), one line each. A value holding a
// line break or a NUL, which the line form cannot carry, is stored escaped (\n, \r, \0 and \\ for
// a backslash) with a backslash after its name ("ImageCaption\=one\ntwo"), so that the reader knows to undo
// it; every other line is stored as it is, so that what was stored before the escape existed reads as it
// always did, backslashes included, and older readers skip only the escaped lines.
QStringList EscapeMetaLines(const QStringList& lines);
QStringList UnescapeMetaLines(const QStringList& lines);
