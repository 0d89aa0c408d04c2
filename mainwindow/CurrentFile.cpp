/*
 * Keeps the edit target and the title file in step whenever a single file is shown.
 */
#include "mainwindow/CurrentFile.h"

void TCurrentFile::ShowOne(const QString& path)
{
    editTarget_ = QStringList{path};
    if (path != titleFile_)
        titleFile_.clear();
}

QString TCurrentFile::Title(const QString& programTitle) const
{
    return titleFile_.isEmpty() ? programTitle : titleFile_;
}
