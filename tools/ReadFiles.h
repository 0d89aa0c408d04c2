// Going through the selected files for the tools that write each file's metadata lines
// (information sheets, CSV export): each file is read into a record of its own.
#pragma once

#include "core/MainWindowIntf.h"

#include <QString>
#include <QStringList>
#include <functional>

class TImageIO;

// The work on file i of the list, read into image.
using TReadFileWork =
    std::function<TBatchResult(int i, const QString& path, const TImageIO& image, QString& error)>;

// Runs work on each file of files in list order through the main window's batch protocol (wait
// form captioned by captionKey from two files on, Cancel, progress). A file that is gone is skipped
// silently; one that cannot be read fails with a reason and gets no work. The window's current
// image, its panels and their edits are not touched. Nothing runs without a main window.
TBatchRun ForEachReadFile(const QStringList& files, const QString& captionKey, const TReadFileWork& work);
