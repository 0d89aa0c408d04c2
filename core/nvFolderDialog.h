// The program's own folder dialog: a tree of the file system's folders; OK only for a real folder.
#pragma once

#include "core/ParentForm.h"

#include <QString>

class QFileSystemModel;
class QFrame;
class QLabel;
class QModelIndex;
class QPushButton;
class QTreeView;
class TKeepInView;

class TnvFolderDialog : public TfmParent
{
    Q_OBJECT

public:
    explicit TnvFolderDialog(QWidget* owner = nullptr);
    ~TnvFolderDialog() override;

    QFrame* plDialog;
    QLabel* stFolder;
    QTreeView* vetFolders;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;

    // Set by the caller as the folder shown first; follows the tree's selection; read after OK.
    QString Folder;

    void ApplyLanguage() override;
    // Selects Folder in the tree and shows the dialog modally; true when it was closed with OK.
    bool Execute();
    QString GetFolder() const { return Folder; }
    // Selects path in the tree, expanding the folders above it.
    void BrowseTo(const QString& path);

    // What OK may return: an existing folder (a link to one is one) outside the trash, whose
    // contents are deleted files, not folders to work in.
    static bool IsChoosableFolder(const QString& path);

private:
    void vetFoldersChange(const QModelIndex& current);

    QFileSystemModel* model_;
    TKeepInView* keepInView_;
};
