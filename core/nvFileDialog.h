// The program's own save-file dialog: a folder, a list of its sub-folders and of the files of one
// type, and the name to save under.
#pragma once

#include "core/ParentForm.h"

#include <QString>

class QComboBox;
class QFileSystemModel;
class QFrame;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QSortFilterProxyModel;
class QTreeView;

struct TFileFilter
{
    QString Description;
    QString Mask;
};

// What a text typed into the name box stands for: a name or a path of the file to save, a folder to
// open, or something refused, with the reason.
struct TTypedName
{
    enum TKind
    {
        File,
        Folder,
        Refused,
    };
    TKind Kind = Refused;
    QString Path; // the file to save (with the default extension) or the folder to open
    QString Reason;
};

class TnvFileDialog : public TfmParent
{
    Q_OBJECT

public:
    explicit TnvFileDialog(QWidget* owner = nullptr);
    ~TnvFileDialog() override;

    QFrame* plDialog;
    QLabel* stFolder;
    QComboBox* vecFolder; // the folder shown and the folders above it
    QTreeView* VelFiles;
    QLabel* stFileName;
    QLineEdit* edFileName;
    QLabel* stFileType;
    QComboBox* cbFileType;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;

    // Set by the caller before Execute. Filter: description, "|", mask ("Rich Text Format|*.rtf").
    QString Filter;
    // With its dot, lower case (".rtf").
    QString DefaultExt;
    // The proposed full path: its folder is shown and its name proposed.
    QString FileName;
    // Set by Execute from Filter.
    QString FilterDescription;
    QString FilterMask;

    void ApplyLanguage() override;
    // Shows the dialog modally; true when it was closed with OK.
    bool Execute();
    // The chosen full path; empty while the name box holds no file's name or path.
    QString GetFileName() const;
    // The folder whose contents the list shows.
    QString CurrentFolder() const { return folder_; }
    // Shows folder in the list and the folder box.
    void GoToFolder(const QString& folder);

    // Everything before the first "|" is the description, everything after it the mask, further "|"
    // dropped.
    static TFileFilter SplitFilter(const QString& filter);
    // The list shows every folder and exactly the files whose extension, lower-cased and behind a
    // "*", is the mask.
    static bool ShowsInList(bool isFolder, const QString& name, const QString& mask);
    // folder + "/" + name, defaultExt appended when name's lower-case extension is not defaultExt.
    static QString ComposeFileName(const QString& folder, const QString& name, const QString& defaultExt);
    // A text that OK takes up: not blank (that would save the hidden file ".rtf"), no NUL.
    static bool IsUsableName(const QString& name);
    // A name in folder, a path relative to it, a full path or one starting with "~/" (the home
    // folder): an existing folder is to be opened; a file goes into an existing folder, with
    // defaultExt added as ComposeFileName adds it; a file in a folder that does not exist is refused.
    static TTypedName ResolveTypedName(const QString& folder, const QString& text, const QString& defaultExt);

protected:
    // FormShow: the name field gets the focus.
    void showEvent(QShowEvent* event) override;
    // OK: opens a folder typed into the name box, says why a typed path is refused, and asks before an
    // existing file is replaced.
    void accept() override;

private:
    void VelFilesChange(const QModelIndex& current);
    void VelFilesOpen(const QModelIndex& index);
    void UpdateOk();
    void FillFolderBox();

    QFileSystemModel* model_;
    QSortFilterProxyModel* filter_;
    QString folder_;
    // The name proposed or last taken from the list: it comes back into the name box when a typed
    // folder has been opened.
    QString lastName_;
};
