// Turnkit's own reader of Quillon's language files (".lng": name=value lines).
#pragma once

#include <QString>
#include <QStringList>

// The marker of "no language selected", shared with Quillon's settings.
inline const QString NoLanguage = "-1aZ";

class TMultiLangObj
{
public:
    QStringList Texts;     // name=value lines of the loaded file
    QStringList Languages; // "<language>=<full path>" per file found
    QString FileName;
    QString Language;
    QString Extension = ".lng";

    // Loads every file of folder with the extension; a file with a "language" line adds its
    // language to Languages. Language becomes the first language found.
    void ScanFolder(const QString& folder);
    // Selects the language of that name (letter case ignored) and loads its file; Language stays
    // NoLanguage when there is no such language or its file is gone.
    void SelectLanguage(const QString& name);
    // The trimmed value of key; the key itself when there is none or it is blank.
    QString Translate(const QString& key) const;
};

// The lines of a language file, decoded by its byte-order mark (UTF-16 either way, UTF-8; without a
// mark UTF-8, or Latin-1 when the bytes are no UTF-8) and split at CR LF, CR or LF. Empty when the
// file cannot be read.
QStringList ReadLanguageFile(const QString& path, bool* ok = nullptr);
