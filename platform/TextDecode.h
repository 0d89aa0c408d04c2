// Text files written by the Windows program: the byte-order mark, where there is one, says the encoding.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>

namespace platform {

// UTF-16 LE or BE or UTF-8 by byte-order mark (the mark itself dropped); without a mark UTF-8, or
// Latin-1 when the bytes are not UTF-8, so that a file in an 8-bit code page still gives its ASCII.
// utf16Flags go to the UTF-16 decoder: with Stateless an odd last byte gives U+FFFD instead of
// vanishing.
QString DecodeMarkedText(const QByteArray& bytes,
                         QStringConverter::Flags utf16Flags = QStringConverter::Flag::Default);

} // namespace platform
