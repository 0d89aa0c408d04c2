// The shipped language files, as they lie beside the program in the build tree.
#include "base/MultiLang.h"
#include "platform/TextDecode.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

namespace {

QString LanguagesFolder()
{
    // /proc/self/exe names the running test binary, and canonicalPath resolves the link to its
    // real folder, so the Languages folder is looked for beside the built program.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Languages");
}

QString SourceRoot()
{
    // Named by the build: __FILE__ may be relative when a compiler cache rewrites paths.
    return QStringLiteral(QUILLON_SOURCE_DIR);
}

// One language file as read: the raw bytes, kept to check the byte-order mark, the non-empty
// decoded lines, and the name=value pairs.
struct LangFile
{
    QByteArray Raw;
    QStringList Lines;
    QHash<QString, QString> Values; // by name as written
};

LangFile ReadLangFile(const QString& name)
{
    LangFile file;
    QFile f(LanguagesFolder() + "/" + name);
    // A missing or unreadable file gives an empty LangFile; callers notice this through its empty
    // Lines.
    if (!f.open(QIODevice::ReadOnly))
        return file;
    file.Raw = f.readAll();
    // Lines are split on '\n' only, so a '\r' from a CRLF file would stay at the end of the value;
    // SkipEmptyParts drops blank lines, including the one after the final newline.
    file.Lines = platform::DecodeMarkedText(file.Raw).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : file.Lines) {
        const qsizetype eq = line.indexOf('=');
        // eq > 0 skips lines with no '=' and lines that start with it, which would give an empty
        // name. QHash::insert replaces, so a name written twice keeps its later value.
        if (eq > 0)
            file.Values.insert(line.left(eq), line.mid(eq + 1));
    }
    return file;
}

QSet<QString> Keys(const LangFile& file)
{
    QSet<QString> keys(file.Values.keyBegin(), file.Values.keyEnd());
    // The language= header names the file rather than a text, so it is left out of every key
    // comparison.
    keys.remove("language");
    return keys;
}

} // namespace

TEST(LanguageFiles, EnglishAndGermanAreCompleteAndMatch)
{
    // Both extensions are checked the same way, and SCOPED_TRACE tags each failure with the one
    // being checked.
    for (const char* ext : {"lng", "dic"}) {
        SCOPED_TRACE(ext);
        const LangFile english = ReadLangFile(QString("English.") + ext);
        const LangFile german = ReadLangFile(QString("German.") + ext);
        ASSERT_FALSE(english.Lines.isEmpty())
            << "not copied beside the program: " << LanguagesFolder().toStdString();
        ASSERT_FALSE(german.Lines.isEmpty());
        for (const auto& [file, language] : {std::pair{&english, "English"}, std::pair{&german, "German"}}) {
            // Each file must begin with the UTF-8 byte-order mark and open with its own language=
            // line.
            EXPECT_TRUE(file->Raw.startsWith("\xEF\xBB\xBF")) << language;
            EXPECT_EQ(file->Lines.first(), QString("language=") + language);
            QSet<QString> seen;
            for (const QString& line : file->Lines) {
                const qsizetype eq = line.indexOf('=');
                ASSERT_GT(eq, 0) << language << ": " << line.toStdString();
                // Names are compared case-folded, so "Cap_OK" and "cap_ok" in one file are
                // reported as the same name written twice.
                const QString name = line.left(eq).toCaseFolded();
                EXPECT_FALSE(seen.contains(name)) << language << ": twice " << line.toStdString();
                seen.insert(name);
                EXPECT_FALSE(line.mid(eq + 1).trimmed().isEmpty()) << language << ": " << line.toStdString();
            }
        }
        const QSet<QString> en = Keys(english);
        const QSet<QString> de = Keys(german);
        // The set differences run both ways, so a key present in only one language fails with its
        // name.
        for (const QString& key : en - de)
            ADD_FAILURE() << "German lacks " << key.toStdString();
        for (const QString& key : de - en)
            ADD_FAILURE() << "English lacks " << key.toStdString();
    }
}

TEST(LanguageFiles, EveryFieldNameHasADescription)
{
    const QSet<QString> keys = Keys(ReadLangFile("English.dic"));
    ASSERT_FALSE(keys.isEmpty());
    for (const QString& key : keys) {
        // Keys pair up: chopped(5) removes "_DESC", so "ExposureTime_DESC" requires
        // "ExposureTime", and every key without that suffix requires its "_DESC" partner.
        if (key.endsWith("_DESC"))
            EXPECT_TRUE(keys.contains(key.chopped(5))) << key.toStdString();
        else
            EXPECT_TRUE(keys.contains(key + "_DESC")) << key.toStdString();
    }
}

TEST(LanguageFiles, BothSetsLoadThroughTheLanguageObjects)
{
    TMultiLangObj lang;
    lang.ScanFolder(LanguagesFolder() + "/");
    // Exactly the two shipped languages must be found, English first, each entry starting with its
    // name and '='.
    ASSERT_EQ(lang.Languages.size(), 2);
    EXPECT_TRUE(lang.Languages[0].startsWith("English="));
    EXPECT_TRUE(lang.Languages[1].startsWith("German="));

    TMultiLangObj dic;
    dic.SetExtension("dic");
    dic.ScanFolder(LanguagesFolder() + "/");
    lang.SelectLanguage("German");
    // The .dic object follows the language the .lng object selected, so both of them answer in
    // German.
    dic.SelectLanguage(lang.Language);
    EXPECT_EQ(dic.Language, "German");
    EXPECT_EQ(lang.Translate("cap_cancel"), "Abbrechen");
    EXPECT_EQ(dic.Translate("Caption/Abstract"), "Bildunterschrift");
    EXPECT_EQ(dic.Translate("ExposureTime_DESC"), "Belichtungszeit in Sekunden");
}

namespace {

struct SourceFile
{
    QString Name;
    QString Code;
};

// Reads every .cpp and .h file under the program's source folders, subfolders included, and keeps
// only the bare file name for messages; files that cannot be opened are skipped.
QList<SourceFile> ProgramSources()
{
    QList<SourceFile> files;
    for (const char* folder : {"core", "ui", "tools", "mainwindow", "widgets", "shellext", "app"}) {
        QDirIterator it(SourceRoot() + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                files.append({QFileInfo(file).fileName(), QString::fromUtf8(file.readAll())});
        }
    }
    return files;
}

// The names through which a key reaches a language object: Translate itself, every function whose
// body hands its argument on to one of these (LangText, the main window's Tr), and every parameter
// that takes a key-to-text function (the status line's tr). Those that reach DicObj go to dicNames.
QSet<QString> LookupNames(const QList<SourceFile>& files, QSet<QString>& dicNames)
{
    // Captures the name of any parameter or variable declared as std::function<QString(const
    // QString&)>, with or without a trailing '&'.
    static const QRegularExpression translator(
        R"re(std::function\s*<\s*QString\s*\(\s*const\s+QString\s*&\s*\)\s*>\s*&?\s*(\w+))re");
    // A function whose parameter list has no parentheses and whose body has no braces, which is
    // the shape of a short forwarding body; group 1 is the name and group 2 the body.
    static const QRegularExpression function(R"re(\b(\w+)\s*\([^()]*\)\s*(?:const\s*)?\{([^{}]*)\})re");
    // if, for, while, switch and catch blocks have the same shape, "if (x) { ... }", and must not
    // be taken for functions.
    static const QSet<QString> keywords{"if", "for", "while", "switch", "catch"};

    QSet<QString> names{"Translate", "TranslateA"};
    for (const SourceFile& file : files) {
        for (auto m = translator.globalMatch(file.Code); m.hasNext();)
            names.insert(m.next().captured(1));
    }
    // Repeats until a pass adds nothing. Each pass rebuilds the call pattern from the names found
    // so far, so a wrapper around a wrapper is only found on a later pass.
    for (bool grew = true; grew;) {
        grew = false;
        const QRegularExpression calls("\\b(?:" + QStringList(names.begin(), names.end()).join('|') +
                                       ")\\s*\\(");
        for (const SourceFile& file : files) {
            for (auto m = function.globalMatch(file.Code); m.hasNext();) {
                const auto match = m.next();
                const QString name = match.captured(1);
                if (names.contains(name) || keywords.contains(name) || !match.captured(2).contains(calls))
                    continue;
                names.insert(name);
                // A wrapper whose body mentions DicObj is a dictionary lookup, so the literals
                // handed to it are later checked against the .dic files.
                if (match.captured(2).contains("DicObj"))
                    dicNames.insert(name);
                grew = true;
            }
        }
    }
    return names;
}

} // namespace

TEST(LanguageFiles, EveryKeyTheCodeAsksForIsShipped)
{
    const QList<SourceFile> files = ProgramSources();
    ASSERT_FALSE(files.isEmpty()) << SourceRoot().toStdString();
    QSet<QString> dicNames;
    const QSet<QString> names = LookupNames(files, dicNames);
    // A literal handed to a lookup: Translate("k"), LangObj->Translate(QStringLiteral("k")), Tr("k").
    const QRegularExpression call(
        R"re((?:(\w+)\s*(?:->|\.)\s*)?\b()re" + QStringList(names.begin(), names.end()).join('|') +
        R"re()\s*\(\s*(?:(?:QStringLiteral|QLatin1String|QString::fromLatin1)\s*\(\s*)?u?"((?:[^"\\]|\\.)*)")re");
    // Keys kept in tables and handed over later are found by their shape: every literal of
    // lower-case words joined by "_" in the program is an interface key.
    static const QRegularExpression keyLike(R"re("([a-z][a-z0-9]*(?:_[A-Za-z0-9]+)+)")re");
    // Names of environment variables (http_proxy) have that shape too, and are no keys.
    static const QRegularExpression environment(
        R"re(\b(?:qEnvironmentVariable|qgetenv|getenv)\s*\(\s*"([^"]*)")re");
    // The environment names are collected from all files before any key is gathered, so they are
    // excluded wherever they appear.
    QSet<QString> notKeys;
    for (const SourceFile& file : files)
        for (auto m = environment.globalMatch(file.Code); m.hasNext();)
            notKeys.insert(m.next().captured(1));

    QMap<QString, QString> wanted; // key -> "lng" or "dic"
    QMap<QString, QString> where;
    for (const SourceFile& file : files) {
        for (auto m = call.globalMatch(file.Code); m.hasNext();) {
            const auto match = m.next();
            // Group 1 is the object before "->" or ".", group 2 the lookup name and group 3 the
            // key. A key belongs to the dictionary when that object's name holds "Dic" in any
            // case, as in dic.Translate("x"), or when the lookup wraps DicObj.
            const bool dic = match.captured(1).contains("Dic", Qt::CaseInsensitive) ||
                             dicNames.contains(match.captured(2));
            // QMap::insert replaces, so a key found in several calls is checked against the kind
            // and file of the last call seen.
            wanted.insert(match.captured(3), dic ? "dic" : "lng");
            where.insert(match.captured(3), file.Name);
        }
        for (auto m = keyLike.globalMatch(file.Code); m.hasNext();) {
            const auto match = m.next();
            // A literal matched only by its shape never overrides a key found in a call, and it is
            // checked against the .lng files.
            if (!wanted.contains(match.captured(1)) && !notKeys.contains(match.captured(1))) {
                wanted.insert(match.captured(1), "lng");
                where.insert(match.captured(1), file.Name);
            }
        }
    }
    QHash<QString, QSet<QString>> shipped;
    for (const char* language : {"English", "German"}) {
        for (const char* ext : {"lng", "dic"}) {
            // Shipped names are case-folded like the wanted keys, so a key is found whatever case
            // either side writes it in.
            QSet<QString> folded;
            for (const QString& key : Keys(ReadLangFile(QString(language) + "." + ext)))
                folded.insert(key.toCaseFolded());
            shipped.insert(QString(language) + "." + ext, folded);
        }
    }
    // Every wanted key must be present in both languages' file of its kind, and the failure names
    // the source file that asks for it.
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        for (const char* language : {"English", "German"}) {
            const QString file = QString(language) + "." + it.value();
            EXPECT_TRUE(shipped[file].contains(it.key().toCaseFolded()))
                << file.toStdString() << " lacks \"" << it.key().toStdString() << "\" used in "
                << where[it.key()].toStdString();
        }
    }
}
