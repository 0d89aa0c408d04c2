// The texts of the IPTC fields: reading a field's value in display form from an IPTC list, and
// rebuilding the list from such values. Pure functions of the list, the values, the code page and the
// user's formats, so that they are tested without a window.
#pragma once

#include "core/qmIptcFields.h"
#include "metadata/IptcList.h"
#include "base/LocaleFormats.h"

#include <QString>
#include <QStringList>
#include <span>
#include <string>
#include <string_view>

enum class TIptcCharset : uint8_t
{
    Ansi, // the system's 8-bit code page
    Utf8,
};

// UTF-8 when the list declares it (dataset 1:90 holding ESC % G, whatever the setting) or when the
// code page setting is 1; any other setting value means the 8-bit code page.
TIptcCharset IptcCharsetOf(const TIPTCInfoList& list, int codePage);
// UTF-8 bytes that are not valid UTF-8 are read in the 8-bit code page, so that nothing is lost.
QString IptcBytesToText(std::string_view bytes, TIptcCharset charset);
std::string IptcTextToBytes(const QString& text, TIptcCharset charset);

// A field's value in display form: its datasets joined with "; " in list order, a date of eight
// digits in the short date format and a time of six digits in the long time format; empty when the
// list lacks the dataset.
QString IptcReadValue(const TIPTCInfoList& list, const TIptc_item& field, TIptcCharset charset,
                      const LocaleFormats& formats);

// Every field's value, as IptcReadValue gives it, under the charset of IptcCharsetOf(list, codePage).
TIptcValues ReadIptcValues(const TIPTCInfoList& list, int codePage, const LocaleFormats& formats);

// Cuts at every ";" into pieces without blanks at their ends; empty pieces stay, except after the
// last ";" ("a; b;" gives a and b, ";a" gives an empty piece and a).
QStringList SplitAtSemicolons(const QString& text);

// A date in the user's short date format as "yyyyMMdd", a time in the long time format as "HHmmss";
// any other text unchanged (a time with a zone offset stays as typed).
QString DisplayDateToIptc(const QString& text, const LocaleFormats& formats);
QString DisplayTimeToIptc(const QString& text, const LocaleFormats& formats);
// Applies the conversion the field's name asks for; false for a field that is neither date nor time.
bool DateTimeToStorage(const QString& name, QString& text, const LocaleFormats& formats);

// Writes the values (one per row of IptcFields) into the list. A field whose value is what the list reads as
// (the same charset and formats) keeps its datasets byte for byte where they stand; a changed field's
// datasets are replaced at the place of its first one, or added in dataset order, one dataset per
// ";" piece for repeatable datasets and one for the others; empty pieces are dropped. Datasets the
// table does not cover (record 1, the record version, others) stay. Text written in UTF-8 makes the
// list declare it in dataset 1:90.
void WriteIptcFields(TIPTCInfoList& list, const TIptcValues& values, int codePage,
                     const LocaleFormats& formats);
