// The shipped language files, as they lie beside the program in the build tree.
#include "core/MultiLang.h"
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
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + QStringLiteral("/Languages");
}

QString SourceRoot()
{
    // This file lies in tests/core of the source tree.
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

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
    if (!f.open(QIODevice::ReadOnly))
        return file;
    file.Raw = f.readAll();
    file.Lines = platform::DecodeMarkedText(file.Raw).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : file.Lines) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            file.Values.insert(line.left(eq), line.mid(eq + 1));
    }
    return file;
}

QSet<QString> Keys(const LangFile& file)
{
    QSet<QString> keys(file.Values.keyBegin(), file.Values.keyEnd());
    keys.remove("language");
    return keys;
}

} // namespace

TEST(LanguageFiles, EnglishAndGermanAreCompleteAndMatch)
{
    for (const char* ext : {"lng", "dic"}) {
        SCOPED_TRACE(ext);
        const LangFile english = ReadLangFile(QString("English.") + ext);
        const LangFile german = ReadLangFile(QString("German.") + ext);
        ASSERT_FALSE(english.Lines.isEmpty())
            << "not copied beside the program: " << LanguagesFolder().toStdString();
        ASSERT_FALSE(german.Lines.isEmpty());
        for (const auto& [file, language] : {std::pair{&english, "English"}, std::pair{&german, "German"}}) {
            EXPECT_TRUE(file->Raw.startsWith("\xEF\xBB\xBF")) << language;
            EXPECT_EQ(file->Lines.first(), QString("language=") + language);
            QSet<QString> seen;
            for (const QString& line : file->Lines) {
                const qsizetype eq = line.indexOf('=');
                ASSERT_GT(eq, 0) << language << ": " << line.toStdString();
                const QString name = line.left(eq).toCaseFolded();
                EXPECT_FALSE(seen.contains(name)) << language << ": twice " << line.toStdString();
                seen.insert(name);
                EXPECT_FALSE(line.mid(eq + 1).trimmed().isEmpty()) << language << ": " << line.toStdString();
            }
        }
        const QSet<QString> en = Keys(english);
        const QSet<QString> de = Keys(german);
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
    ASSERT_EQ(lang.Languages.size(), 2);
    EXPECT_TRUE(lang.Languages[0].startsWith("English="));
    EXPECT_TRUE(lang.Languages[1].startsWith("German="));

    TMultiLangObj dic;
    dic.SetExtension("dic");
    dic.ScanFolder(LanguagesFolder() + "/");
    lang.SelectLanguage("German");
    dic.SelectLanguage(lang.Language);
    EXPECT_EQ(dic.Language, "German");
    EXPECT_EQ(lang.Translate("cap_cancel"), "Abbrechen");
    EXPECT_EQ(dic.Translate("Caption/Abstract"), "Bildunterschrift");
    EXPECT_EQ(dic.Translate("ExposureTime_DESC"), "Belichtungszeit in Sekunden");
}

TEST(LanguageFiles, EveryKeyTheCodeAsksForIsShipped)
{
    // Literal keys handed to a language object, and literal texts shaped like interface keys.
    static const QRegularExpression call(
        R"re((\w+)\s*(?:->|\.)\s*TranslateA?\s*\(\s*(?:QStringLiteral\s*\(\s*)?u?"((?:[^"\\]|\\.)*)")re");
    static const QRegularExpression keyLike(R"re("((?:cap|mess|text|menu|file_menu|hint)_[A-Za-z0-9_]+)")re");

    QMap<QString, QString> wanted; // key -> "lng" or "dic"
    QMap<QString, QString> where;
    for (const char* folder : {"core", "ui", "tools", "mainwindow", "widgets", "shellext", "app"}) {
        QDirIterator it(SourceRoot() + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            const QString code = QString::fromUtf8(file.readAll());
            for (auto m = call.globalMatch(code); m.hasNext();) {
                const auto match = m.next();
                const bool dic = match.captured(1).contains("Dic", Qt::CaseInsensitive);
                wanted.insert(match.captured(2), dic ? "dic" : "lng");
                where.insert(match.captured(2), QFileInfo(path).fileName());
            }
            for (auto m = keyLike.globalMatch(code); m.hasNext();) {
                const auto match = m.next();
                if (!wanted.contains(match.captured(1))) {
                    wanted.insert(match.captured(1), "lng");
                    where.insert(match.captured(1), QFileInfo(path).fileName());
                }
            }
        }
    }
    QHash<QString, QSet<QString>> shipped;
    for (const char* language : {"English", "German"}) {
        for (const char* ext : {"lng", "dic"}) {
            QSet<QString> folded;
            for (const QString& key : Keys(ReadLangFile(QString(language) + "." + ext)))
                folded.insert(key.toCaseFolded());
            shipped.insert(QString(language) + "." + ext, folded);
        }
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        for (const char* language : {"English", "German"}) {
            const QString file = QString(language) + "." + it.value();
            EXPECT_TRUE(shipped[file].contains(it.key().toCaseFolded()))
                << file.toStdString() << " lacks \"" << it.key().toStdString() << "\" used in "
                << where[it.key()].toStdString();
        }
    }
}
