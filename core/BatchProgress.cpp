#include "core/BatchProgress.h"

#include "core/ParentForm.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <utility>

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
    // What ran the batch settles what it changed (marks cleared, panels read again) right after it
    // returns: Ended comes from the event loop, once that code is through.
    if (std::exchange(endPending_, true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            endPending_ = false;
            // A batch begun meanwhile says its own end.
            if (!running_)
                emit Ended();
        },
        Qt::QueuedConnection);
}

namespace {

// Each reason takes lines of its own.
constexpr qsizetype MaxReasons = 12;

// Whether text goes on with more of a name at at: a longer path that starts with the file's.
bool NameGoesOn(const QString& text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const QChar c = text[at];
    if (c == u'.')
        return at + 1 < text.size() && text[at + 1].isLetterOrNumber();
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'/';
}

// The kind of a file's reason: its text with the file's own path left out, so that a reason that
// names each file it is about gathers them all under one heading.
QString KindOf(const TBatchFile& file)
{
    QString reason =
        file.Reason.isEmpty() ? LangTextOr("mess_error", "The file could not be processed.") : file.Reason;
    if (file.Path.isEmpty())
        return reason;
    const QString mark = QStringLiteral("\u2026");
    for (qsizetype at = reason.indexOf(file.Path); at >= 0; at = reason.indexOf(file.Path, at)) {
        if (NameGoesOn(reason, at + file.Path.size())) {
            at += file.Path.size();
            continue;
        }
        reason.replace(at, file.Path.size(), mark);
        at += mark.size();
    }
    return reason;
}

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
        const QString reason = KindOf(file);
        qsizetype at = reasons.indexOf(reason);
        if (at < 0) {
            // Reasons that differ for each file besides its name: their list ends sooner.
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
