// What a drop or a paste of files and folders into a folder does, as file managers do it: a move
// within one file system, a copy across file systems (Ctrl copies, Shift moves), a folder never into
// itself, a folder merged into a folder of the same name, a file name that exists already asked
// about, pending edits of a file moved or replaced asked about first. The questions go to an asker,
// so that the rules run without dialogs.
#pragma once

#include "platform/FileOps.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TCatalogPaths;

enum class TTransferKind
{
    Move,
    Copy,
};

// What goes to a name that exists already. Two folders of one name are never asked about: the one
// dropped merges into the one there, and its files are asked about one by one.
enum class TClashChoice
{
    Replace,  // the file dropped takes the place of the one there (a file never replaces a folder)
    Skip,     // this item is left where it is
    KeepBoth, // the item dropped gets a free name: "name (2).jpg"
    Cancel,   // this item and the ones after it are left
};

class TTransferAsker
{
public:
    virtual ~TTransferAsker() = default;
    // target exists already; source would go there. forAll (false when asked): set, the answer
    // holds for every further clash of this transfer, which is then not asked about.
    virtual TClashChoice AskClash(const QString& source, const QString& target, bool& forAll) = 0;
    // The files whose edits are not saved yet; empty when there are none.
    virtual QStringList PendingEditFiles() const = 0;
    // Asks what becomes of the pending edits of files (among the items about to go) before
    // anything goes; false stops the whole transfer.
    virtual bool SettlePendingEdits(const QStringList& files) = 0;
};

// One item that went. A folder merged into another goes item by item; once emptied by a move, it
// is a step of its own after them.
struct TTransferStep
{
    QString Source;
    QString Target;
    TTransferKind Kind = TTransferKind::Move;
};

struct TTransferOutcome
{
    // The whole transfer was refused before anything went; the reason.
    QString Refused;
    // Stopped by the asker (pending edits, or Cancel at a clash).
    bool Cancelled = false;
    std::vector<TTransferStep> Done;
    // One "path: reason" per item that failed.
    QStringList Failures;
    // The extended attributes and ACLs that the target's disk could not keep: the copies were made
    // without them. Their names, each once.
    QStringList LeftOut;
};

// A name typed for a file or folder in folder: the reason it is refused, empty when it is fine.
// Refused: empty, with "/" or NUL, "." or "..", or the name of an existing item.
QString RefusedName(const QString& folder, const QString& name);
// A name in folder that is not taken: name, else "base (2).ext", "base (3).ext", ...; a folder's
// name is kept whole: "2024.05 (2)".
QString FreeName(const QString& folder, const QString& name, bool isFolder = false);
// path in folder; the root folder ends in its separator already.
QString PathIn(const QString& folder, const QString& name);
// Why an item whose name is not valid UTF-8 is left alone.
QString UndecodableReason();

class TFileTransfer
{
public:
    // Whether a path and a folder lie on one file system; the real check when none is given.
    using TSameFileSystem = std::function<bool(const QString& path, const QString& folder)>;

    explicit TFileTransfer(TTransferAsker& asker, TSameFileSystem sameFileSystem = {});

    // Rows of moved and copied items follow them in catalog (none: no catalogue).
    void SetCatalog(TCatalogPaths* catalog) { catalog_ = catalog; }
    // Called after each change on disk (an item copied, renamed, put in place or removed), so that
    // a test can stop the transfer between any two of them.
    void SetAfterStep(std::function<void()> afterStep) { afterStep_ = std::move(afterStep); }

    // The kind a drop with these keys makes: Ctrl copies, Shift moves; without either, a move when
    // every source lies on the folder's file system, else a copy.
    TTransferKind KindOf(const QStringList& sources, const QString& folder, bool control, bool shift) const;
    // Why sources cannot go into folder at all (one of them is the folder or holds it, also by
    // another path through links); empty when they can. A folder that is gone fails item by item,
    // each with its reason.
    QString Refusal(const QStringList& sources, const QString& folder) const;
    // Asks about the pending edits of the files among items (or below the folders among them), when
    // there are any; false when the asker stops the operation.
    bool SettlePendingEdits(const QStringList& items);
    // Moves or copies sources into folder. A move into the folder an item lies in already leaves it
    // there; a copy there keeps both. A folder whose name is taken by a folder merges into it; a
    // source folder of a move goes only once it is empty.
    TTransferOutcome Run(const QStringList& sources, const QString& folder, TTransferKind kind);

private:
    struct TItem; // what one item of a run shares with the ones inside it

    // source to target, which may exist; false when the run is to stop (cancelled).
    bool Place(const TItem& item, const QString& source, const QString& target, TTransferOutcome& outcome);
    // The items of the folder source into the folder target, one by one.
    bool Merge(const TItem& item, const QString& source, const QString& target, TTransferOutcome& outcome);
    // source to the free name target.
    void Bring(const TItem& item, const QString& source, const QString& target, TTransferOutcome& outcome);
    // The file (or link) source in the place of the file target.
    void ReplaceFile(const TItem& item, const QString& source, const QString& target,
                     TTransferOutcome& outcome);
    TClashChoice Ask(const QString& source, const QString& target);
    void Follow(const TTransferStep& step, TTransferOutcome& outcome);
    void Stepped() const;

    TTransferAsker& asker_;
    TSameFileSystem sameFileSystem_;
    TCatalogPaths* catalog_ = nullptr;
    std::function<void()> afterStep_;
    // An answer given for every further clash of the run.
    std::optional<TClashChoice> forAll_;
    // What the copies of the run left out.
    platform::TLeftOut leftOut_;
};
