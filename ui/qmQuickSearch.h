// The quick search: a small drop-down box in which the user types the beginning of a field name. Every
// typed character goes to OnFind with the text it would make; a character that finds nothing is
// refused.
#pragma once

#include "core/DropDownForm.h"

#include <functional>

class QLineEdit;
class QTableView;
class TAdvPanel;

class TfmQuickSearch : public TfmDropDown
{
    Q_OBJECT

public:
    explicit TfmQuickSearch(QWidget* owner = nullptr);
    ~TfmQuickSearch() override;

    TAdvPanel* plQuickSearch;
    QLineEdit* edQuickSearch;

    // Searches for the text; true when a field begins with it. Unset: every character is refused.
    std::function<bool(const QString& text)> OnFind;

    // Caption and hint from the interface texts; the main window's language switch leaves them as
    // they were at creation.
    void ApplyTexts();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // True when the key is refused.
    bool edQuickSearchKeyPress(const QString& key);
    void plQuickSearchClose();
};

// Selects the first row of grid whose shown name (column 0) begins with text, ignoring case, and
// scrolls it into view; hidden rows are passed over. False, and the selection untouched, when no row
// matches.
bool SelectFirstRowStartingWith(QTableView* grid, const QString& text);
