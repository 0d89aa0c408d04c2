#include "ui/FileActions.h"

#include "core/CatalogPaths.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "platform/FileOps.h"
#include "platform/FolderNames.h"
#include "platform/LocalPath.h"
#include "platform/ShellOpen.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <optional>

namespace {

const char* const GnomeCopiedFiles = "x-special/gnome-copied-files";
// KDE's file managers mark a cut with this beside the URI list.
const char* const KdeCutSelection = "application/x-kde-cutselection";

// The questions as dialogs over the active window; pending edits are the main window's.
class TDialogAsker : public TTransferAsker
{
public:
    TClashChoice AskClash(const QString& source, const QString& target, bool& forAll) override
    {
        QMessageBox box(QApplication::activeWindow());
        box.setIcon(QMessageBox::Question);
        box.setWindowTitle(LangTextOr("cap_confirm", "Confirm"));
        box.setText(LangTextOr("mess_name_clash", "An item of this name exists already:") + u'\n' + target +
                    u'\n' + LangTextOr("mess_name_clash_source", "What becomes of the one that comes from") +
                    u'\n' + source + u'?');
        QPushButton* replace = box.addButton(LangTextOr("cap_replace", "Replace"), QMessageBox::AcceptRole);
        QPushButton* skip = box.addButton(LangTextOr("cap_skip", "Skip"), QMessageBox::RejectRole);
        QPushButton* both = box.addButton(LangTextOr("cap_keep_both", "Keep both"), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(LangTextOr("cap_cancel", "Cancel"), QMessageBox::RejectRole);
        // A merge of many files meets many clashes: one answer may do for all of them.
        auto* all = new QCheckBox(LangTextOr("cap_same_for_rest", "Do the same for the other clashes"));
        all->setObjectName(QStringLiteral("ClashForAll"));
        box.setCheckBox(all);
        box.setDefaultButton(both);
        box.setEscapeButton(cancel);
        box.exec();
        forAll = all->isChecked();
        if (box.clickedButton() == replace)
            return TClashChoice::Replace;
        if (box.clickedButton() == skip)
            return TClashChoice::Skip;
        if (box.clickedButton() == both)
            return TClashChoice::KeepBoth;
        return TClashChoice::Cancel;
    }

    QStringList PendingEditFiles() const override
    {
        return MainWindow ? MainWindow->PendingEditFiles() : QStringList();
    }

    bool SettlePendingEdits(const QStringList&) override
    {
        return !MainWindow || MainWindow->SettlePendingEdits();
    }
};

// The catalogue's path rows, when there is a catalogue.
std::optional<TCatalogPaths> Catalog()
{
    if (!DM || !DM->Connected)
        return std::nullopt;
    return std::optional<TCatalogPaths>(std::in_place, DM->Catalog());
}

QString Line(const QString& path, const QString& reason)
{
    return path + QStringLiteral(": ") + reason;
}

// The heading of a failure box, by operation (in the order of TFileActions::TOperation).
constexpr struct
{
    const char* Key;
    const char* English;
} Headings[] = {
    {"mess_copy_failed", "Not everything could be copied."},
    {"mess_move_failed", "Not everything could be moved."},
    {"mess_rename_failed", "The item could not be renamed."},
    {"mess_new_folder_failed", "The new folder could not be made."},
    {"mess_trash_failed", "Not everything could be moved to the trash."},
    {"mess_open_folder_failed", "The folder could not be opened."},
    {"mess_cannot_show", "The file cannot be shown:"},
    {"mess_attributes_left_out_title", "The copies were made without some extended attributes."},
};

// What a clipboard or a drop carries.
struct TCarried
{
    QStringList Paths;
    QStringList Refused; // "uri: reason" lines
    // The folders the names refused lie in, and whether a URI names another machine's file: they
    // say where the transfer asked for comes from when nothing else does.
    QStringList RefusedFolders;
    bool OtherMachine = false;
};

// The folder the path bytes lie in, or the nearest one above it whose path is valid UTF-8.
QString FolderAbove(QByteArray bytes)
{
    do {
        const qsizetype slash = bytes.lastIndexOf('/');
        bytes.truncate(slash > 0 ? slash : 1);
    } while (!platform::IsValidUtf8(std::string_view(bytes.constData(), size_t(bytes.size()))));
    return QString::fromUtf8(bytes);
}

TCarried Carried(const QMimeData* data)
{
    TCarried carried;
    if (!data)
        return carried;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        // Decoded by Qt, "%FF" would become a replacement character, which names another file.
        const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        const std::string_view view(bytes.constData(), size_t(bytes.size()));
        const QString shown = QString::fromUtf8(platform::ShownName(view));
        // The file of that path on another machine is not this machine's file of that path.
        const QString host = url.host();
        if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            carried.Refused.append(
                Line(QStringLiteral("file://") + host + shown,
                     LangTextOr("mess_other_machine", "it is a file of another machine, which the program "
                                                      "does not reach: only this machine's files can be "
                                                      "copied or moved.")));
            carried.OtherMachine = true;
        } else if (platform::IsValidUtf8(view) && !bytes.isEmpty()) {
            carried.Paths.append(QString::fromUtf8(bytes));
        } else if (!bytes.isEmpty()) {
            carried.Refused.append(Line(shown, UndecodableReason()));
            carried.RefusedFolders.append(FolderAbove(bytes));
        }
    }
    return carried;
}

} // namespace

QMimeData* FileMimeData(const QStringList& paths, bool cut)
{
    QList<QUrl> urls;
    QByteArray gnome = cut ? "cut" : "copy";
    for (const QString& path : paths) {
        urls.append(QUrl::fromLocalFile(path));
        gnome += '\n' + urls.last().toEncoded();
    }
    auto* data = new QMimeData;
    data->setUrls(urls);
    data->setData(QString::fromLatin1(GnomeCopiedFiles), gnome);
    if (cut)
        data->setData(QString::fromLatin1(KdeCutSelection), "1");
    data->setText(paths.join(u'\n'));
    return data;
}

QStringList FilesOf(const QMimeData* data, bool* cut, QStringList* refused)
{
    if (cut)
        *cut = data && (data->data(QString::fromLatin1(GnomeCopiedFiles)).startsWith("cut") ||
                        data->data(QString::fromLatin1(KdeCutSelection)) == "1");
    const TCarried carried = Carried(data);
    if (refused)
        refused->append(carried.Refused);
    return carried.Paths;
}

TFileActions::TFileActions(QObject* owner, TTransferAsker* asker,
                           TFileTransfer::TSameFileSystem sameFileSystem)
    : QObject(owner), dialogs_(asker ? nullptr : std::make_unique<TDialogAsker>()),
      asker_(asker ? *asker : *dialogs_), transfer_(asker_, std::move(sameFileSystem))
{
}

TFileActions::~TFileActions() = default;

TTransferKind TFileActions::KindOf(const QStringList& sources, const QString& folder, bool control,
                                   bool shift) const
{
    return transfer_.KindOf(sources, folder, control, shift);
}

QString TFileActions::Refusal(const QStringList& sources, const QString& folder) const
{
    return transfer_.Refusal(sources, folder);
}

void TFileActions::TakeDrag(QDropEvent& drag, const QStringList& sources, const QString& folder)
{
    const TCarried carried = Carried(drag.mimeData());
    if ((sources.isEmpty() && carried.Refused.isEmpty()) || folder.isEmpty() ||
        !Refusal(sources, folder).isEmpty()) {
        drag.ignore();
        return;
    }
    const Qt::KeyboardModifiers keys = drag.modifiers();
    // The names refused count where they lie, a file of another machine as one of another disk: what
    // was asked heads what is refused, also when nothing else goes.
    const TTransferKind kind = carried.OtherMachine && !(keys & Qt::ShiftModifier)
                                   ? TTransferKind::Copy
                                   : KindOf(sources + carried.RefusedFolders, folder,
                                            keys & Qt::ControlModifier, keys & Qt::ShiftModifier);
    drag.setDropAction(kind == TTransferKind::Copy ? Qt::CopyAction : Qt::MoveAction);
    drag.accept();
    if (drag.type() == QEvent::Drop)
        Transfer(sources, folder, kind, carried.Refused);
}

TTransferOutcome TFileActions::Transfer(const QStringList& sources, const QString& folder, TTransferKind kind)
{
    return Transfer(sources, folder, kind, {});
}

TTransferOutcome TFileActions::Transfer(const QStringList& sources, const QString& folder, TTransferKind kind,
                                        const QStringList& refused)
{
    TTransferOutcome outcome;
    if (!sources.isEmpty()) {
        auto catalog = Catalog();
        transfer_.SetCatalog(catalog ? &*catalog : nullptr);
        outcome = transfer_.Run(sources, folder, kind);
        transfer_.SetCatalog(nullptr);
    }
    Report(outcome, kind, folder, refused);
    return outcome;
}

void TFileActions::Report(const TTransferOutcome& outcome, TTransferKind kind, const QString& folder,
                          const QStringList& refused)
{
    for (const TTransferStep& step : outcome.Done) {
        if (step.Kind == TTransferKind::Move)
            emit Moved(step.Source, step.Target);
        else
            emit Copied(step.Source, step.Target);
    }
    QStringList failures = refused + outcome.Failures;
    if (!outcome.Refused.isEmpty())
        failures.append(outcome.Refused);
    // Said once for the whole transfer, naming each attribute once: with the failures when there
    // are any, else as a notice of its own, since everything went.
    if (!outcome.LeftOut.isEmpty()) {
        const QString leftOut = Line(folder, LangTextOr("mess_attributes_left_out",
                                                        "its disk cannot keep these extended attributes, so "
                                                        "the copies were made without them: %1")
                                                 .arg(outcome.LeftOut.join(QStringLiteral(", "))));
        if (failures.isEmpty()) {
            emit Noticed({leftOut}, HeadingOf(TOperation::LeftOut));
            return;
        }
        failures.append(leftOut);
    }
    if (!failures.isEmpty())
        ReportFailures(kind == TTransferKind::Copy ? TOperation::Copy : TOperation::Move, failures);
}

QString TFileActions::HeadingOf(TOperation operation)
{
    const auto& heading = Headings[size_t(operation)];
    return LangTextOr(heading.Key, heading.English);
}

void TFileActions::ReportFailures(TOperation operation, const QStringList& failures)
{
    emit Failed(failures, HeadingOf(operation));
}

void TFileActions::Paste(const QString& folder)
{
    bool cut = false;
    QStringList refused;
    const QStringList sources = FilesOf(QApplication::clipboard()->mimeData(), &cut, &refused);
    if ((sources.isEmpty() && refused.isEmpty()) || folder.isEmpty())
        return;
    const TTransferOutcome outcome =
        Transfer(sources, folder, cut ? TTransferKind::Move : TTransferKind::Copy, refused);
    // A cut is pasted once: what went leaves the clipboard; what was skipped, refused or failed is
    // still where it was, and stays on it to be pasted again.
    // A URI refused by its name has no path to put back: the clipboard is left as it is.
    if (!cut || outcome.Done.empty() || !refused.isEmpty())
        return;
    QStringList left;
    for (const QString& source : sources) {
        const QFileInfo info(source);
        if (info.exists() || info.isSymLink())
            left.append(source);
    }
    if (left.isEmpty())
        QApplication::clipboard()->clear();
    else if (left.size() < sources.size())
        ToClipboard(left, true);
}

bool TFileActions::Rename(const QString& path, const QString& name)
{
    const QFileInfo info(path);
    if (name == info.fileName())
        return false;
    const QString folder = info.absolutePath();
    const QString refused = RefusedName(folder, name);
    if (!refused.isEmpty()) {
        ReportFailures(TOperation::Rename, {Line(name, refused)});
        return false;
    }
    // The edits of a file renamed are settled under the name they were made for.
    if (!transfer_.SettlePendingEdits({path}))
        return false;
    const QString target = PathIn(folder, name);
    std::string error;
    if (!platform::RenameNoReplace(platform::LocalPath(path), platform::LocalPath(target), &error)) {
        ReportFailures(TOperation::Rename, {Line(path, QString::fromLocal8Bit(error))});
        return false;
    }
    QString unfollowed;
    if (auto catalog = Catalog(); catalog && !catalog->Moved(path, target, unfollowed))
        ReportFailures(TOperation::Rename, {Line(target, unfollowed)});
    emit Moved(path, target);
    return true;
}

QString TFileActions::NewFolder(const QString& parent)
{
    const QString path = FreeName(parent, LangTextOr("cap_new_folder", "New folder"), true);
    std::string error;
    if (!platform::MakeFolder(platform::LocalPath(path), &error)) {
        ReportFailures(TOperation::NewFolder, {Line(path, QString::fromLocal8Bit(error))});
        return {};
    }
    emit Created(path);
    return path;
}

void TFileActions::Trash(const QStringList& paths)
{
    if (!transfer_.SettlePendingEdits(paths))
        return;
    auto catalog = Catalog();
    QStringList failures;
    for (const QString& path : paths) {
        std::string error;
        if (!platform::MoveToTrash(platform::LocalPath(QFileInfo(path).absoluteFilePath()), nullptr,
                                   &error)) {
            failures.append(Line(path, QString::fromLocal8Bit(error)));
            continue;
        }
        QString unfollowed;
        if (catalog && !catalog->Trashed(path, unfollowed))
            failures.append(Line(path, unfollowed));
        emit Removed(path);
    }
    if (!failures.isEmpty())
        ReportFailures(TOperation::Trash, failures);
}

void TFileActions::OpenInFileManager(const QString& folder)
{
    if (!platform::ShellOpen(folder))
        ReportFailures(
            TOperation::Open,
            {Line(folder, LangTextOr("mess_no_file_manager", "the desktop's opener could not be started."))});
}

void TFileActions::ToClipboard(const QStringList& paths, bool cut)
{
    if (!paths.isEmpty())
        QApplication::clipboard()->setMimeData(FileMimeData(paths, cut));
}
