/*
 * Builds and drives the folder chooser: a tree over a read-only model that holds folders only.
 * Execute roots the model at the file-system root, browses to Folder and runs the dialog modally.
 * Each change of the current tree item writes its path into Folder and turns OK on only for an
 * existing folder outside the trash.
 */
#include "core/nvFolderDialog.h"

#include "core/KeepInView.h"
#include "core/nvDialogParts.h"
#include "core/qmUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

namespace {

constexpr int ClientWidth = 427;
constexpr int ClientHeight = 304;

bool IsSameOrBelow(const QString& path, const QString& folder)
{
    // The added "/" keeps "/data2" from counting as below "/data"; a folder that already ends in
    // "/" (the root) is used as it stands.
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

} // namespace

TnvFolderDialog::TnvFolderDialog(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("nvFolderDialog"));
    setFixedSize(ClientWidth, ClientHeight);

    plDialog = AddDialogPanel(*this);

    stFolder = new QLabel(QStringLiteral("Select folder"), plDialog);
    stFolder->setObjectName(QStringLiteral("stFolder"));

    model_ = NewFileSystemModel(this, QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    vetFolders = new QTreeView(plDialog);
    vetFolders->setObjectName(QStringLiteral("vetFolders"));
    vetFolders->setModel(model_);
    vetFolders->setHeaderHidden(true);
    vetFolders->setUniformRowHeights(true);
    vetFolders->setSortingEnabled(true);
    vetFolders->sortByColumn(0, Qt::AscendingOrder);
    vetFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Only column 0, the name, stays visible.
    for (int column = 1; column < model_->columnCount(); ++column)
        vetFolders->hideColumn(column);

    AddOkCancel(*this, plDialog, gbtnOk, gbtnCancel);

    auto* grid = new QGridLayout(plDialog);
    grid->addWidget(stFolder, 0, 0, 1, 3);
    grid->addWidget(vetFolders, 1, 0, 1, 3);
    grid->addWidget(gbtnOk, 2, 1);
    grid->addWidget(gbtnCancel, 2, 2);
    grid->setColumnStretch(0, 1);

    connect(vetFolders->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { vetFoldersChange(current); });
    keepInView_ = new TKeepInView(vetFolders);

    // Nothing chosen yet.
    gbtnOk->setEnabled(false);
    ApplyLanguage();
}

TnvFolderDialog::~TnvFolderDialog() = default;

void TnvFolderDialog::ApplyLanguage()
{
    stFolder->setText(LangText("cap_select_folder"));
}

bool TnvFolderDialog::Execute()
{
    // The model is rooted at the file-system root before BrowseTo looks up Folder by its path.
    model_->setRootPath(QDir::rootPath());
    BrowseTo(Folder);
    // The tree takes the keyboard: arrows and typed names move through the folders at once.
    vetFolders->setFocus();
    return exec() == QDialog::Accepted;
}

void TnvFolderDialog::BrowseTo(const QString& path)
{
    // An empty or unknown path gives the invalid index, which selects nothing.
    const QModelIndex index =
        path.isEmpty() ? QModelIndex() : model_->index(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    // Every ancestor is expanded so that the target row is visible in the tree.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        vetFolders->expand(above);
    vetFolders->setCurrentIndex(index);
    keepInView_->SetTarget(index);
    // A folder that is not there selects nothing: OK stays off instead of returning the name.
    vetFoldersChange(index);
}

bool TnvFolderDialog::IsChoosableFolder(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // Through links too: a link into the trash is the trash.
    const QString trash =
        QFileInfo(GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Trash")).canonicalFilePath();
    // A trash path that cannot be resolved, because it does not exist, turns the test off.
    // canonicalFilePath resolves links on both sides before the prefixes are compared.
    return trash.isEmpty() || !IsSameOrBelow(QFileInfo(path).canonicalFilePath(), trash);
}

void TnvFolderDialog::vetFoldersChange(const QModelIndex& current)
{
    // OK goes off first, so an invalid index leaves it off and Folder untouched.
    gbtnOk->setEnabled(false);
    if (!current.isValid())
        return;
    // Folder follows the current item even when that item is refused, so it can hold a trash path
    // while OK is off.
    Folder = model_->filePath(current);
    gbtnOk->setEnabled(IsChoosableFolder(Folder));
}
