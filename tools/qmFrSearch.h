// The Search page of the folder pane: starts a search through the search dialog, shows its hits in
// the browser's result list while it runs, and keeps result lists as ".srch" files to view again.
#pragma once

#include "core/ParentFrame.h"
#include "tools/SearchWorker.h"

#include <QString>
#include <functional>

class QListWidget;
class QListWidgetItem;
class QProgressBar;
class TAdvGlowButton;
class TAdvPanel;
class TFrBrowser;
class TfmSearch;

class TFrSearch : public TFrParent
{
    Q_OBJECT

public:
    explicit TFrSearch(QWidget* owner = nullptr);
    ~TFrSearch() override;

    TAdvPanel* plSearchParams;
    TAdvGlowButton* gbtnSearch;
    TAdvGlowButton* gbtnStopSearch;
    QProgressBar* ProgressBarSearch;
    TAdvPanel* plResults;
    TAdvGlowButton* gbtnSaveSearch;
    TAdvGlowButton* gbtnEdit;
    TAdvGlowButton* gbtnRemove;
    TAdvGlowButton* gbtnShowResults;
    QListWidget* lvSearchResults;

    // The conditions and match choice of the current search, taken over when it started.
    TSearchConditions Conditions;
    int MatchChoice = 0;
    // The browser whose result list shows the hits; set by the main window.
    TFrBrowser* ResultList = nullptr;

    TfmSearch* Dialog() const { return dialog_; }
    TSearchRun& Run() { return run_; }
    bool Searching() const { return run_.Running(); }

    // Shows the dialog modally; true for OK. Tests answer it themselves.
    std::function<bool()> ShowDialog;
    // Reports a list that could not be written; the application's error box by default.
    std::function<void(const QString&)> ReportError;
    // The folder of the saved lists; GetSearchFolder() unless a test sets it.
    QString SearchFolder;

    void ApplyLanguage() override;
    // The Search page became the active page: lists the saved lists the first time.
    void Activate();
    // Another page became active: asks whether a running search should stop.
    void ConfirmStopSearch();

    void StartSearch();
    void gbtnSearchClick();
    void gbtnStopSearchClick();
    void gbtnSaveSearchClick();
    void gbtnShowResultsClick();
    void gbtnRemoveClick();
    void gbtnEditClick();
    void UpdateResultButtons();

signals:
    // Fired before every button and list action (the main window leaves viewer mode).
    void OnBeforeAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NotifyBeforeAction() { emit OnBeforeAction(); }
    void BeginSearchState();
    void EndSearchState();
    void ClearResults();
    void AddResults(const QStringList& paths);
    void SearchEnded(const QStringList& paths);
    void ListSavedSearches();
    QStringList Captions() const;
    bool AnyResultSelected() const;
    void lvSearchResultsSelectItem();
    void lvSearchResultsEdited(QListWidgetItem* item);
    QString Folder() const;

    TfmSearch* dialog_;
    TSearchRun run_;
    bool activated_ = false;
};
