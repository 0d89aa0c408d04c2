/*
 * Reads each file into a fresh TImageIO local to the callback, so no record carries over between
 * files and the window's image is left alone. The index i advances on every callback, skipped
 * files included, so it follows the list position.
 */
#include "tools/ReadFiles.h"

#include "core/FileRecord.h"
#include "imaging/ImageIO.h"

#include <QFileInfo>

TBatchRun ForEachReadFile(const QStringList& files, const QString& captionKey, const TReadFileWork& work)
{
    if (!MainWindow)
        return {};
    int i = -1;
    return MainWindow->RunBatch(files, captionKey, [&](const QString& path, QString& error) {
        ++i;
        if (!QFileInfo(path).isFile())
            return TBatchResult::Skipped;
        TImageIO image;
        if (!ReadFileRecord(path, image)) {
            error = QStringLiteral("The file could not be read.");
            return TBatchResult::Failed;
        }
        return work(i, path, image, error);
    });
}
