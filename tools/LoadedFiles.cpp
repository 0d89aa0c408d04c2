/*
 * Makes each file the main window's current image through the batch, calls work on it, and tracks
 * which file the image holds so that the one current before can be loaded again at the end. The
 * index i advances on every callback, skipped files included, so it follows the list position.
 */
#include "tools/LoadedFiles.h"

#include "core/qmDm.h"

#include <QFileInfo>

TBatchRun ForEachLoadedFile(const QStringList& files, const QString& captionKey, const TLoadedFileWork& work)
{
    if (!MainWindow)
        return {};
    const QString before = DM ? QString::fromStdU16String(DM->ImageMain.Params.FILENAME) : QString();
    // What the current image holds now; empty after a failed load (a partial record).
    QString current = before;
    int i = -1;
    const TBatchRun run = MainWindow->RunBatch(files, captionKey, [&](const QString& path, QString& error) {
        ++i;
        if (!QFileInfo(path).isFile())
            return TBatchResult::Skipped;
        // Cleared before loading because a failed load leaves a partial record; the comparison at
        // the end then forces the earlier file to be reloaded.
        current.clear();
        if (!MainWindow->LoadFile(path)) {
            error = QStringLiteral("The file could not be read.");
            return TBatchResult::Failed;
        }
        current = path;
        return work(i, path, error);
    });
    // Reloads only when another file ended up current; with no file current before, nothing is
    // reloaded.
    if (!before.isEmpty() && current != before)
        MainWindow->LoadFile(before);
    return run;
}
