#include "ui/FileTransfer.h"

#include "core/CatalogPaths.h"
#include "core/ParentForm.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool Exists(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// path is folder or lies below it.
bool IsAtOrBelow(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

QString Clean(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

QString Reason(const std::string& error)
{
    return QString::fromLocal8Bit(error);
}

} // namespace

QString PathIn(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString RefusedName(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        return LangTextOr("mess_name_empty", "The name is empty.");
    if (name.contains(u'/') || name.contains(QChar(0)))
        return LangTextOr("mess_name_separator", "A name cannot hold \"/\".");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return LangTextOr("mess_name_dots", "\".\" and \"..\" cannot be names.");
    if (Exists(PathIn(folder, name)))
        return LangTextOr("mess_name_taken", "An item of that name exists already.");
    return {};
}

QString FreeName(const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    // A folder's name is kept whole: "2024.05" is no base and suffix.
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    QString target = PathIn(folder, name);
    for (int n = 2; Exists(target); ++n)
        target = PathIn(folder, base + QStringLiteral(" (%1)").arg(n) + suffix);
    return target;
}

TFileTransfer::TFileTransfer(TTransferAsker& asker, TSameFileSystem sameFileSystem)
    : asker_(asker), sameFileSystem_(std::move(sameFileSystem))
{
    if (!sameFileSystem_)
        sameFileSystem_ = [](const QString& path, const QString& folder) {
            return platform::SameFileSystem(platform::LocalPath(path), platform::LocalPath(folder));
        };
}

TTransferKind TFileTransfer::KindOf(const QStringList& sources, const QString& folder, bool control,
                                    bool shift) const
{
    if (control)
        return TTransferKind::Copy;
    if (shift)
        return TTransferKind::Move;
    for (const QString& source : sources) {
        if (!sameFileSystem_(source, folder))
            return TTransferKind::Copy;
    }
    return TTransferKind::Move;
}

QString TFileTransfer::Refusal(const QStringList& sources, const QString& folder) const
{
    const QString into = Clean(folder);
    for (const QString& source : sources) {
        if (IsAtOrBelow(into, Clean(source)))
            return LangTextOr("mess_into_itself",
                              "A folder cannot go into itself or into a folder it holds.");
    }
    return {};
}

bool TFileTransfer::SettlePendingEdits(const QStringList& items)
{
    // Edits not saved yet of a file that goes (or lies in a folder that goes) are asked about first.
    QStringList pending;
    for (const QString& file : asker_.PendingEditFiles()) {
        for (const QString& item : items) {
            if (IsAtOrBelow(Clean(file), Clean(item)) && !pending.contains(file))
                pending.append(file);
        }
    }
    return pending.isEmpty() || asker_.SettlePendingEdits(pending);
}

TTransferOutcome TFileTransfer::Run(const QStringList& sources, const QString& folder, TTransferKind kind)
{
    TTransferOutcome outcome;
    outcome.Refused = Refusal(sources, folder);
    if (!outcome.Refused.isEmpty())
        return outcome;
    const QString into = Clean(folder);

    if (!SettlePendingEdits(sources)) {
        outcome.Cancelled = true;
        return outcome;
    }

    for (const QString& item : sources) {
        const QString source = Clean(item);
        const QString name = QFileInfo(source).fileName();
        if (!Exists(source)) {
            outcome.Failures.append(item + QStringLiteral(": ") +
                                    LangTextOr("mess_file_gone", "it is not there any more."));
            continue;
        }
        QString target = PathIn(into, name);
        bool replace = false;
        if (QFileInfo(source).absolutePath() == into) {
            // Its own folder: a move stays where it is, a copy is a second item beside it.
            if (kind == TTransferKind::Move)
                continue;
            target = FreeName(into, name);
        } else if (Exists(target)) {
            const TClashChoice choice = asker_.AskClash(source, target);
            if (choice == TClashChoice::Cancel) {
                outcome.Cancelled = true;
                break;
            }
            if (choice == TClashChoice::Skip)
                continue;
            if (choice == TClashChoice::KeepBoth)
                target = FreeName(into, name);
            replace = choice == TClashChoice::Replace;
        }
        // A folder replaced takes the backups of its files along, but for the item that replaces it
        // when that lay inside it.
        QStringList replaced = replace && catalog_ && QFileInfo(target).isDir()
                                   ? TCatalogPaths::FilesBelow(target)
                                   : QStringList();
        replaced.removeIf([&](const QString& file) { return IsAtOrBelow(PathIn(target, file), source); });
        QString reason;
        bool arrived = false;
        const bool done = Transfer(source, target, kind, replace, arrived, reason);
        if (!done)
            outcome.Failures.append(item + QStringLiteral(": ") + reason);
        // An item that arrived though something was left behind is followed there all the same;
        // a source still in place keeps its rows.
        if (!done && !arrived)
            continue;
        QString unfollowed;
        if (!replaced.isEmpty() && !catalog_->Replaced(target, replaced, unfollowed))
            outcome.Failures.append(target + QStringLiteral(": ") + unfollowed);
        Follow({source, target, Exists(source) ? TTransferKind::Copy : TTransferKind::Move}, outcome);
    }
    return outcome;
}

bool TFileTransfer::Transfer(const QString& source, const QString& target, TTransferKind kind, bool replace,
                             bool& arrived, QString& reason)
{
    const std::string from = platform::LocalPath(source);
    const bool sameFileSystem = sameFileSystem_(source, QFileInfo(target).absolutePath());
    std::string error;
    // Into a free name: the item goes straight there.
    const auto bring = [&](const std::string& to) {
        if (kind == TTransferKind::Copy)
            return platform::CopyTree(from, to, &error);
        if (sameFileSystem)
            return platform::RenameNoReplace(from, to, &error);
        return platform::MoveByCopy(from, to, &error);
    };
    if (!replace) {
        const std::string to = platform::LocalPath(target);
        if (bring(to))
            return true;
        reason = Reason(error);
        // A copying move that could not remove its source left a whole copy.
        arrived = kind == TTransferKind::Move && !sameFileSystem && Exists(target);
        return false;
    }
    // Replacing: the item comes in beside the one it replaces under a hidden free name, then takes
    // its place in one step; until then the old one stays whole.
    const QString folder = QFileInfo(target).absolutePath();
    const QString partPath = FreeName(folder, u'.' + QFileInfo(target).fileName() + QStringLiteral(".part"));
    const std::string part = platform::LocalPath(partPath);
    const bool copied = kind == TTransferKind::Copy || !sameFileSystem;
    if (!(copied ? platform::CopyTree(from, part, &error) : platform::RenameNoReplace(from, part, &error))) {
        reason = Reason(error);
        return false;
    }
    if (!platform::ReplaceWith(part, platform::LocalPath(target), &error)) {
        reason = Reason(error);
        // Nothing was replaced: the item goes back, or its copy goes.
        if (copied)
            platform::RemoveTree(part);
        else
            platform::RenameNoReplace(part, from);
        return false;
    }
    // The item is in place: what is left to remove (the folder replaced, the source of a copying
    // move) no longer decides whether it arrived.
    arrived = true;
    if (Exists(partPath) && !platform::RemoveTree(part, &error)) {
        reason = Reason(error);
        return false;
    }
    if (kind == TTransferKind::Move && copied && !platform::RemoveTree(from, &error)) {
        reason = QStringLiteral("copied to %1, but %2").arg(target, Reason(error));
        return false;
    }
    return true;
}

void TFileTransfer::Follow(const TTransferStep& step, TTransferOutcome& outcome)
{
    outcome.Done.push_back(step);
    if (!catalog_)
        return;
    QString reason;
    const bool followed = step.Kind == TTransferKind::Move
                              ? catalog_->Moved(step.Source, step.Target, reason)
                              : catalog_->Copied(step.Source, step.Target, reason);
    // The item went; only its stored thumbnail and backup stayed behind.
    if (!followed)
        outcome.Failures.append(step.Target + QStringLiteral(": ") + reason);
}
