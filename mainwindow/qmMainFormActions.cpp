// The actions of the main window. Their handlers belong to the selection, saving and tool parts of
// the window; an action whose handler does not exist yet stays disabled.
#include "mainwindow/qmMainForm.h"
#include "ui/qmFrBrowser.h"

#include <QAction>
#include <array>

void TfmMain::CreateActions()
{
    struct TActionRow
    {
        QAction* TfmMain::*Member;
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        // The key acts on the browser's files and only while the browser has the focus: a text
        // field elsewhere (a grid's editor, a search field) keeps its own copy, cut and paste.
        bool OnBrowser = false;
    };

    // Ctrl+I belongs to ActSelectInvert alone: a shortcut on two actions of one window fires neither.
    static const std::array<TActionRow, 31> ActionRows{{
        {&TfmMain::ActSave, "ActSave", "Save", "Ctrl+S"},
        {&TfmMain::ActRefresh, "ActRefresh", "Refresh", ""},
        {&TfmMain::ActSelectAll, "ActSelectAll", "Select All", "Ctrl+A"},
        {&TfmMain::ActSelectClear, "ActSelectClear", "Clear selection", ""},
        {&TfmMain::ActSelectInvert, "ActSelectInvert", "Invert selection", "Ctrl+I"},
        {&TfmMain::ActCut, "ActCut", "Cut", "Ctrl+X", true},
        {&TfmMain::ActCopy, "ActCopy", "Copy", "Ctrl+C", true},
        {&TfmMain::ActPaste, "ActPaste", "Paste", "Ctrl+V", true},
        {&TfmMain::ActCopyImageToClipboard, "ActCopyImageToClipboard", "Copy image", "Ctrl+G"},
        {&TfmMain::ActPrintImage, "ActPrintImage", "Print Image", "Ctrl+P"},
        {&TfmMain::ActPrintInfo, "ActPrintInfo", "Print Info", "Ctrl+Alt+P"},
        {&TfmMain::ActExportToExel, "ActExportToExel", "Export to Exel", ""},
        {&TfmMain::ActExportToWord, "ActExportToWord", "Export to Word", ""},
        {&TfmMain::ActExport, "ActExport", "Export", ""},
        {&TfmMain::ActImport, "ActImport", "Import", ""},
        {&TfmMain::ActSelectNext, "ActSelectNext", "Select next", ""},
        {&TfmMain::SelectPrev, "SelectPrev", "Select previous", ""},
        {&TfmMain::ActBackUp, "ActBackUp", "BackUp", "Ctrl+B"},
        {&TfmMain::ActRestore, "ActRestore", "Restore", "Ctrl+R"},
        {&TfmMain::ActHelp, "ActHelp", "Help", "F1"},
        {&TfmMain::ActOpenFile, "ActOpenFile", "Open image file", ""},
        {&TfmMain::ActOpenFolder, "ActOpenFolder", "Open folder", ""},
        {&TfmMain::ActDelete, "ActDelete", "Delete", "Ctrl+Del"},
        {&TfmMain::ActPreferences, "ActPreferences", "Preferences", ""},
        {&TfmMain::ActTwain, "ActTwain", "Twain", ""},
        {&TfmMain::ActExportGMaps, "ActExportGMaps", "Export to Google Maps", ""},
        {&TfmMain::ActExportGEarth, "ActExportGEarth", "Export to Google Earth", ""},
        {&TfmMain::ActKeywordTrans, "ActKeywordTrans", "Keyword translation", ""},
        {&TfmMain::ActShowNavigator, "ActShowNavigator", "Show navigator", ""},
        {&TfmMain::ActAutoKeywords, "ActAutoKeywords", "Auto Keywords", ""},
        {&TfmMain::ActExportToCSV, "ActExportToCSV", "Export to CSV", ""},
    }};

    for (const TActionRow& row : ActionRows) {
        auto* action = new QAction(QString::fromLatin1(row.Caption), this);
        action->setObjectName(QString::fromLatin1(row.Name));
        action->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
        action->setEnabled(false);
        if (row.OnBrowser) {
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut); // bound in BindBrowserKeys
        } else {
            action->setShortcutContext(Qt::WindowShortcut);
            addAction(action); // shortcuts work while the ribbon page of the button is not shown
        }
        this->*row.Member = action;
    }
}

void TfmMain::BindBrowserKeys()
{
    // The browser's lists hold the keys before their own: Ctrl+C would copy only a name as text.
    for (QAction* action : {ActCut, ActCopy, ActPaste})
        Browser->addAction(action);
}
