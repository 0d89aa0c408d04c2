// An edit of a file's metadata as a value: the fields to change and the texts typed for them, with
// nothing of the record it was made on. A panel, a template, a restore or a tool produces one; the
// save service applies it to the own record of every file it is saved into.
#pragma once

#include "base/LocaleFormats.h"

#include <QString>
#include <vector>

struct TFieldEdit
{
    QString Name; // the field's key: an Exif panel row name or an IPTC field name
    QString Text; // as typed: dates, times and numbers in the user's formats
};

struct TMetaEdit
{
    // Exif fields by row name, in row order (a date row before its time row).
    std::vector<TFieldEdit> Exif;
    // IPTC fields by name; repeatable datasets as one text cut at ";".
    std::vector<TFieldEdit> Iptc;
    // Removes every metadata block instead (what describes the pixels stays).
    bool Strip = false;
    // The fields come from a template applied to several files: each file that holds a maker note of
    // another make keeps its Make and Model (TakesTemplateMake).
    bool FromTemplate = false;
    // How the typed texts read and IPTC texts are encoded (the setting "IptcCodePage": 1 is UTF-8).
    LocaleFormats Formats = LocaleFormats::Current();
    int IptcCodePage = 0;

    bool Empty() const { return Exif.empty() && Iptc.empty() && !Strip; }
};
