/*
 * Builds and drives the save-file dialog. A QFileSystemModel rooted at folder_ feeds a filter
 * proxy that keeps folders and the files matching FilterMask, and a tree view shows the proxy.
 * Execute splits Filter, sets the mask, proposes FileName's name and folder, and runs the dialog
 * modally. OK, Return and a double-clicked file all end in accept, which uses ResolveTypedName to
 * sort the typed text into a file to save, a folder to open or a refusal. GoToFolder is the only
 * code that changes folder_; it reroots the model and the view and refills the folder box.
 */
#include "core/nvFileDialog.h"

#include "core/MesssagDlg.h"
#include "core/nvDialogParts.h"

#include <QAbstractFileIconProvider>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QTreeView>

namespace {

constexpr int ClientWidth = 427;
constexpr int ClientHeight = 375;
// QFileSystemModel's columns: name, size, type, date modified.
constexpr int TypeColumn = 2;

// From the last dot on, lower case; empty when the name has no dot.
QString LowerExtension(const QString& name)
{
    // "Report.RTF" gives ".rtf", "archive.tar.gz" gives ".gz", and ".rtf" alone gives ".rtf".
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// The list's rule over QFileSystemModel's rows; sorting stays with the model, which keeps folders
// apart and compares sizes and dates as numbers.
class TFileListFilter : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetMask(const QString& mask)
    {
        mask_ = mask;
        // invalidateFilter runs filterAcceptsRow again over the rows already loaded, so a new mask
        // shows at once.
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        // The cast holds because the dialog sets model_, a QFileSystemModel, as this proxy's
        // source.
        const auto* model = static_cast<const QFileSystemModel*>(sourceModel());
        const QModelIndex index = model->index(row, 0, parent);
        return TnvFileDialog::ShowsInList(model->isDir(index), model->fileName(index), mask_);
    }

private:
    QString mask_;
};

} // namespace

TnvFileDialog::TnvFileDialog(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("nvFileDialog"));
    setFixedSize(ClientWidth, ClientHeight);

    plDialog = AddDialogPanel(*this);

    stFolder = new QLabel(QStringLiteral("Folder"), plDialog);
    stFolder->setObjectName(QStringLiteral("stFolder"));
    vecFolder = new QComboBox(plDialog);
    vecFolder->setObjectName(QStringLiteral("vecFolder"));
    vecFolder->setFrame(false);

    // Files come in unfiltered by name; the proxy applies the mask.
    model_ = NewFileSystemModel(this, QDir::AllDirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Drives);
    filter_ = new TFileListFilter(this);
    filter_->setSourceModel(model_);

    VelFiles = new QTreeView(plDialog);
    VelFiles->setObjectName(QStringLiteral("VelFiles"));
    VelFiles->setModel(filter_);
    VelFiles->setRootIsDecorated(false);
    VelFiles->setItemsExpandable(false);
    VelFiles->setUniformRowHeights(true);
    VelFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VelFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VelFiles->header()->setStretchLastSection(false);
    VelFiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Every column fits its contents except the name column, which takes the width left over; this
    // needs stretch-last turned off.
    VelFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    VelFiles->header()->setSortIndicatorShown(true);
    VelFiles->header()->setSectionsClickable(true);
    // The header's indicator and the model's sort are set together, so the first listing, grouped
    // by type, matches what the header shows.
    VelFiles->header()->setSortIndicator(TypeColumn, Qt::AscendingOrder);
    model_->sort(TypeColumn, Qt::AscendingOrder);

    stFileName = new QLabel(QStringLiteral("File name:"), plDialog);
    stFileName->setObjectName(QStringLiteral("stFileName"));
    edFileName = new QLineEdit(plDialog);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    stFileType = new QLabel(QStringLiteral("File type:"), plDialog);
    stFileType->setObjectName(QStringLiteral("stFileType"));
    cbFileType = new QComboBox(plDialog);
    cbFileType->setObjectName(QStringLiteral("cbFileType"));

    AddOkCancel(*this, plDialog, gbtnOk, gbtnCancel);

    auto* grid = new QGridLayout(plDialog);
    grid->addWidget(stFolder, 0, 0);
    grid->addWidget(vecFolder, 0, 1, 1, 2);
    grid->addWidget(VelFiles, 1, 0, 1, 3);
    grid->addWidget(stFileName, 2, 0);
    grid->addWidget(edFileName, 2, 1);
    grid->addWidget(gbtnOk, 2, 2);
    grid->addWidget(stFileType, 3, 0);
    grid->addWidget(cbFileType, 3, 1);
    grid->addWidget(gbtnCancel, 3, 2);
    grid->setColumnStretch(1, 1);

    // OK is enabled only while the box holds usable text; accept checks the text again through
    // ResolveTypedName.
    connect(edFileName, &QLineEdit::textChanged, this, &TnvFileDialog::UpdateOk);
    // Listening to currentChanged instead of clicks means arrow keys moving through the list also
    // copy names into the box.
    connect(VelFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { VelFilesChange(current); });
    connect(VelFiles, &QTreeView::doubleClicked, this, &TnvFileDialog::VelFilesOpen);
    // Each box item carries its full path as its data, so picking a folder above the current one
    // goes straight there.
    connect(vecFolder, &QComboBox::activated, this,
            [this](int index) { GoToFolder(vecFolder->itemData(index).toString()); });
    // The view's own sorting stays off, so a header click only moves the indicator, and this
    // connection sorts the source model.
    connect(VelFiles->header(), &QHeaderView::sortIndicatorChanged, model_,
            [this](int column, Qt::SortOrder order) { model_->sort(column, order); });

    // Sets OK for the empty name box before any text arrives.
    UpdateOk();
    ApplyLanguage();
}

TnvFileDialog::~TnvFileDialog() = default;

void TnvFileDialog::ApplyLanguage()
{
    stFolder->setText(LangText("cap_folder"));
    stFileName->setText(LangText("cap_file_name"));
    stFileType->setText(LangText("cap_file_type"));
    // The OK button is captioned as saving, replacing the "Ok" text that AddOkCancel set.
    gbtnOk->setText(LangText("cap_save"));
}

bool TnvFileDialog::Execute()
{
    // A Filter without "|" leaves the mask empty; ShowsInList then lists folders only, because "*"
    // plus any extension never equals an empty mask.
    const TFileFilter filter = SplitFilter(Filter);
    FilterDescription = filter.Description;
    FilterMask = filter.Mask;
    // The constructor creates filter_ as a TFileListFilter, so the downcast holds.
    static_cast<TFileListFilter*>(filter_)->SetMask(FilterMask);
    cbFileType->clear();
    // Only one type is offered: the box holds the description alone.
    cbFileType->addItem(FilterDescription);
    cbFileType->setCurrentIndex(0);

    // FileName "/home/u/notes.rtf" proposes "notes.rtf" and shows "/home/u". An empty FileName
    // proposes nothing and falls back to the home folder, while a bare name resolves its folder
    // against the working directory.
    const QFileInfo proposed(FileName);
    lastName_ = proposed.fileName();
    edFileName->setText(lastName_);
    GoToFolder(FileName.isEmpty() ? QString() : proposed.absolutePath());
    return exec() == QDialog::Accepted;
}

QString TnvFileDialog::GetFileName() const
{
    // The result is resolved again from the box on each call instead of being stored by accept, so
    // it follows the current text; a folder or refused text gives an empty result.
    const TTypedName typed = ResolveTypedName(folder_, edFileName->text(), DefaultExt);
    return typed.Kind == TTypedName::File ? typed.Path : QString();
}

void TnvFileDialog::GoToFolder(const QString& folder)
{
    // A proposed folder that is gone: its nearest existing parent, else the home folder.
    QString path = folder.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // If only "/home/u" exists, "/home/u/gone/deeper" climbs to it. The root's parent is the root
    // itself, so a root that is not a folder ends the climb with an empty path.
    while (!path.isEmpty() && !QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        path = parent == path ? QString() : parent;
    }
    folder_ = path.isEmpty() ? QDir::homePath() : path;
    // The view sees only the proxy, so the model's root index has to be mapped through the proxy
    // before it can become the view's root.
    const QModelIndex root = model_->setRootPath(folder_);
    VelFiles->setRootIndex(filter_->mapFromSource(root));
    FillFolderBox();
}

TFileFilter TnvFileDialog::SplitFilter(const QString& filter)
{
    // "Rich Text|*.rtf|x" gives "Rich Text" and "*.rtfx".
    const qsizetype bar = filter.indexOf(u'|');
    if (bar < 0)
        return {filter, {}};
    return {filter.left(bar), filter.mid(bar + 1).remove(u'|')};
}

bool TnvFileDialog::ShowsInList(bool isFolder, const QString& name, const QString& mask)
{
    // The mask is compared whole with "*" plus the lower-cased extension: "Notes.RTF" shows under
    // "*.rtf", and a name without a dot gives "*".
    return isFolder || u'*' + LowerExtension(name) == mask;
}

QString TnvFileDialog::ComposeFileName(const QString& folder, const QString& name, const QString& defaultExt)
{
    const QString ext = LowerExtension(name);
    // With ".rtf": "a" gives "a.rtf", "a.RTF" stays "a.RTF", and "a.txt" gives "a.txt.rtf".
    // defaultExt has to be lower case for a match to be possible.
    const QString full = ext.isEmpty() || ext != defaultExt ? name + defaultExt : name;
    // A folder that already ends in "/", such as the root, gets no second separator.
    return folder.endsWith(u'/') ? folder + full : folder + u'/' + full;
}

bool TnvFileDialog::IsUsableName(const QString& name)
{
    // Text made only of spaces counts as blank.
    return !name.trimmed().isEmpty() && !name.contains(QChar(0));
}

TTypedName TnvFileDialog::ResolveTypedName(const QString& folder, const QString& text,
                                           const QString& defaultExt)
{
    // A refusal without a reason: accept shows no message and only puts the focus back in the box.
    if (!IsUsableName(text))
        return {TTypedName::Refused, {}, {}};
    // "~" is the home folder only standing alone or before a separator: "~draft" is a name.
    QString path = text;
    if (path == u'~' || path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!path.startsWith(u'/'))
        path = folder + u'/' + path;
    // cleanPath folds ".." and doubled slashes: "/home/u/../x" becomes "/home/x".
    path = QDir::cleanPath(path);
    // An existing folder wins before any extension is added, so typing "docs" opens that folder.
    if (QFileInfo(path).isDir())
        return {TTypedName::Folder, path, {}};
    const QFileInfo typed(path);
    // A trailing "/" names a folder that the check above found missing. For any other text the
    // file's parent must exist, so "new/a" typed where there is no "new" is refused, and the
    // message names that missing folder.
    if (text.endsWith(u'/') || !QFileInfo(typed.path()).isDir()) {
        const QString missing = text.endsWith(u'/') ? path : typed.path();
        return {
            TTypedName::Refused,
            {},
            LangTextOr("mess_no_folder", "There is no folder %s.").replace(QStringLiteral("%s"), missing)};
    }
    const QString file = ComposeFileName(typed.path(), typed.fileName(), defaultExt);
    // "report" where the folder "report.rtf" stands: that folder is opened, nothing is saved.
    if (QFileInfo(file).isDir())
        return {TTypedName::Folder, file, {}};
    return {TTypedName::File, file, {}};
}

void TnvFileDialog::showEvent(QShowEvent* event)
{
    TfmParent::showEvent(event);
    if (event->spontaneous())
        return;
    // The name field takes the keyboard, its text selected: a name or path typed at once replaces the
    // proposed one, and Return still presses OK.
    edFileName->setFocus();
    edFileName->selectAll();
}

void TnvFileDialog::accept()
{
    const TTypedName typed = ResolveTypedName(folder_, edFileName->text(), DefaultExt);
    switch (typed.Kind) {
    case TTypedName::Refused:
        if (!typed.Reason.isEmpty())
            ShowMsgDlg(typed.Reason, MsgKindError, MsgBtnOk);
        edFileName->setFocus();
        return;
    case TTypedName::Folder:
        GoToFolder(typed.Path);
        edFileName->setText(lastName_);
        edFileName->setFocus();
        return;
    case TTypedName::File:
        break;
    }
    const QFileInfo target(typed.Path);
    // Only an existing target prompts the question; any answer but Yes keeps the dialog open.
    if (target.exists()) {
        const QString question = LangText("mess_file_exists").replace(QStringLiteral("%s"), typed.Path);
        if (ShowMsgDlg(question, MsgKindWarning, MsgBtnYes | MsgBtnNo) != MsgResultYes) {
            edFileName->setFocus();
            return;
        }
    }
    // Reached only for a File target that is either new or confirmed for replacing.
    TfmParent::accept();
}

void TnvFileDialog::VelFilesChange(const QModelIndex& current)
{
    // The view hands over the proxy's index; mapToSource turns it into the model's index before
    // isDir and fileName are called.
    const QModelIndex index = filter_->mapToSource(current);
    // A folder named like a file of the type is no place to save into.
    if (!index.isValid() || model_->isDir(index))
        return;
    const QString name = model_->fileName(index);
    // This is the same test that ShowsInList applies, so every file the proxy lists passes it.
    if (u'*' + LowerExtension(name) == FilterMask) {
        lastName_ = name;
        edFileName->setText(name);
    }
}

void TnvFileDialog::VelFilesOpen(const QModelIndex& index)
{
    const QModelIndex source = filter_->mapToSource(index);
    if (!source.isValid())
        return;
    // A double-clicked folder opens. A file is first taken into the box, then goes through OK's
    // checks, including the question before replacing.
    if (model_->isDir(source)) {
        GoToFolder(model_->filePath(source));
        return;
    }
    VelFilesChange(index);
    accept();
}

void TnvFileDialog::UpdateOk()
{
    gbtnOk->setEnabled(IsUsableName(edFileName->text()));
}

void TnvFileDialog::FillFolderBox()
{
    // The folder shown and every folder above it, "/" first.
    QStringList chain;
    // "/home/u" gives "/", "/home" and "/home/u"; the loop ends because the parent of "/" is "/"
    // itself.
    for (QString path = folder_;;) {
        chain.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    vecFolder->clear();
    for (const QString& path : chain)
        vecFolder->addItem(model_->iconProvider() ? model_->iconProvider()->icon(QFileInfo(path)) : QIcon(),
                           path, path);
    // The last item, folder_ itself, is shown as the current one.
    vecFolder->setCurrentIndex(int(chain.size()) - 1);
}
