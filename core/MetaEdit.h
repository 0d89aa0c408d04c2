// An edit of a file's metadata as a value: the fields to change and the texts typed for them, with
// nothing of the record it was made on. A panel, a template, a restore or a tool produces one; the
// save service applies it to the own record of every file it is saved into.
#pragma once

#include "base/LocaleFormats.h"

#include <QString>
#include <string>
#include <vector>

struct TFieldEdit
{
    QString Name; // the field's key: an Exif panel row name or an IPTC field name
    QString Text; // as typed: dates, times and numbers in the user's formats
    // The field goes, whatever Text says (an emptied number row otherwise leaves its value): a restore
    // takes away what the photo did not have when it was backed up. Exif fields only.
    bool Remove = false;
};

// A record field set by its record name (EXIF_ARTIST, EXIF_GPSLATITUDEDEGREES), the value as the
// record holds it: text as bytes (the XP texts as UTF-8), numbers in C form, an array's elements
// comma-separated from the first on.
struct TRecordFieldEdit
{
    std::string Name;
    std::string Value;
};

// An IPTC dataset by its numbers: Append adds one beside those the file holds; otherwise every dataset
// of the number is replaced by Value, or removed when Value is empty.
struct TDatasetEdit
{
    int Record = 2;
    int Dataset = 0;
    bool Append = false;
    std::string Value;
};

struct TMetaEdit
{
    // Exif fields by row name, in row order (a date row before its time row).
    std::vector<TFieldEdit> Exif;
    // IPTC fields by name; repeatable datasets as one text cut at ";".
    std::vector<TFieldEdit> Iptc;
    // Fields in the record's own terms, for tools that name them so; applied after the typed ones.
    std::vector<TRecordFieldEdit> Record;
    std::vector<TDatasetEdit> Datasets;
    // Removes every metadata block instead (what describes the pixels stays).
    bool Strip = false;
    // The fields come from a template applied to several files: each file that holds a maker note of
    // another make keeps its Make and Model (TakesTemplateMake).
    bool FromTemplate = false;
    // How the typed texts read and IPTC texts are encoded (the setting "IptcCodePage": 1 is UTF-8).
    LocaleFormats Formats = LocaleFormats::Current();
    int IptcCodePage = 0;

    bool Empty() const
    {
        return Exif.empty() && Iptc.empty() && Record.empty() && Datasets.empty() && !Strip;
    }
};
