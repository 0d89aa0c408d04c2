// The search frame on the folder pane's Search page: its hits go to the browser's result list,
// it leaves viewer mode before it acts, and it hears when its page is entered and left.
#include "mainwindow/qmMainForm.h"
#include "tools/qmFrSearch.h"
#include "ui/qmFrBrowser.h"

#include <QLayout>
#include <QTabWidget>

void TfmMain::CreateSearchFrame()
{
    SearchFrame = TFrParent::Create<TFrSearch>(opageSearch);
    SearchFrame->setObjectName(QStringLiteral("SearchFrame"));
    opageSearch->layout()->addWidget(SearchFrame);
    SearchFrame->ResultList = Browser;
    connect(SearchFrame, &TFrSearch::OnBeforeAction, this, &TfmMain::LeaveViewerMode);
    connect(opMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (!SearchFrame)
            return;
        if (opMain->widget(index) == opageSearch)
            SearchFrame->Activate();
        else
            SearchFrame->ConfirmStopSearch();
    });
}
