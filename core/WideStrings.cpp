/*
 * Converts text lists to and from file bytes, and reads or writes them through the platform layer.
 * Saving always writes UTF-16LE behind a byte-order mark. Loading picks the encoding by the mark
 * and passes FromAnsi as the decoder for unmarked bytes that are not UTF-8.
 */
#include "core/WideStrings.h"

#include "core/AnsiText.h"
#include "platform/LocalPath.h"
#include "platform/SafeWrite.h"
#include "platform/TextDecode.h"

#include <span>
#include <string>

namespace {

QString FromAnsi(const QByteArray& bytes)
{
    return AnsiToText(std::string_view(bytes.constData(), size_t(bytes.size())));
}

} // namespace

QByteArray WideLinesToBytes(const QStringList& lines)
{
    // The mark FF FE comes first, then each UTF-16 code unit with its low byte before its high
    // byte: "A" (U+0041) becomes 41 00.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QString& line : lines) {
        for (QChar c : line + QStringLiteral("\r\n")) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF));
            bytes.append(char(u >> 8));
        }
    }
    return bytes;
}

QStringList WideLinesFromBytes(const QByteArray& bytes)
{
    const QString text = platform::DecodeMarkedText(bytes, QStringConverter::Flag::Stateless, FromAnsi);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break: skipping the LF keeps "a\r\nb" at two lines instead of three
        // with an empty one between.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // A trailing break adds no empty last line: "a\nb\n" gives "a" and "b", while "a\n\nb" keeps
    // the empty middle line.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

bool LoadWideLines(const QString& path, QStringList& lines, QString& reason)
{
    QByteArray bytes;
    if (!platform::ReadFileBytes(path, bytes, &reason))
        return false;
    lines = WideLinesFromBytes(bytes);
    return true;
}

bool SaveWideLines(const QString& path, const QStringList& lines, QString& reason)
{
    const QByteArray bytes = WideLinesToBytes(lines);
    std::string why;
    if (platform::WriteSharedFile(
            platform::LocalPath(path),
            std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())), &why))
        return true;
    reason = QString::fromLocal8Bit(why);
    return false;
}
