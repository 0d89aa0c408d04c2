// Going through the selected files as the current image, one at a time, for the tools that read
// each file's metadata through the panels (information sheets, CSV export).
#pragma once

#include "core/MainWindowIntf.h"

#include <QString>
#include <QStringList>
#include <functional>

// The work on file i of the list once it is the current image.
using TLoadedFileWork = std::function<TBatchResult(int i, const QString& path, QString& error)>;

// Runs work on each file of files in list order through the main window's batch protocol (wait
// form captioned by captionKey from two files on, Cancel, progress). A file that is gone is skipped
// silently; one that cannot be read fails with a reason and gets no work. The image current before
// is current again afterwards, so the panels and what they edit stay the same file. Nothing runs
// without a main window.
TBatchRun ForEachLoadedFile(const QStringList& files, const QString& captionKey, const TLoadedFileWork& work);
