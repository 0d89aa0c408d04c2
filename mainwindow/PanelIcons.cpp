/*
 * Builds the panel icon list from style icons: indices 0..3 hold the four icons, and 4..7 hold the
 * same four drawn disabled at 16 pixels. It also remembers which index each panel was given.
 */
#include "mainwindow/PanelIcons.h"

#include "widgets/NavBar.h"

#include <QStyle>
#include <array>

TPanelIcons::TPanelIcons(const QStyle& style)
{
    const std::array<QStyle::StandardPixmap, 4> icons{
        QStyle::SP_FileDialogInfoView, QStyle::SP_FileDialogDetailedView, QStyle::SP_FileDialogContentsView,
        QStyle::SP_FileDialogListView};
    for (QStyle::StandardPixmap icon : icons)
        ImageListPanel.append(style.standardIcon(icon));
    for (QStyle::StandardPixmap icon : icons)
        ImageListPanel.append(QIcon(style.standardIcon(icon).pixmap(16, 16, QIcon::Disabled)));
}

void TPanelIcons::Set(TAdvNavBarPanel* panel, int index)
{
    shown_[panel] = index;
    // An index outside 0..7 gives a null icon through QList::value.
    panel->SetIcon(ImageListPanel.value(index));
}

int TPanelIcons::Of(TAdvNavBarPanel* panel) const
{
    return shown_.value(panel, -1);
}
