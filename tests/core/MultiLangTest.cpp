/*
 * Checks the language-file loader. Each test writes `.lng` or `.dic` files into its own temporary
 * `LangFolder`, in one of four byte encodings, and then works on a `TMultiLangObj`. The object
 * first scans the folder into a sorted list of "language=path" entries. A language is then
 * selected by name, by index or from the process locale, and that selection loads the texts that
 * `Translate` looks up. Locale handling is also tested alone, through the mapping from POSIX
 * locale names to numeric ids and from ids to language names.
 */
#include "base/MultiLang.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

enum class Encoding
{
    Utf16LE,
    Utf16BE,
    Utf8Bom,
    NoMark
};

// Each UTF-16 form writes its byte order mark and then two bytes per QChar, low byte first for LE
// and high byte first for BE. For example, 'ö' (U+00F6) becomes F6 00 in LE and 00 F6 in BE.
// NoMark gives bare UTF-8, so the reader has to recognise text with no mark at all.
QByteArray Encode(const QString& text, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf16LE: {
        QByteArray bytes("\xFF\xFE");
        for (QChar c : text)
            bytes += char(c.unicode() & 0xFF), bytes += char(c.unicode() >> 8);
        return bytes;
    }
    case Encoding::Utf16BE: {
        QByteArray bytes("\xFE\xFF");
        for (QChar c : text)
            bytes += char(c.unicode() >> 8), bytes += char(c.unicode() & 0xFF);
        return bytes;
    }
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF" + text.toUtf8();
    case Encoding::NoMark:
        return text.toUtf8();
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

// A folder of language files written by the test.
class LangFolder
{
public:
    QString Path() const { return QString::fromStdString(dir_.path().string()); }
    QString File(const QString& name) const { return Path() + "/" + name; }
    // ASSERT_TRUE in a void function only returns from Write, so the calling test goes on and
    // fails at its own checks.
    void Write(const QString& name, const QString& text, Encoding encoding = Encoding::Utf8Bom) const
    {
        QFile file(File(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Encode(text, encoding));
    }

private:
    // Each LangFolder owns its own temporary directory, so every test and every loop pass starts
    // with an empty folder.
    testsupport::TempDir dir_;
};

} // namespace

TEST(MultiLang, ScanListsLanguageFilesInNameOrder)
{
    LangFolder dir;
    dir.Write("b.lng", "cap_ok=OK\r\nlanguage=English\r\n");
    dir.Write("a.lng", "LANGUAGE=German\ncap_ok=OK\n");
    dir.Write("C.LNG", "language= French \n");                      // extension in capitals
    dir.Write("d.lng.bak", "language=Dutch\n");                     // a further extension
    dir.Write("e.dic", "language=Italian\n");                       // another set
    dir.Write("f.lng", "cap_ok=OK\n");                              // no language line
    dir.Write("g.lng", QString(1100, 'x') + "\nlanguage=Polish\n"); // language line after byte 1024
    dir.Write("h.lng", "cap_ok=OK\n" + QString(470, 'y') + "\rlanguage=Russian"); // 500 bytes, CR only
    QDir().mkpath(dir.File("i.lng"));

    TMultiLangObj lang;
    lang.ScanFolder(dir.Path() + "/");
    // Only files whose extension matches case-insensitively, that are regular files and that hold
    // a language line early enough are listed. The key itself is matched case-insensitively
    // ("LANGUAGE=German"). The value keeps its spaces (" French "). g.lng drops out because its
    // line starts after byte 1024, while h.lng's line, reached through a bare CR within 500 bytes,
    // is found. The order is ordinal, so "C.LNG" comes before "a.lng".
    EXPECT_EQ(lang.Languages, (QStringList{" French =" + dir.File("C.LNG"), "German=" + dir.File("a.lng"),
                                           "English=" + dir.File("b.lng"), "Russian=" + dir.File("h.lng")}));
    // A scan makes the first entry current at index 0 but loads no file, so FileName stays empty.
    EXPECT_EQ(lang.Language, " French ");
    EXPECT_EQ(lang.LanguageIndex, 0);
    EXPECT_EQ(lang.FileName, "");

    TMultiLangObj dic;
    // The extension is lowercased and given a leading dot, so "DIC" and ".dic" (see Lookups) end
    // up the same.
    dic.SetExtension("DIC");
    EXPECT_EQ(dic.Extension, ".dic");
    dic.ScanFolder(dir.Path()); // no trailing separator
    EXPECT_EQ(dic.Languages, QStringList{"Italian=" + dir.File("e.dic")});
}

TEST(MultiLang, EveryByteOrderMarkIsRead)
{
    const QString text = "language=German\r\ncap_size=Größe\r\nmess_error=Fehler: %s\r\n";
    for (Encoding encoding : {Encoding::Utf16LE, Encoding::Utf16BE, Encoding::Utf8Bom, Encoding::NoMark}) {
        LangFolder dir;
        dir.Write("German.lng", text, encoding);
        TMultiLangObj lang;
        lang.ScanFolder(dir.Path());
        // The name is matched case-insensitively: "german" selects the entry "German".
        lang.SelectLanguage("german");
        EXPECT_EQ(lang.Language, "German") << int(encoding);
        EXPECT_EQ(lang.FileName, dir.File("German.lng"));
        EXPECT_EQ(lang.Translate("cap_size"), "Größe") << int(encoding);
        EXPECT_EQ(lang.Translate("mess_error"), "Fehler: %s") << int(encoding);
    }
}

TEST(MultiLang, Selection)
{
    LangFolder dir;
    dir.Write("en.lng", "language=English\ncap_ok=OK\n");
    dir.Write("de.lng", "language=German\ncap_ok=Gut\n");
    TMultiLangObj lang;
    lang.ScanFolder(dir.Path());
    ASSERT_EQ(lang.Languages.size(), 2);

    // Entries follow file-name order, so de.lng (German) is index 0 and en.lng (English) is index
    // 1.
    lang.SelectLanguage("english");
    EXPECT_EQ(lang.Language, "English");
    EXPECT_EQ(lang.LanguageIndex, 1);
    EXPECT_EQ(lang.Translate("cap_ok"), "OK");

    lang.SelectLanguageByIndex(0);
    EXPECT_EQ(lang.Language, "German");
    EXPECT_EQ(lang.FileName, dir.File("de.lng"));
    EXPECT_EQ(lang.Translate("cap_ok"), "Gut");

    // An unknown name sets the "-1aZ" marker and index -1 and clears FileName, but the texts
    // loaded before are kept.
    lang.SelectLanguage("Klingon");
    EXPECT_EQ(lang.Language, "-1aZ");
    EXPECT_EQ(lang.LanguageIndex, -1);
    EXPECT_EQ(lang.FileName, "");
    EXPECT_EQ(lang.Translate("cap_ok"), "Gut"); // the texts stay

    // An index past the end (two entries, index 2) behaves like an unknown name.
    lang.SelectLanguageByIndex(2);
    EXPECT_EQ(lang.Language, "-1aZ");
    EXPECT_EQ(lang.LanguageIndex, -1);

    // A file gone since the scan keeps the found entry and the previous texts.
    QFile::remove(dir.File("en.lng"));
    lang.SelectLanguage("English");
    EXPECT_EQ(lang.Language, "English");
    EXPECT_EQ(lang.LanguageIndex, 1);
    EXPECT_EQ(lang.FileName, "");
    EXPECT_EQ(lang.Translate("cap_ok"), "Gut");
}

TEST(MultiLang, Lookups)
{
    LangFolder dir;
    dir.Write("x.dic", "language=English\n"
                       "Caption-Abstract=Caption / Abstract\n"
                       "Caption=  Caption text \t\n"
                       "CAP_UPPER= upper \n"
                       "cap_empty=\n"
                       "cap_blank=   \n"
                       "cap_twice=second\n"
                       "cap_twice=first\n"
                       "no equals sign\n"
                       "cap_eq=a=b\n");
    TMultiLangObj dic;
    dic.SetExtension(".dic");
    dic.ScanFolder(dir.Path());
    dic.SelectLanguage("English");

    // Keys match case-insensitively and values are trimmed. An empty or blank value, a missing key
    // or a line without '=' gives the key back. Only the first '=' splits a line, so "a=b"
    // survives. A blank key gives an empty text.
    const struct
    {
        QString key;
        QString text;
    } cases[] = {
        {"Caption", "Caption text"},
        {"Caption-Abstract", "Caption / Abstract"},
        {"caption", "Caption text"},
        {"cap_upper", "upper"},
        {"cap_empty", "cap_empty"},
        {"cap_blank", "cap_blank"},
        {"cap_twice", "first"}, // the line that sorts first wins
        {"cap_eq", "a=b"},
        {"cap_missing", "cap_missing"},
        {"no equals sign", "no equals sign"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dic.Translate(c.key), c.text) << c.key.toStdString();
    // Sorted whole lines put "Caption-Abstract=" before "Caption=", which a search by whole line misses.
    EXPECT_LT(dic.Texts.indexOf("Caption-Abstract=Caption / Abstract"),
              dic.Texts.indexOf("Caption=  Caption text \t"));
}

TEST(MultiLang, LocaleNumbers)
{
    // Each row pairs a POSIX name with the id the code must return and the language that id maps
    // to. A known territory picks its own id (de_AT). An unknown one falls back to the language's
    // default (de_BR gives the de id). "C", "POSIX" and "" give 0, and both 0 and a language with
    // no name in the table (ja) give English. Encoding and @modifier suffixes are ignored.
    const struct
    {
        const char* posix;
        uint16_t id;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", 0x0407, "German"},
        {"de_AT.UTF-8", 0x0c07, "German"},
        {"de", 0x0407, "German"},
        {"de_BR", 0x0407, "German"},
        {"ja_JP.UTF-8", 0x0411, "English"},
        {"en_GB.utf8", 0x0809, "English"},
        {"es_AR@euro", 0x2c0a, "Spanish"},
        {"fr_CH", 0x100c, "French"},
        {"nl_BE.UTF-8", 0x0813, "Dutch"},
        {"C", 0, "English"},
        {"POSIX", 0, "English"},
        {"", 0, "English"},
        {"ru_RU.KOI8-R", 0x0419, "Russian"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LocaleIdOfPosixName(c.posix), c.id) << c.posix;
        EXPECT_EQ(LanguageOfLocaleId(c.id), c.language) << c.posix;
    }
}

TEST(MultiLang, SystemLanguageFromTheProcessLocale)
{
    LangFolder dir;
    dir.Write("en.lng", "language=English\n");
    dir.Write("de.lng", "language=German\n");
    const struct
    {
        const char* lcAll;
        const char* lang;
        const char* language;
    } cases[] = {
        {"de_DE.UTF-8", "", "German"},   {"ja_JP.UTF-8", "", "English"},
        {"", "de_AT.UTF-8", "German"},   {"ja_JP.UTF-8", "de_DE.UTF-8", "English"},
        {"C", "de_DE.UTF-8", "English"}, {"fr_FR.UTF-8", "", "-1aZ"}, // no French file here
    };
    for (const auto& c : cases) {
        // In a child process, so the locale variables are those it starts with.
        EXPECT_EXIT(
            {
                unsetenv("LC_MESSAGES");
                setenv("LC_ALL", c.lcAll, 1);
                setenv("LANG", c.lang, 1);
                TMultiLangObj lang;
                lang.ScanFolder(dir.Path());
                lang.SelectSystemLanguage();
                std::fprintf(stderr, "selected <%s>\n", qPrintable(lang.Language));
                std::fflush(stderr);
                std::_Exit(0); // no exit handlers: they would remove the parent's test folder
            },
            ::testing::ExitedWithCode(0), std::string("selected <") + c.language + ">")
            << c.lcAll << " / " << c.lang;
    }
}
