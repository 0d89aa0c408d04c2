/*
 * Fills a combo box with search locations, each keeping its folder list under FoldersRole: the
 * computer (every drive root, fixed before removable), the fixed drives together, one entry per
 * drive, and a last Browse entry that starts with no folders. Choosing Browse runs BrowseForFolder
 * and stores the chosen folder in that entry, and GetFolders adds the drives mounted below it for
 * that entry only. The closed box (paintEvent) and the list (TEntryDelegate) both draw through
 * DrawEntry, which picks each entry's icon and indent. The entries exist only after Populate,
 * which SetActive(true) runs.
 */
#include "core/NvShellCombo.h"

#include "core/ParentForm.h"
#include "core/nvFolderDialog.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPainter>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <memory>

namespace {

// Item data role holding each entry's QStringList of folders; the Browse entry's list is empty
// until a folder is chosen.
constexpr int FoldersRole = Qt::UserRole;
constexpr int IconSize = 16;
// Icons of entries in the drop-down list stand indented below the computer's.
constexpr int ListIconIndent = 12;

// A drive labelled "Data" at "/mnt/data" reads "Data (/mnt/data)"; without a label only the root
// path shows.
QString Caption(const platform::TVolume& volume)
{
    return volume.Label.isEmpty() ? volume.RootPath
                                  : volume.Label + QStringLiteral(" (") + volume.RootPath + u')';
}

// Below root "/" lies any other path starting with it; elsewhere a separator must follow, so
// "/mnt/a" is below "/mnt" but "/mntx" is not, and a folder is never below itself.
bool IsBelow(const QString& path, const QString& folder)
{
    if (folder == QDir::rootPath())
        return path != folder && path.startsWith(folder);
    return path.startsWith(folder + u'/');
}

QString AskWithFolderDialog(QWidget* owner, const QString& start)
{
    std::unique_ptr<TnvFolderDialog> dialog(TfmParent::Create<TnvFolderDialog>(owner));
    dialog->setWindowTitle(QString());
    dialog->Folder = start;
    return dialog->Execute() ? dialog->GetFolder() : QString();
}

} // namespace

// Draws the entries of the drop-down list; the closed box draws its own in paintEvent.
class TNvShellComboBox::TEntryDelegate : public QStyledItemDelegate
{
public:
    explicit TEntryDelegate(TNvShellComboBox* box) : QStyledItemDelegate(box), box_(box) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the background and selection are drawn through the style, with text and icon
        // stripped, so that DrawEntry's own icon and indent are not painted twice.
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        background.icon = QIcon();
        background.features &= ~QStyleOptionViewItem::HasDecoration;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : box_->style();
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        box_->DrawEntry(*painter, index.row(), option.rect, false);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        // One line or the 16-pixel icon, whichever is taller, plus 4 pixels: a 14-pixel font gives
        // 20.
        return {option.rect.width(), std::max(option.fontMetrics.height(), IconSize) + 4};
    }

private:
    TNvShellComboBox* box_;
};

TNvShellComboBox::TNvShellComboBox(QWidget* owner) : QComboBox(owner)
{
    setObjectName(QStringLiteral("NvShellComboBox"));
    setItemDelegate(new TEntryDelegate(this));
    BrowseForFolder = [this](const QString& start) { return AskWithFolderDialog(window(), start); };
    connect(this, &QComboBox::activated, this, &TNvShellComboBox::EntryActivated);
}

TNvShellComboBox::~TNvShellComboBox() = default;

void TNvShellComboBox::SetActive(bool value)
{
    active_ = value;
    if (value) {
        Populate();
    } else {
        // Dropping volumes_ as well leaves GetFolders no drives to add below a browsed folder.
        clear();
        volumes_.clear();
    }
}

bool TNvShellComboBox::IsMyComputer() const
{
    const QStringList folders = EntryFolders(currentIndex());
    return folders.size() == 1 && folders.first() == QDir::rootPath();
}

void TNvShellComboBox::Populate()
{
    clear();
    // Without a VolumeSource only the computer, local discs and Browse entries are made, the first
    // two with empty lists.
    volumes_ = VolumeSource ? VolumeSource() : QList<platform::TVolume>{};
    QList<platform::TVolume> drives;
    QStringList fixed;
    QStringList all;
    // Two passes put fixed drives before removable ones, in the drive entries and in the
    // computer's list alike.
    for (bool removable : {false, true}) {
        for (const platform::TVolume& volume : volumes_) {
            if (volume.Removable != removable)
                continue;
            drives.append(volume);
            all.append(volume.RootPath);
            if (!removable)
                fixed.append(volume.RootPath);
        }
    }

    const QFileIconProvider icons;
    computerIcon_ = icons.icon(QFileIconProvider::Computer);
    addItem(LangText("cap_computer"), all);
    addItem(LocalDiscs + QStringLiteral(": (") + fixed.join(u';') + u')', fixed);
    for (const platform::TVolume& drive : drives)
        addItem(Caption(drive), QStringList{drive.RootPath});
    // The language texts already end in "..." ("Browse..."): the dots are added only where missing.
    const bool dotted = Browse.endsWith(QStringLiteral("...")) || Browse.endsWith(QChar(0x2026));
    addItem(dotted ? Browse : Browse + QStringLiteral("..."), QStringList{});
    // Entries 1 to count-2 get the system icon of their reference path; entry 0 draws the computer
    // icon in DrawEntry, and Browse draws none.
    for (int i = 1; i < count() - 1; ++i)
        setItemIcon(i, icons.icon(QFileInfo(ReferencePath(i))));
    setCurrentIndex(0);
}

const QStringList& TNvShellComboBox::GetFolders()
{
    const int index = currentIndex();
    folders_ = EntryFolders(index);
    // Only the Browse entry with a chosen folder is extended; every other entry returns its stored
    // list.
    if (index != count() - 1 || folders_.isEmpty())
        return folders_;
    // The drives mounted inside the browsed folder are searched too, each from its own root.
    const QString real = QFileInfo(folders_.first()).canonicalFilePath();
    const QString folder = real.isEmpty() ? folders_.first() : real;
    for (const platform::TVolume& volume : volumes_) {
        if (IsBelow(volume.RootPath, folder) && !folders_.contains(volume.RootPath))
            folders_.append(volume.RootPath);
    }
    return folders_;
}

QStringList TNvShellComboBox::EntryFolders(int index) const
{
    if (index < 0 || index >= count())
        return {};
    return itemData(index, FoldersRole).toStringList();
}

QString TNvShellComboBox::EntryText(int index, bool inEditPart) const
{
    if (inEditPart && index == count() - 1) {
        const QString path = ReferencePath(index);
        if (!path.isEmpty())
            return path;
    }
    return itemText(index);
}

int TNvShellComboBox::TextIndent(int index, int count, bool hasFolders, bool inEditPart)
{
    // Without folders, or for the last entry, no icon is drawn and text starts 4 pixels in; the
    // computer and the closed box use 22, and list entries 34, which is the 12-pixel
    // ListIconIndent plus 22.
    if (!hasFolders || index == count - 1)
        return 4;
    return inEditPart || index == 0 ? 22 : 34;
}

void TNvShellComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Clearing text and icon makes the style draw only frame and arrow; DrawEntry then paints the
    // current entry into the edit field.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (currentIndex() < 0)
        return;
    painter.setPen(option.palette.color(QPalette::ButtonText));
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    DrawEntry(painter, currentIndex(), field, true);
}

void TNvShellComboBox::EntryActivated(int index)
{
    const int last = count() - 1;
    if (index != last || !BrowseForFolder)
        return;
    const QString start = ReferencePath(last);
    const QString chosen = BrowseForFolder(start.isEmpty() ? QDir::homePath() : start);
    if (chosen.isEmpty()) {
        // Cancelling selects entry 1, the fixed drives.
        setCurrentIndex(1);
        return;
    }
    // A folder that is gone by now leaves the entry as it was.
    const QFileInfo folder(chosen);
    if (!folder.isDir())
        return;
    // cleanPath removes "." and ".." parts and trailing slashes, so IsBelow compares normalised
    // paths; update repaints the closed box with the new path.
    setItemData(last, QStringList{QDir::cleanPath(folder.absoluteFilePath())}, FoldersRole);
    update();
}

QString TNvShellComboBox::ReferencePath(int index) const
{
    const QStringList folders = EntryFolders(index);
    if (folders.isEmpty())
        return {};
    // ["/", "/home"] gives "/home"; a single folder gives itself.
    return folders.size() >= 2 ? folders[1] : folders[0];
}

void TNvShellComboBox::DrawEntry(QPainter& painter, int index, const QRect& rect, bool inEditPart) const
{
    const bool hasFolders = !EntryFolders(index).isEmpty();
    const int top = rect.top() + (rect.height() - IconSize) / 2;
    // The computer icon shows only while entry 0 has folders; the Browse entry never shows an
    // icon.
    if (index == 0 && hasFolders) {
        computerIcon_.paint(&painter, QRect(rect.left(), top, IconSize, IconSize));
    } else if (index != count() - 1 && !itemIcon(index).isNull()) {
        // In the list, drive icons stand 12 pixels in, below the computer's; in the closed box
        // they start at the edge.
        const int left = rect.left() + (inEditPart ? 0 : ListIconIndent);
        itemIcon(index).paint(&painter, QRect(left, top, IconSize, IconSize));
    }
    const QRect textRect = rect.adjusted(TextIndent(index, count(), hasFolders, inEditPart), 0, 0, 0);
    // Long texts are cut in the middle, so the start of a path and its last folder both stay
    // visible.
    const QString text =
        painter.fontMetrics().elidedText(EntryText(index, inEditPart), Qt::ElideMiddle, textRect.width());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
}
