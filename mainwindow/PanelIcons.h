// The icons of the navigation bar's panels: each panel's own icon, or the same greyed while the panel
// has nothing to show.
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>

class QStyle;
class TAdvNavBarPanel;

class TPanelIcons
{
public:
    // Index of the first empty-look icon: 0..3 the information, Exif, IPTC and maker-notes panels,
    // EmptyLook + 0..3 the same greyed.
    static constexpr int EmptyLook = 4;

    explicit TPanelIcons(const QStyle& style);
    void Set(TAdvNavBarPanel* panel, int index);
    // The index panel shows; -1 before one was set.
    int Of(TAdvNavBarPanel* panel) const;

private:
    QList<QIcon> ImageListPanel;
    QHash<TAdvNavBarPanel*, int> shown_;
};
