// The way back of the Exif panel's texts: a raw value text (a cell, a template or backup line) into
// the record's field. Pure functions of the record, the field name and the user's formats, so that they
// are tested without a window; the panel applies its marked rows through them.
#pragma once

#include "base/LocaleFormats.h"
#include "metadata/IOParams.h"

#include <QString>

// One field text into the record. A text that does not read, or a negative value for a field that
// holds no sign, leaves the field as it was; a text that gives the raw value the field already shows
// leaves the stored value untouched (so an unedited field keeps its bytes in the file). Besides the 108
// field names it takes "Datetime", "DateTimeOriginal" and "DateTimeDigitized" (the Exif text as is).
// False, with the reason and nothing changed, only for a fraction that is no fraction of whole numbers
// or has the denominator 0 ("1/0"): the caller stops its import or save there.
bool SetExifRecordField(TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason);

// The date and time rows ("Date", "Time", "DateOriginal", ... "TimeDigitized") and "GPSDateStamp" as
// the panel shows them, else SetExifRecordField. A date or time half goes into its date-time with the
// other half as the record stores it; a half that does not read (an empty row too) changes nothing.
bool ApplyExifFieldText(TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason);

// Removes the field named name (a panel row or "GPSDateStamp"): every record value it shows goes back
// to what a file without the tag reads as, so that the writers leave the tag out. A date or time row
// removes its whole date-time; "ISOSpeedRatings" both ISO values. A name without a field changes nothing.
void RemoveExifField(TIOParamsVals& record, const QString& name);

// Whether a typed text reads as its field's kind: a date or time row a date or time in the user's
// format, a number field a number. An empty text and the text the field already shows pass. False,
// with the reason naming the field, for a text the apply steps above would take as "no change": a save
// must fail on it rather than report success for a value it never wrote.
bool CheckExifFieldText(const TIOParamsVals& record, const QString& name, const QString& text,
                        const LocaleFormats& formats, QString& reason);
