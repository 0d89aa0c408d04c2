#include "core/BatchProgress.h"

#include "core/ParentForm.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

void TBatchProgress::Begin(int total)
{
    cancelled_ = false;
    emit Started(total);
}

bool TBatchProgress::Enter()
{
    if (running_)
        return false;
    running_ = true;
    return true;
}

void TBatchProgress::Leave()
{
    running_ = false;
    emit Ended();
}

namespace {

// Each reason takes lines of its own.
constexpr qsizetype MaxReasons = 12;

} // namespace

QString UnchangedFilesText(const QList<TBatchFile>& files, int limit)
{
    bool oneFolder = true;
    for (const TBatchFile& file : files)
        oneFolder = oneFolder && QFileInfo(file.Path).path() == QFileInfo(files.first().Path).path();
    if (limit <= 0)
        limit = oneFolder ? 60 : 20;
    // The reasons in the order they first came, each with its files.
    QStringList reasons;
    QList<QStringList> names;
    int shown = 0;
    for (const TBatchFile& file : files) {
        if (shown == limit)
            break;
        const QString reason = file.Reason.isEmpty()
                                   ? LangTextOr("mess_error", "The file could not be processed.")
                                   : file.Reason;
        qsizetype at = reasons.indexOf(reason);
        if (at < 0) {
            // Reasons that name their file differ for each: their list ends sooner.
            if (reasons.size() == MaxReasons)
                break;
            at = reasons.size();
            reasons.append(reason);
            names.append(QStringList());
        }
        ++shown;
        names[at].append(oneFolder ? QFileInfo(file.Path).fileName() : QDir::toNativeSeparators(file.Path));
    }
    QString text = LangTextOr("mess_files_unchanged", "These files could not be changed:");
    for (qsizetype i = 0; i < reasons.size(); ++i)
        text +=
            QStringLiteral("\n\n") + reasons[i] + QStringLiteral("\n") + names[i].join(QStringLiteral(", "));
    if (files.size() > shown)
        text +=
            QStringLiteral("\n\n") + LangTextOr("mess_and_more", "... and %1 more").arg(files.size() - shown);
    return text;
}
