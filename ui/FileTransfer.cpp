#include "ui/FileTransfer.h"

#include "core/CatalogPaths.h"
#include "core/ParentForm.h"
#include "platform/FileOps.h"
#include "platform/FolderNames.h"
#include "platform/LocalPath.h"
#include "platform/PathChain.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <set>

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

// A folder itself, not a link to one.
bool IsRealFolder(const QString& path)
{
    const QFileInfo info(path);
    return info.isDir() && !info.isSymLink();
}

} // namespace

QString PathIn(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString UndecodableReason()
{
    return LangTextOr("mess_name_undecodable",
                      "Its name is not valid UTF-8: the program leaves it alone. Rename it in a file "
                      "manager or a terminal.");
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

QString FreeName(const QString& folder, const QString& name, bool isFolder)
{
    const QFileInfo info(name);
    // A folder's name is kept whole: "2024.05" is no base and suffix.
    const QString base = isFolder ? name : info.completeBaseName();
    const QString suffix = isFolder || info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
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
        // The spelling first, then what the paths lead to: "alias/sub" is "real/sub" when alias is a
        // link to real, and a copy of real/sub into it would recurse until names grow too long.
        if (IsAtOrBelow(into, Clean(source)) ||
            platform::LiesWithin(platform::LocalPath(into), platform::LocalPath(Clean(source))))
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

struct TFileTransfer::TItem
{
    TTransferKind Kind = TTransferKind::Move;
    // The item and what lies in it move by a rename.
    bool SameFileSystem = true;
    // The item itself, where a merge of it starts.
    QString Source;
};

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

    forAll_.reset();
    leftOut_.clear();
    for (const QString& path : sources) {
        const QString source = Clean(path);
        const QString name = QFileInfo(source).fileName();
        if (!Exists(source)) {
            outcome.Failures.append(path + QStringLiteral(": ") +
                                    LangTextOr("mess_file_gone", "it no longer exists."));
            continue;
        }
        const TItem item{kind, sameFileSystem_(source, into), source};
        if (QFileInfo(source).absolutePath() == into) {
            // Its own folder: a move stays where it is, a copy is a second item beside it.
            if (kind == TTransferKind::Copy)
                Bring(item, source, FreeName(into, name, IsRealFolder(source)), outcome);
            continue;
        }
        if (!Place(item, source, PathIn(into, name), outcome))
            break;
    }
    for (const std::string& name : leftOut_)
        outcome.LeftOut.append(QString::fromUtf8(name));
    return outcome;
}

bool TFileTransfer::Place(const TItem& item, const QString& source, const QString& target,
                          TTransferOutcome& outcome)
{
    if (!Exists(target)) {
        Bring(item, source, target, outcome);
        return true;
    }
    const bool sourceFolder = IsRealFolder(source);
    const bool targetFolder = IsRealFolder(target);
    const QString folder = QFileInfo(target).absolutePath();
    const QString name = QFileInfo(target).fileName();
    // The item is there already, reached by another path (a link, a mount of the folder): a move
    // leaves it, a copy is a second one beside it. Replacing it by its own copy and then removing
    // the source would remove the only one.
    if (platform::SameEntry(platform::LocalPath(source), platform::LocalPath(target))) {
        if (item.Kind == TTransferKind::Copy)
            Bring(item, source, FreeName(folder, name, sourceFolder), outcome);
        return true;
    }
    // A link to a folder is no folder here: a merge through it would write where it points.
    if (sourceFolder && targetFolder)
        return Merge(item, source, target, outcome);
    switch (Ask(source, target)) {
    case TClashChoice::Cancel:
        outcome.Cancelled = true;
        return false;
    case TClashChoice::Skip:
        return true;
    case TClashChoice::KeepBoth:
        Bring(item, source, FreeName(folder, name, sourceFolder), outcome);
        return true;
    case TClashChoice::Replace:
        break;
    }
    // A folder's content is never given up for a file, nor a file for a folder: both stay.
    if (sourceFolder || targetFolder) {
        outcome.Failures.append(source + QStringLiteral(": ") +
                                LangTextOr("mess_file_folder_clash",
                                           "a file and a folder cannot replace each other; both were kept."));
        return true;
    }
    // The edits of the file replaced belong to it alone: settled before it goes.
    if (!SettlePendingEdits({target})) {
        outcome.Cancelled = true;
        return false;
    }
    ReplaceFile(item, source, target, outcome);
    return true;
}

bool TFileTransfer::Merge(const TItem& item, const QString& source, const QString& target,
                          TTransferOutcome& outcome)
{
    const std::string from = platform::LocalPath(source);
    const auto fail = [&](const QString& reason) {
        outcome.Failures.append(source + QStringLiteral(": ") + reason);
        return true;
    };
    std::string error;
    // Another file system mounted inside the item is not entered, as a plain copy or move does not
    // enter it; the item itself may be one, unless a move would empty it.
    if ((source != item.Source || item.Kind == TTransferKind::Move) &&
        !platform::CheckNotMountPoint(from, &error))
        return fail(Reason(error));
    // The names are read first, as their bytes: the folder changes as its items go.
    std::vector<platform::TNamedEntry> entries;
    if (!platform::ReadFolderNames(from, entries, &error))
        return fail(Reason(error));
    std::ranges::sort(entries, {}, &platform::TNamedEntry::Name);
    std::set<std::string> listed;
    for (const platform::TNamedEntry& entry : entries) {
        listed.insert(entry.Name);
        // No text leads back to such a name: it is named, its bytes escaped, and stays where it is.
        if (!entry.ValidUtf8) {
            outcome.Failures.append(PathIn(source, QString::fromUtf8(platform::ShownName(entry.Name))) +
                                    QStringLiteral(": ") + UndecodableReason());
            continue;
        }
        const QString name = QString::fromUtf8(entry.Name);
        if (!Place(item, PathIn(source, name), PathIn(target, name), outcome))
            return false;
    }
    if (item.Kind != TTransferKind::Move)
        return true;
    // A moved folder goes when nothing is left in it: what was skipped, failed or came in
    // meanwhile keeps it.
    if (platform::RemoveEmptyFolder(from)) {
        Stepped();
        // Its files' rows have followed them one by one; the views follow the folder.
        outcome.Done.push_back({source, target, TTransferKind::Move});
        return true;
    }
    // What was skipped or failed is known; what came in meanwhile is named here.
    entries.clear();
    QStringList appeared;
    if (platform::ReadFolderNames(from, entries)) {
        for (const platform::TNamedEntry& entry : entries) {
            if (!listed.count(entry.Name))
                appeared.append(QString::fromUtf8(platform::ShownName(entry.Name)));
        }
    }
    if (!appeared.isEmpty())
        fail(LangTextOr("mess_left_appeared", "left in place what appeared meanwhile: %1")
                 .arg(appeared.join(QStringLiteral(", "))));
    return true;
}

void TFileTransfer::Bring(const TItem& item, const QString& source, const QString& target,
                          TTransferOutcome& outcome)
{
    const std::string from = platform::LocalPath(source);
    const std::string to = platform::LocalPath(target);
    std::string error;
    bool done = false;
    if (item.Kind == TTransferKind::Copy)
        done = platform::CopyTree(from, to, &error, &leftOut_);
    else if (item.SameFileSystem)
        done = platform::RenameNoReplace(from, to, &error);
    else
        done = platform::MoveByCopy(from, to, &error, nullptr, &leftOut_);
    Stepped();
    if (!done) {
        outcome.Failures.append(source + QStringLiteral(": ") + Reason(error));
        // A copying move that could not remove its source left a whole copy, followed like a copy;
        // a source still in place otherwise keeps its rows.
        if (!(item.Kind == TTransferKind::Move && !item.SameFileSystem && Exists(target)))
            return;
    }
    Follow({source, target, Exists(source) ? TTransferKind::Copy : TTransferKind::Move}, outcome);
}

void TFileTransfer::ReplaceFile(const TItem& item, const QString& source, const QString& target,
                                TTransferOutcome& outcome)
{
    const std::string from = platform::LocalPath(source);
    const std::string to = platform::LocalPath(target);
    std::string error;
    const auto fail = [&](const QString& reason) {
        outcome.Failures.append(source + QStringLiteral(": ") + reason);
    };
    if (item.Kind == TTransferKind::Move && item.SameFileSystem) {
        // Renamed over the old file in one step: the file is at one of its two names at any moment.
        const bool done = platform::ReplaceWith(from, to, &error);
        Stepped();
        if (!done)
            return fail(Reason(error));
        return Follow({source, target, TTransferKind::Move}, outcome);
    }
    // A copy comes in beside the file it replaces under a marked hidden name, held while it is made
    // so that no listing takes it for a leftover, then takes its place in one step; until then the
    // old file stays whole, and what a killed copy leaves is known as ours and goes with the next
    // listing.
    platform::TReplacingCopy replacement(to);
    platform::TCopyRecord copied;
    bool done = replacement.Copy(from, copied, &error, &leftOut_);
    Stepped();
    if (!done)
        return fail(Reason(error));
    done = replacement.Replace(&error);
    Stepped();
    if (!done)
        return fail(Reason(error));
    if (item.Kind == TTransferKind::Move) {
        // The source goes only once the copy under its new name is on disk, and only while it is
        // the file that was copied: a version saved there meanwhile stays, and is named.
        done = platform::SyncFolder(platform::LocalPath(QFileInfo(target).absolutePath()), &error) &&
               platform::RemoveCopied(from, copied, &error);
        Stepped();
        if (!done) {
            fail(QStringLiteral("copied to %1, but %2").arg(target, Reason(error)));
            return Follow({source, target, TTransferKind::Copy}, outcome);
        }
    }
    Follow({source, target, item.Kind}, outcome);
}

TClashChoice TFileTransfer::Ask(const QString& source, const QString& target)
{
    if (forAll_)
        return *forAll_;
    bool forAll = false;
    const TClashChoice choice = asker_.AskClash(source, target, forAll);
    if (forAll && choice != TClashChoice::Cancel)
        forAll_ = choice;
    return choice;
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

void TFileTransfer::Stepped() const
{
    if (afterStep_)
        afterStep_();
}
