// A compound file (the container of the older office formats) that holds one stream below its root.
#pragma once

#include <QByteArray>
#include <QString>

// The file's bytes: version 3 with 512-byte sectors. A stream shorter than 4096 bytes is padded with
// zeros to that size so that it lives in ordinary sectors (no mini stream is needed); readers take
// the stream's records and ignore the padding. name: at most 31 characters.
QByteArray CompoundFileWithStream(const QString& name, const QByteArray& stream);
