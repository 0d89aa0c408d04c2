// savebatch FOLDER NAME=TEXT...: saves Exif fields (by their panel row names) into every .jpg file of
// FOLDER the way the window's batch save does: one save job, each file read and prepared in turn on
// this thread, its write handed to the batch writers. Prints the number of files saved, or the first
// failure and exits 1. The save-path kill test runs it and kills it at random moments.
#include "core/SaveJob.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: savebatch FOLDER NAME=TEXT...\n");
        return 2;
    }
    TMetaEdit edit;
    for (int i = 2; i < argc; ++i) {
        const QString field = QString::fromUtf8(argv[i]);
        const qsizetype eq = field.indexOf(u'=');
        if (eq <= 0)
            return std::printf("not NAME=TEXT: %s\n", argv[i]), 2;
        edit.Exif.push_back({field.left(eq), field.mid(eq + 1)});
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.path().extension() == ".jpg")
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    QStringList paths;
    for (const auto& file : files)
        paths.append(QString::fromStdString(file.string()));
    TSaveJob job(paths, edit);
    job.RunHere();
    int saved = 0;
    QString failure;
    for (const TSaveOutcome& outcome : job.Outcomes()) {
        saved += outcome.State == TSaveState::Done ? 1 : 0;
        if (outcome.State == TSaveState::Failed && failure.isEmpty())
            failure = outcome.Path + QStringLiteral(": ") + outcome.Reason;
    }
    if (!failure.isEmpty())
        return std::printf("%s\n", failure.toUtf8().constData()), 1;
    std::printf("%d\n", saved);
    return 0;
}
