/*
 * Finds the language files in a folder, reads the name each one gives itself, loads the chosen
 * file's name=value lines and answers lookups through a case-folded index. ScanFolder calls
 * ReadLanguageName for each file with the extension, and that call reuses Texts as scratch, so
 * after a scan Texts holds the head of the last file read. SelectLanguage or SelectLanguageByIndex
 * then sets FileName and calls LoadCurrent, which sorts Texts and rebuilds index_. Translate reads
 * only index_. A system locale goes through its Windows locale number to a language name of
 * LocaleLanguages.
 */
#include "base/MultiLang.h"

#include "base/TextTrim.h"
#include "platform/TextDecode.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

TMultiLangObj* LangObj = nullptr;
TMultiLangObj* DicObj = nullptr;

namespace {

// Language is lower-case and Territory upper-case, matching how LocaleIdOfPosixName normalises a
// name before it compares.
struct TPosixLocale
{
    const char* Language;
    const char* Territory;
    uint16_t Id;
};

// Windows locale numbers of the languages the program can pick from the system locale (and
// Japanese). The first row of a language is its number when the locale names no territory.
constexpr TPosixLocale PosixLocales[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0c09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1c09}, {"en", "JM", 0x2009},
    {"en", "BZ", 0x2809}, {"en", "TT", 0x2c09}, {"en", "ZW", 0x3009}, {"en", "PH", 0x3409},
    {"en", "IN", 0x4009}, {"en", "MY", 0x4409}, {"en", "SG", 0x4809}, {"fr", "FR", 0x040c},
    {"fr", "BE", 0x080c}, {"fr", "CA", 0x0c0c}, {"fr", "CH", 0x100c}, {"fr", "LU", 0x140c},
    {"fr", "MC", 0x180c}, {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0c07},
    {"de", "LU", 0x1007}, {"de", "LI", 0x1407}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"es", "ES", 0x0c0a}, {"es", "MX", 0x080a}, {"es", "GT", 0x100a}, {"es", "CR", 0x140a},
    {"es", "PA", 0x180a}, {"es", "DO", 0x1c0a}, {"es", "VE", 0x200a}, {"es", "CO", 0x240a},
    {"es", "PE", 0x280a}, {"es", "AR", 0x2c0a}, {"es", "EC", 0x300a}, {"es", "CL", 0x340a},
    {"es", "UY", 0x380a}, {"es", "PY", 0x3c0a}, {"es", "BO", 0x400a}, {"es", "SV", 0x440a},
    {"es", "HN", 0x480a}, {"es", "NI", 0x4c0a}, {"es", "PR", 0x500a}, {"es", "US", 0x540a},
    {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813}, {"pl", "PL", 0x0415}, {"ru", "RU", 0x0419},
    {"ja", "JP", 0x0411},
};

// A scan reads only this many bytes of each file, so the "language" line must lie within the first
// 1024 bytes or the file is not listed; a line cut at the limit reads cut off.
constexpr qint64 LanguageHeadSize = 1024;

// CRLF is replaced first so that it counts as one break, not two; a lone CR then breaks a line
// too. The empty piece after a final newline is dropped, so "a=1\n" gives one line, but blank
// lines in between stay.
QStringList SplitLines(const QString& text)
{
    QString normal = text;
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = normal.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The part before the first '='; empty for a line without one, so such a line matches no name.
QString NameOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.left(eq);
}

// Everything after the first '=', so "a=b=c" gives "b=c".
QString ValueOf(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// The file's first limit bytes (all when limit is negative); empty when it cannot be read.
QByteArray ReadHead(const QString& path, qint64 limit)
{
    QByteArray bytes;
    // Bytes left in the buffer by a failed read are dropped, so a failed read and an empty file
    // look the same to callers.
    if (!platform::ReadFileBytes(path, bytes, nullptr, limit))
        bytes.clear();
    return bytes;
}

} // namespace

uint16_t LocaleIdOfPosixName(const QString& name)
{
    // language[_territory][.codeset][@modifier]
    QString base = name.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
    // With "de_AT.UTF-8@euro", base is "de_AT", language "de" and territory "AT"; case is
    // normalised to match the table.
    const QString language = base.section(QLatin1Char('_'), 0, 0).toLower();
    const QString territory = base.section(QLatin1Char('_'), 1, 1).toUpper();
    if (language.isEmpty())
        return 0;
    // The first row of the language is kept as the fallback, so "de_XX" or a plain "de" gives
    // 0x0407, while an exact territory returns at once; a language with no row gives 0.
    uint16_t first = 0;
    for (const TPosixLocale& l : PosixLocales) {
        if (language != QLatin1String(l.Language))
            continue;
        if (territory == QLatin1String(l.Territory))
            return l.Id;
        if (first == 0)
            first = l.Id;
    }
    return first;
}

uint16_t SystemLocaleId()
{
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        // The first non-empty variable decides, even when it names no known locale: with LC_ALL=C,
        // LANG is never consulted and 0 comes back.
        if (!value.isEmpty())
            return LocaleIdOfPosixName(value);
    }
    return 0;
}

QString LanguageOfLocaleId(uint16_t id)
{
    // Four lower-case hex digits, as the table writes them: 0x0c07 gives "0c07".
    const QString hex = QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toLower();
    for (const TLocaleEntry& entry : LocaleLanguages) {
        // Each item is trimmed, because the table puts a space after each comma.
        const QStringList ids = QString::fromLatin1(entry.Locales).split(QLatin1Char(','));
        for (const QString& one : ids) {
            if (one.trimmed() == hex)
                return QLatin1String(entry.Language);
        }
    }
    // An unknown number, 0 included ("0000"), falls back to the first row, English.
    return QLatin1String(LocaleLanguages[0].Language);
}

void TMultiLangObj::SetExtension(const QString& ext)
{
    Extension = ext.toLower();
    if (!Extension.startsWith(QLatin1Char('.')))
        Extension.prepend(QLatin1Char('.'));
}

void TMultiLangObj::ScanFolder(const QString& folder)
{
    // Sorted by file name, so the order of the languages does not depend on the file system.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        // The suffix is lower-cased and given a dot before it is compared, so "FR.LNG" matches
        // ".lng"; a file without a suffix never matches.
        if (QLatin1Char('.') + entry.suffix().toLower() != Extension)
            continue;
        const QString path = entry.absoluteFilePath();
        const int index = ReadLanguageName(path);
        if (index >= 0)
            Languages.append(ValueOf(Texts.at(index)) + QLatin1Char('=') + path);
    }
    if (!Languages.isEmpty())
        Language = NameOf(Languages.first());
}

int TMultiLangObj::ReadLanguageName(const QString& path)
{
    // An unreadable file reads as empty and so is skipped.
    SetTexts(platform::DecodeMarkedText(ReadHead(path, LanguageHeadSize)));
    // With the index cleared, Translate gives every key back unchanged until a language is loaded
    // again.
    index_.clear(); // scratch lines, not a language's texts
    for (int i = 0; i < Texts.size(); ++i) {
        // The name is compared without regard to case, and the first such line wins.
        if (NameOf(Texts.at(i)).compare(QLatin1String("language"), Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void TMultiLangObj::LoadCurrent()
{
    SetTexts(platform::DecodeMarkedText(ReadHead(FileName, -1)));
    // Of two lines with one name, the one whose whole line sorts first wins in BuildIndex: of
    // "Title=b" and "title=a", "title=a". The sort is stable, so lines that differ only in case
    // keep their file order.
    std::stable_sort(Texts.begin(), Texts.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    BuildIndex();
}

void TMultiLangObj::SelectLanguage(const QString& name)
{
    // Reset first, so that a name not in Languages leaves no language selected and FileName empty.
    Language = QLatin1String(NoLanguage);
    LanguageIndex = -1;
    const QString wanted = name.toLower();
    for (int i = 0; i < Languages.size(); ++i) {
        const QString entryName = NameOf(Languages.at(i));
        if (entryName.toLower() != wanted)
            continue;
        LanguageIndex = i;
        Language = entryName;
        FileName = ValueOf(Languages.at(i));
        // A listed file that has since vanished keeps Language and LanguageIndex but clears
        // FileName, and the previous language's Texts and index stay in place.
        if (QFileInfo(FileName).isFile()) {
            Texts.clear();
            LoadCurrent();
        } else {
            FileName.clear();
        }
        return;
    }
    FileName.clear();
}

void TMultiLangObj::SelectLanguageByIndex(int index)
{
    Language.clear();
    LanguageIndex = index;
    if (index >= 0 && index < Languages.size())
        Language = NameOf(Languages.at(index));
    // An index out of range, or an entry with an empty name, falls back to NoLanguage with
    // LanguageIndex -1.
    if (Language.isEmpty()) {
        LanguageIndex = -1;
        Language = QLatin1String(NoLanguage);
        FileName.clear();
        return;
    }
    FileName = ValueOf(Languages.at(index));
    if (QFileInfo(FileName).isFile()) {
        Texts.clear();
        LoadCurrent();
    } else {
        FileName.clear();
    }
}

void TMultiLangObj::SelectSystemLanguage()
{
    // An unknown locale still asks for English by name; when no English file was found, nothing is
    // selected.
    SelectLanguage(LanguageOfLocaleId(SystemLocaleId()));
}

QString TMultiLangObj::Translate(const QString& key) const
{
    // A key of only blanks and control characters gives an empty text, not itself.
    if (TrimControls(key).isEmpty())
        return {};
    // The key is case-folded as in BuildIndex, so "caption" finds "Caption=". A missing key, or a
    // value that trims to empty, gives the key back untrimmed.
    const QString value = TrimControls(index_.value(key.toCaseFolded()));
    return value.isEmpty() ? key : value;
}

void TMultiLangObj::SetTexts(const QString& text)
{
    Texts = SplitLines(text);
}

void TMultiLangObj::BuildIndex()
{
    index_.clear();
    for (const QString& line : Texts) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString name = line.left(eq).toCaseFolded();
        // Lines without '=' are skipped. Only the first line per case-folded name is kept, which
        // after LoadCurrent's sort is the one that sorts first.
        if (!index_.contains(name))
            index_.insert(name, line.mid(eq + 1));
    }
}
