// The quick search: the navigation bar's popup indicator drops the box down at the mouse, and what
// the user types selects the first matching row of the active panel's grid.
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrMakerNotes.h"
#include "ui/qmQuickSearch.h"
#include "widgets/MetaGrid.h"
#include "widgets/NavBar.h"

#include <QCursor>
#include <QEvent>
#include <QTableWidget>
#include <functional>

namespace {

// Tells when a grid is shown or hidden, so that the indicator follows the panels.
class TVisibilityWatch : public QObject
{
public:
    TVisibilityWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            changed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

// The navigation bar's tabs, in the order the bar holds them.
constexpr int TabMakerNotes = 0;
constexpr int TabIptc = 1;
constexpr int TabExif = 2;
constexpr int TabMainInfo = 3;

} // namespace

void TfmMain::CreateQuickSearch()
{
    QuickSearch = new TfmQuickSearch(this);
    QuickSearch->OnFind = [this](const QString& text) { return QuickSearchFind(text); };
    connect(AdvNavBar, &TAdvNavBar::Changed, this, &TfmMain::AdvNavBarChange);
    connect(AdvNavBar, &TAdvNavBar::PopupMenuClick, this, &TfmMain::AdvNavBarPopupMenuClick);
    auto* watch = new TVisibilityWatch(this, [this] { AdvNavBarChange(); });
    for (int tab = TabMakerNotes; tab <= TabMainInfo; ++tab) {
        if (QTableView* grid = QuickSearchGrid(tab))
            grid->installEventFilter(watch);
    }
}

QTableView* TfmMain::QuickSearchGrid(int tab) const
{
    if (tab == TabMakerNotes && MakerNotesPanel)
        return MakerNotesPanel->StrGrid;
    if (tab == TabIptc && IptcPanel)
        return IptcPanel->StrGrid;
    if (tab == TabExif && ExifPanel)
        return ExifPanel->StrGrid;
    if (tab == TabMainInfo && InfoPanel)
        return InfoPanel->StrGrid;
    return nullptr;
}

bool TfmMain::QuickSearchFind(const QString& text)
{
    return SelectFirstRowStartingWith(QuickSearchGrid(AdvNavBar->ActiveTabIndex()), text);
}

void TfmMain::AdvNavBarChange()
{
    const QTableView* grid = QuickSearchGrid(AdvNavBar->ActiveTabIndex());
    AdvNavBar->SetShowPopupIndicator(grid && !grid->isHidden());
}

void TfmMain::AdvNavBarPopupMenuClick()
{
    AdvNavBar->setFocus();
    ShowQuickSearch();
}

void TfmMain::ShowQuickSearch()
{
    if (QuickSearch->IsDroppedDown()) {
        QuickSearch->close();
        return;
    }
    // The box's top right corner lies at the mouse.
    const QPoint at = QCursor::pos() - QPoint(QuickSearch->width(), 0);
    AdvNavBar->setFocus();
    QuickSearch->SetSizable(false);
    QuickSearch->SetDropShadow(true);
    QuickSearch->SetRollDownSpeed(10);
    QuickSearch->SetAnimationResolution(16);
    // A plain form that is never shown stands for the form the box belongs to.
    QWidget owner;
    QuickSearch->DropDown(&owner, at.x(), at.y(), -1, -1);
}
