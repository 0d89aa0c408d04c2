// Text files the program reads (language files, lists, templates): the byte-order mark, where there is
// one, says the encoding.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

namespace platform {

// Decodes bytes that are neither marked nor UTF-8.
using TUnmarkedDecoder = QString (*)(const QByteArray& bytes);

// UTF-16 LE or BE or UTF-8 by byte-order mark (the mark itself dropped); without a mark UTF-8, or,
// when the bytes are not UTF-8, unmarked (Latin-1 when none is given), so that a file in an 8-bit
// code page still gives its ASCII. utf16Flags go to the UTF-16 decoder: with Stateless an odd last
// byte gives U+FFFD instead of vanishing.
QString DecodeMarkedText(const QByteArray& bytes,
                         QStringConverter::Flags utf16Flags = QStringConverter::Flag::Default,
                         TUnmarkedDecoder unmarked = nullptr);

// The whole file at path into bytes, or its first maxBytes when that is not negative; false, with
// the system's reason in error when given, when it cannot be opened or read.
bool ReadFileBytes(const QString& path, QByteArray& bytes, QString* error = nullptr, qint64 maxBytes = -1);

} // namespace platform
