#include "core/qmDataHelper.h"

#include "platform/TextDecode.h"
#include "core/qmDm.h"

#include <QCryptographicHash>
#include <QFile>

QString PathHash(const QString& path)
{
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

QByteArray EncodeBackupLines(const QStringList& lines)
{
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

QStringList DecodeBackupLines(const QByteArray& bytes)
{
    // Stateless: a blob cut at an odd byte shows U+FFFD where the cut is.
    const QString text = platform::DecodeMarkedText(bytes, QStringConverter::Flag::Stateless);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

TDataHelper::TDataHelper() : TDataHelper(DM->Catalog()) {}

TDataHelper::TDataHelper(TSqliteDb& database) : TDataBaseObj(database)
{
    if (!Database.Connected())
        Database.Connect();
}

bool TDataHelper::StoreBackup(const QString& path, const QStringList& lines)
{
    return RunInTransaction([&] {
        TSqliteStatement store = NewQuery("INSERT INTO IMAGES (PATHHASH, BACKUP) VALUES (?1, ?2) "
                                          "ON CONFLICT (PATHHASH) DO UPDATE SET BACKUP = excluded.BACKUP");
        store.Bind(1, PathHash(path)).BindBlob(2, EncodeBackupLines(lines));
        store.Step();
    });
}

bool TDataHelper::HasBackup(const QString& path)
{
    TSqliteStatement query = NewQuery("SELECT 1 FROM IMAGES WHERE PATHHASH = ?1");
    query.Bind(1, PathHash(path));
    return query.Step();
}

bool TDataHelper::LoadBackup(const QString& path, QStringList& lines)
{
    TSqliteStatement query = NewQuery("SELECT BACKUP FROM IMAGES WHERE PATHHASH = ?1");
    query.Bind(1, PathHash(path));
    if (!query.Step())
        return false;
    lines = DecodeBackupLines(query.Blob(0));
    return true;
}
