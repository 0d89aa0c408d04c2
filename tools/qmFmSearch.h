// The search dialog: where to search, whether any or all conditions must hold, and the condition
// rows. The search frame keeps one for the life of the program, so the rows stay as the user left
// them from one search to the next.
#pragma once

#include "core/ParentForm.h"
#include "tools/qmSearchPanel.h"

class QComboBox;
class QFrame;
class QLabel;
class QScrollArea;
class TAdvGlowButton;
class TNvShellComboBox;

class TfmSearch : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmSearch(QWidget* owner = nullptr);
    ~TfmSearch() override;

    QFrame* plShellCombo;
    TNvShellComboBox* LocationBox;
    QLabel* LocationLabel;
    QComboBox* cbCoincidence; // 0 any condition, 1 all conditions
    QLabel* CoincidenceLabel;
    QScrollArea* ScrollBox1;
    TSearchPanel* SearchPanel;
    TAdvGlowButton* gbtnStart;
    TAdvGlowButton* gbtnCancel;

    TSearchConditions GetConditions() const { return SearchPanel->GetConditions(); }
    void ApplyLanguage() override;
    static QString TranslateSearchText(const QString& text, bool isCaption);

private:
    void CreateSearchPanel();
    void CreateLocationCombo();
};

// The plus and minus images of the condition rows.
QList<QIcon> SearchRowImages();
