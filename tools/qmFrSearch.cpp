/*
 * A side frame that runs searches and keeps saved result lists. New search opens the modal
 * TfmSearch through ShowDialog; on Accepted, its conditions, match choice and folders become a job
 * for run_. Each Progress batch from run_ goes to ResultList as it comes, and the Ended batch
 * closes the search, checks the found files and restores the buttons. The lower list shows the
 * result lists saved in Folder(); each item keeps its file's name under CaptionRole, so rename,
 * removal and loading use that name even while the item's text is being edited. ResultList may be
 * absent, and each use checks it.
 */
#include "tools/qmFrSearch.h"

#include "core/BusyCursor.h"
#include "core/MainWindowIntf.h"
#include "core/MesssagDlg.h"
#include "core/NvShellCombo.h"
#include "core/qmProgram.h"
#include "tools/SavedSearches.h"
#include "tools/qmFmSearch.h"
#include "ui/qmFrBrowser.h"
#include "widgets/AdvPanel.h"
#include "widgets/GlowButton.h"
#include "widgets/ThumbListView.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int CaptionRole = Qt::UserRole + 1; // the caption the list's file has now

// Every button starts disabled and the frame enables them as its state allows. Small ones are 24
// by 24 icons with a tool tip; the others show their text beside the icon.
TAdvGlowButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap icon, bool small)
{
    auto* button = new TAdvGlowButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(icon));
    button->SetFlat(false);
    button->setEnabled(false);
    if (small)
        button->setFixedSize(24, 24);
    else
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

} // namespace

TFrSearch::TFrSearch(QWidget* owner) : TFrParent(owner)
{
    setObjectName(QStringLiteral("FrSearch"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    plSearchParams = new TAdvPanel(this);
    plSearchParams->setObjectName(QStringLiteral("plSearchParams"));
    plSearchParams->SetFullHeight(137);
    auto* params = new QVBoxLayout(plSearchParams->Body());
    params->setContentsMargins(6, 6, 6, 6);
    gbtnSearch = MakeButton(plSearchParams->Body(), "gbtnSearch", QStyle::SP_FileDialogContentsView, false);
    // Only New search can be used at the start.
    gbtnSearch->setEnabled(true);
    gbtnStopSearch = MakeButton(plSearchParams->Body(), "gbtnStopSearch", QStyle::SP_BrowserStop, false);
    ProgressBarSearch = new QProgressBar(plSearchParams->Body());
    ProgressBarSearch->setObjectName(QStringLiteral("ProgressBarSearch"));
    // A range of 0 to 0 makes the bar a busy indicator with no percentage; it is shown only while
    // a search runs.
    ProgressBarSearch->setRange(0, 0);
    ProgressBarSearch->setTextVisible(false);
    ProgressBarSearch->hide();
    for (QWidget* control : std::initializer_list<QWidget*>{gbtnSearch, gbtnStopSearch, ProgressBarSearch}) {
        control->setMinimumHeight(26);
        control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        params->addWidget(control);
    }
    params->addStretch(1);
    column->addWidget(plSearchParams);

    plResults = new TAdvPanel(this);
    plResults->setObjectName(QStringLiteral("plResults"));
    // This one fills the rest of the page instead of keeping a fixed height.
    plResults->setMinimumHeight(0);
    plResults->setMaximumHeight(QWIDGETSIZE_MAX);
    auto* results = new QVBoxLayout(plResults->Body());
    results->setContentsMargins(4, 4, 4, 4);
    auto* bar = new QHBoxLayout;
    gbtnSaveSearch = MakeButton(plResults->Body(), "gbtnSaveSearch", QStyle::SP_DialogSaveButton, true);
    gbtnEdit = MakeButton(plResults->Body(), "gbtnEdit", QStyle::SP_FileDialogDetailedView, true);
    gbtnRemove = MakeButton(plResults->Body(), "gbtnRemove", QStyle::SP_TrashIcon, true);
    gbtnShowResults = MakeButton(plResults->Body(), "gbtnShowResults", QStyle::SP_DialogOpenButton, false);
    for (TAdvGlowButton* button : {gbtnSaveSearch, gbtnEdit, gbtnRemove})
        bar->addWidget(button);
    bar->addStretch(1);
    bar->addWidget(gbtnShowResults);
    results->addLayout(bar);
    lvSearchResults = new QListWidget(plResults->Body());
    lvSearchResults->setObjectName(QStringLiteral("lvSearchResults"));
    lvSearchResults->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Items are renamed only through the edit key or gbtnEdit, not by clicking, so a double click
    // stays free to show the list.
    lvSearchResults->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // eventFilter receives the list's events for focus on hover, select-all and Delete.
    lvSearchResults->installEventFilter(this);
    results->addWidget(lvSearchResults, 1);
    column->addWidget(plResults, 1);

    connect(gbtnSearch, &QToolButton::clicked, this, &TFrSearch::gbtnSearchClick);
    connect(gbtnStopSearch, &QToolButton::clicked, this, &TFrSearch::gbtnStopSearchClick);
    connect(gbtnSaveSearch, &QToolButton::clicked, this, &TFrSearch::gbtnSaveSearchClick);
    connect(gbtnShowResults, &QToolButton::clicked, this, &TFrSearch::gbtnShowResultsClick);
    connect(gbtnRemove, &QToolButton::clicked, this, &TFrSearch::gbtnRemoveClick);
    connect(gbtnEdit, &QToolButton::clicked, this, &TFrSearch::gbtnEditClick);
    connect(lvSearchResults, &QListWidget::itemSelectionChanged, this, &TFrSearch::lvSearchResultsSelectItem);
    connect(lvSearchResults, &QListWidget::itemChanged, this, &TFrSearch::lvSearchResultsEdited);
    // A double click shows the list only when Show is enabled, that is while an item is selected.
    connect(lvSearchResults, &QListWidget::itemDoubleClicked, this, [this] {
        NotifyBeforeAction();
        if (gbtnShowResults->isEnabled())
            gbtnShowResults->click();
    });
    connect(&run_, &TSearchRun::Progress, this, &TFrSearch::AddResults);
    connect(&run_, &TSearchRun::Ended, this, &TFrSearch::SearchEnded);

    // Made once and kept, so each New search reopens it with the rows as the user left them.
    dialog_ = TfmParent::Create<TfmSearch>(this);
    // StartSearch opens the dialog, and the list commands report their errors through these two
    // members set here.
    ShowDialog = [this] { return dialog_->exec() == QDialog::Accepted; };
    ReportError = [](const QString& text) { ShowApplicationError(text); };
    ApplyLanguage();
}

TFrSearch::~TFrSearch()
{
    // Disconnects first, so whatever run_ emits while it stops no longer reaches this frame as it
    // is destroyed.
    run_.disconnect(this);
    run_.Stop();
}

QString TFrSearch::Folder() const
{
    // An empty SearchFolder means the default from GetSearchFolder.
    return SearchFolder.isEmpty() ? GetSearchFolder() : SearchFolder;
}

void TFrSearch::ApplyLanguage()
{
    plSearchParams->SetCaption(QStringLiteral("<B>") + LangText("cap_search_params") +
                               QStringLiteral("</B>"));
    plResults->SetCaption(QStringLiteral("<B>") + LangText("cap_search_results") + QStringLiteral("</B>"));
    gbtnSearch->setText(LangText("cap_new_search"));
    gbtnStopSearch->setText(LangText("cap_stop_search"));
    gbtnShowResults->setText(LangText("cap_show"));
    gbtnRemove->setToolTip(LangText("cap_delete"));
    gbtnSaveSearch->setToolTip(LangText("cap_save"));
    gbtnEdit->setToolTip(LangText("cap_edit_name"));
    gbtnShowResults->setToolTip(LangText("cap_show"));
}

void TFrSearch::Activate()
{
    // Does its work on the first call only; later calls return at once.
    if (activated_)
        return;
    const TBusyCursor busy;
    ListSavedSearches();
    // The location box of the dialog becomes active here, on first activation, not when the dialog
    // is built.
    if (!dialog_->LocationBox->GetActive())
        dialog_->LocationBox->SetActive(true);
    activated_ = true;
}

void TFrSearch::ConfirmStopSearch()
{
    // Nothing is asked while no search runs; Cancel in the box lets the search go on.
    if (!Searching())
        return;
    if (ShowMsgDlg(LangText("cap_stop_search") + u'?', MsgKindConfirmation,
                   TMsgDlgButtons(MsgBtnOk | MsgBtnCancel)) == MsgResultOk)
        gbtnStopSearchClick();
}

void TFrSearch::gbtnSearchClick()
{
    NotifyBeforeAction();
    StartSearch();
}

void TFrSearch::StartSearch()
{
    // Cancel lets a running search go on.
    if (!ShowDialog())
        return;
    BeginSearchState();
    // The conditions are read only after Accepted; Conditions and MatchChoice keep what this
    // search used.
    Conditions = dialog_->GetConditions();
    MatchChoice = dialog_->cbCoincidence->currentIndex();
    TSearchJob job = MakeSearchJob(Conditions, MatchChoice, dialog_->LocationBox->GetFolders());
    // Cleared before Start, so the list holds only this search's hits.
    ClearResults();
    // Start ends a running search and drops its pending hits before this job takes over.
    run_.Start(std::move(job), 50);
}

void TFrSearch::BeginSearchState()
{
    // The result buttons stay disabled for the whole search, even with a list item selected;
    // EndSearchState sets them again.
    for (TAdvGlowButton* button : {gbtnSaveSearch, gbtnEdit, gbtnShowResults, gbtnRemove})
        button->setEnabled(false);
    ProgressBarSearch->show();
    gbtnStopSearch->setEnabled(true);
}

void TFrSearch::EndSearchState()
{
    gbtnStopSearch->setEnabled(false);
    ProgressBarSearch->hide();
    UpdateResultButtons();
    // Save follows the found files, not the selection: it is enabled only when the search ended
    // with at least one result.
    gbtnSaveSearch->setEnabled(ResultList && ResultList->ResultFiles().size() > 0);
}

void TFrSearch::ClearResults()
{
    if (ResultList)
        ResultList->SetResultFiles({});
    gbtnSaveSearch->setEnabled(false);
}

void TFrSearch::AddResults(const QStringList& paths)
{
    // An empty batch is skipped.
    if (ResultList && !paths.isEmpty())
        ResultList->AddResultFiles(paths);
}

void TFrSearch::SearchEnded(const QStringList& paths)
{
    // The final batch from Ended is added before the check, so its files are checked too.
    AddResults(paths);
    if (ResultList) {
        // A long search: files found early may have gone since.
        ResultList->CheckResultFiles();
        emit ResultList->OnCount(ResultList->VEEL);
    }
    EndSearchState();
}

void TFrSearch::gbtnStopSearchClick()
{
    const TBusyCursor busy;
    NotifyBeforeAction();
    // Stop is followed by EndSearchState even when no search was running, which also refreshes the
    // buttons.
    run_.Stop();
    EndSearchState();
}

QStringList TFrSearch::Captions() const
{
    QStringList captions;
    // Reads CaptionRole, not the text, so an item being edited counts under its saved name.
    for (int i = 0; i < lvSearchResults->count(); ++i)
        captions.append(lvSearchResults->item(i)->data(CaptionRole).toString());
    return captions;
}

void TFrSearch::gbtnSaveSearchClick()
{
    NotifyBeforeAction();
    // A running search is stopped first, so the saved list is what ResultList holds now and does
    // not grow afterwards.
    gbtnStopSearchClick();
    // The new name starts from today's short date, and NewSearchName picks it against the names
    // already listed.
    const QString name =
        NewSearchName(QLocale().toString(QDate::currentDate(), QLocale::ShortFormat), Captions());
    QStringList paths;
    {
        const TBusyCursor busy;
        if (ResultList)
            paths = ResultList->ResultFiles();
        // With no results, nothing is saved and no item is added.
        if (paths.isEmpty())
            return;
        QString error;
        if (!SaveSearchList(Folder(), name, paths, error)) {
            // The list shows only lists whose file exists.
            ReportError(error);
            return;
        }
    }
    // The item is added only after its file was written, and with signals blocked, so adding it
    // does not reach lvSearchResultsEdited.
    auto* item = new QListWidgetItem(name);
    item->setData(CaptionRole, name);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    const QSignalBlocker blocker(lvSearchResults);
    lvSearchResults->addItem(item);
}

void TFrSearch::gbtnShowResultsClick()
{
    NotifyBeforeAction();
    // Works on the focused item (currentItem), which may differ from the selected ones.
    QListWidgetItem* focused = lvSearchResults->currentItem();
    if (!focused) {
        gbtnShowResults->setEnabled(false);
        return;
    }
    QStringList lines;
    QString reason;
    if (!LoadSearchList(Folder(), focused->data(CaptionRole).toString(), lines, reason)) {
        ReportError(reason);
        return;
    }
    // The search is stopped only after the file has been read, so a list that fails to load leaves
    // a running search alone.
    gbtnStopSearchClick();
    const TBusyCursor busy;
    ClearResults();
    if (MainWindow)
        MainWindow->ResetStatusProgress();
    // In slices, so the status bar can show how far the list has come.
    constexpr int Slice = 256;
    // For n = 600, the slices start at 0, 256 and 512 and end at 255, 511 and 599, giving 43, 85
    // and 100 percent. For n = 1 the bar shows 100, and for n = 0 the loop does not run.
    const int n = int(lines.size());
    for (int first = 0; first < n; first += Slice) {
        if (ResultList)
            ResultList->AddResultFiles(lines.mid(first, Slice));
        const int last = std::min(n, first + Slice) - 1;
        if (MainWindow)
            MainWindow->SetStatusProgress(n > 1 ? int(std::lround(last * 100.0 / (n - 1))) : 100);
    }
    if (MainWindow)
        MainWindow->ResetStatusProgress();
    if (ResultList)
        emit ResultList->OnCount(ResultList->VEEL);
    // Save stays disabled, because the list shown is one already saved.
    gbtnSaveSearch->setEnabled(false);
}

void TFrSearch::gbtnRemoveClick()
{
    NotifyBeforeAction();
    const TBusyCursor busy;
    // Walks from the bottom and removes the lowest selected list whose file could be removed, then
    // stops, so each click removes one list.
    for (int row = lvSearchResults->count() - 1; row >= 0; --row) {
        QListWidgetItem* item = lvSearchResults->item(row);
        if (!item->isSelected() || !RemoveSearchList(Folder(), item->data(CaptionRole).toString()))
            continue;
        // The row below becomes current, or the row above when the removed one is last; this is
        // chosen before the item is taken out.
        const int next = row + 1 < lvSearchResults->count() ? row + 1 : row - 1;
        if (next >= 0)
            lvSearchResults->setCurrentRow(next, QItemSelectionModel::ClearAndSelect);
        delete lvSearchResults->takeItem(row);
        break;
    }
    UpdateResultButtons();
}

void TFrSearch::gbtnEditClick()
{
    NotifyBeforeAction();
    if (QListWidgetItem* item = lvSearchResults->currentItem())
        lvSearchResults->editItem(item);
}

void TFrSearch::lvSearchResultsEdited(QListWidgetItem* item)
{
    const QString old = item->data(CaptionRole).toString();
    const QString wanted = item->text();
    // Nothing to do when the text is unchanged, for example when an edit closed without a change.
    if (wanted == old)
        return;
    // Blocked, so that putting the old text back does not call this method again.
    const QSignalBlocker blocker(lvSearchResults);
    // A name taken by another list, or one that would leave the search folder, keeps the old caption.
    if (RenameSearchList(Folder(), old, wanted))
        item->setData(CaptionRole, wanted);
    else
        item->setText(old);
}

bool TFrSearch::AnyResultSelected() const
{
    return !lvSearchResults->selectedItems().isEmpty();
}

void TFrSearch::lvSearchResultsSelectItem()
{
    const bool enabled = AnyResultSelected();
    // Remove, Edit and Show follow the selection; Save does not.
    for (TAdvGlowButton* button : {gbtnRemove, gbtnEdit, gbtnShowResults})
        button->setEnabled(enabled);
}

void TFrSearch::UpdateResultButtons()
{
    lvSearchResultsSelectItem();
}

void TFrSearch::ListSavedSearches()
{
    // The list's signals stay quiet while it is filled.
    const QSignalBlocker blocker(lvSearchResults);
    // The leading :: calls the free function of that name, not this member.
    for (const QString& caption : ::ListSavedSearches(Folder())) {
        auto* item = new QListWidgetItem(caption);
        item->setData(CaptionRole, caption);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        lvSearchResults->addItem(item);
    }
}

bool TFrSearch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvSearchResults) {
        if (event->type() == QEvent::Enter) {
            // Entering the list with the pointer gives it the focus, so keys reach it without a
            // click.
            lvSearchResults->setFocus();
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::SelectAll)) {
                lvSearchResults->selectAll();
                // Handled keys are consumed; every other event goes on to TFrParent.
                return true;
            }
            if (key->key() == Qt::Key_Delete) {
                // Delete goes through the button; a disabled Remove button ignores the click, so
                // nothing is removed without a selection.
                gbtnRemove->click();
                return true;
            }
        }
    }
    return TFrParent::eventFilter(watched, event);
}
