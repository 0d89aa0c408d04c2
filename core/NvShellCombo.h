// The search-location box: the whole computer, all local fixed drives together, each drive by itself,
// and a folder the user browses for. Each entry stands for a list of folders; the search asks the
// box for the roots of the selected entry.
#pragma once

#include "platform/Volumes.h"

#include <QComboBox>
#include <QIcon>
#include <QStringList>
#include <functional>

class TNvShellComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TNvShellComboBox(QWidget* owner = nullptr);
    ~TNvShellComboBox() override;

    // Caption of the last entry, shown followed by "..." unless it ends in them already.
    QString Browse = QStringLiteral("Browse Folders");
    // Caption stem of the entry of all fixed drives.
    QString LocalDiscs = QStringLiteral("Local discs");

    // Where the drives come from; tests put their own in before the box is activated.
    std::function<QList<platform::TVolume>()> VolumeSource = platform::MountedVolumes;
    // Asks the user for a folder, starting at start; empty when cancelled. The default is the
    // program's folder dialog.
    std::function<QString(const QString& start)> BrowseForFolder;

    bool GetActive() const { return active_; }
    // True fills the entries, false removes them.
    void SetActive(bool value);
    // The selected entry stands for exactly one folder, the root of the whole tree.
    bool IsMyComputer() const;
    void Populate();

    // The search roots of the selected entry, in the entry's order; empty when nothing is selected.
    // Linux mounts file systems inside one another ("/" holds "/home"), so a walker over these roots
    // must stay on each root's file system (the device of the root, as find -xdev does): every
    // drive is a root of its own, and a browsed folder comes with the drives mounted below it. That
    // way no file is found twice and no kernel file system (/proc, /sys) is walked. The list
    // belongs to the box and changes with the next call.
    const QStringList& GetFolders();
    // The folders an entry stands for.
    QStringList EntryFolders(int index) const;
    // The text an entry shows: in the closed box the browsed folder's path for the last entry, the
    // caption otherwise.
    QString EntryText(int index, bool inEditPart) const;

    // Where an entry's text starts, in pixels from the left edge of its rectangle.
    static int TextIndent(int index, int count, bool hasFolders, bool inEditPart);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class TEntryDelegate;

    void EntryActivated(int index);
    // The folder whose icon an entry shows: the first, or the second when there are two or more.
    QString ReferencePath(int index) const;
    void DrawEntry(QPainter& painter, int index, const QRect& rect, bool inEditPart) const;

    bool active_ = false;
    QList<platform::TVolume> volumes_;
    QStringList folders_;
    QIcon computerIcon_;
};
