// What a drop or a paste of files and folders into a folder does, as file managers do it: a move
// within one file system, a copy across file systems (Ctrl copies, Shift moves), a folder never into
// itself, a name that exists already asked about, pending edits of a moved file asked about first.
// The questions go to an asker, so that the rules run without dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TCatalogPaths;

enum class TTransferKind
{
    Move,
    Copy,
};

// What goes to a name that exists already.
enum class TClashChoice
{
    Replace,  // the item dropped takes the place of the one there
    Skip,     // this item is left where it is
    KeepBoth, // the item dropped gets a free name: "name (2).jpg"
    Cancel,   // this item and the ones after it are left
};

class TTransferAsker
{
public:
    virtual ~TTransferAsker() = default;
    // target exists already; source would go there.
    virtual TClashChoice AskClash(const QString& source, const QString& target) = 0;
    // The files whose edits are not saved yet; empty when there are none.
    virtual QStringList PendingEditFiles() const = 0;
    // Asks what becomes of the pending edits of files (among the items about to go) before
    // anything goes; false stops the whole transfer.
    virtual bool SettlePendingEdits(const QStringList& files) = 0;
};

// One item that went.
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
};

// A name typed for a file or folder in folder: the reason it is refused, empty when it is fine.
// Refused: empty, with "/" or NUL, "." or "..", or the name of an existing item.
QString RefusedName(const QString& folder, const QString& name);
// A name in folder that is not taken: name, else "base (2).ext", "base (3).ext", ...
QString FreeName(const QString& folder, const QString& name);
// path in folder; the root folder ends in its separator already.
QString PathIn(const QString& folder, const QString& name);

class TFileTransfer
{
public:
    // Whether a path and a folder lie on one file system; the real check when none is given.
    using TSameFileSystem = std::function<bool(const QString& path, const QString& folder)>;

    explicit TFileTransfer(TTransferAsker& asker, TSameFileSystem sameFileSystem = {});

    // Rows of moved and copied items follow them in catalog (none: no catalogue).
    void SetCatalog(TCatalogPaths* catalog) { catalog_ = catalog; }

    // The kind a drop with these keys makes: Ctrl copies, Shift moves; without either, a move when
    // every source lies on the folder's file system, else a copy.
    TTransferKind KindOf(const QStringList& sources, const QString& folder, bool control, bool shift) const;
    // Why sources cannot go into folder at all (one of them is the folder or holds it); empty when
    // they can. A folder that is gone fails item by item, each with its reason.
    QString Refusal(const QStringList& sources, const QString& folder) const;
    // Asks about the pending edits of the files among items (or below the folders among them), when
    // there are any; false when the asker stops the operation.
    bool SettlePendingEdits(const QStringList& items);
    // Moves or copies sources into folder. A move into the folder an item lies in already leaves it
    // there; a copy there keeps both.
    TTransferOutcome Run(const QStringList& sources, const QString& folder, TTransferKind kind);

private:
    // One item to target; false with the reason. arrived: the item is whole at target, also when
    // something could not be removed afterwards (the source of a copying move, the folder replaced).
    bool Transfer(const QString& source, const QString& target, TTransferKind kind, bool replace,
                  bool& arrived, QString& reason);
    void Follow(const TTransferStep& step, TTransferOutcome& outcome);

    TTransferAsker& asker_;
    TSameFileSystem sameFileSystem_;
    TCatalogPaths* catalog_ = nullptr;
};
