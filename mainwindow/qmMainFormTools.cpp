// The main window's smaller commands: opening a file or folder, the help and home-page links, the
// about box, the selection commands, printing the image, and the browser's lists around a change of
// file associations.
#include "base/MultiLang.h"
#include "core/ImageLoader.h"
#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "core/qmDm.h"
#include "imaging/FormatRegistry.h"
#include "imaging/ImageIO.h"
#include "mainwindow/OpenImageDialog.h"
#include "mainwindow/qmMainForm.h"
#include "platform/ShellOpen.h"
#include "ui/qmAbout.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrTree.h"
#include "widgets/GlowButton.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {

// Builds a bare "(mask mask …)" filter from every registered format. For example, extensions jpg,
// jpeg and jpg from two formats give "(*.jpg *.jpeg)" after duplicates are removed.
QString ImageFileFilter()
{
    QStringList masks;
    for (const TFormatInfo& format : TFormatRegistry::Instance().All())
        for (const QString& extension : format.Extensions)
            masks.append(QStringLiteral("*.") + extension);
    masks.removeDuplicates();
    return QStringLiteral("(") + masks.join(u' ') + u')';
}

} // namespace

// Each action's triggered signal goes to a handler that takes no arguments, so the checked flag is
// dropped.
void TfmMain::ConnectTools()
{
    const std::pair<QAction*, void (TfmMain::*)()> handlers[] = {
        {ActExport, &TfmMain::ActExportExecute},
        {ActImport, &TfmMain::ActImportExecute},
        {ActCopy, &TfmMain::ActCopyExecute},
        {ActCut, &TfmMain::ActCutExecute},
        {ActPaste, &TfmMain::ActPasteExecute},
        {ActCopyImageToClipboard, &TfmMain::ActCopyImageToClipboardExecute},
        {ActOpenFile, &TfmMain::ActOpenFileExecute},
        {ActOpenFolder, &TfmMain::ActOpenFolderExecute},
        {ActHelp, &TfmMain::ActHelpExecute},
        {ActSelectAll, &TfmMain::ActSelectAllExecute},
        {ActSelectClear, &TfmMain::ActSelectClearExecute},
        {ActSelectInvert, &TfmMain::ActSelectInvertExecute},
        {ActPrintImage, &TfmMain::ActPrintImageExecute},
        {ActExportGEarth, &TfmMain::ActExportGEarthExecute},
        {ActExportGMaps, &TfmMain::ActExportGMapsExecute},
    };
    // Each action in the table gets one connection. Calling ConnectTools twice would connect every
    // handler twice.
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, handler);
    ConnectPrintInfo();
    // These need no selection; the others follow it.
    for (QAction* action :
         {ActOpenFile, ActOpenFolder, ActHelp, ActSelectAll, ActSelectClear, ActSelectInvert})
        action->setEnabled(true);
    // The about and home-page buttons do not depend on the selection either.
    for (TAdvGlowButton* button : {ribbon_.gbtnAbout, ribbon_.gbtnHomePage})
        button->setEnabled(true);
    connect(ribbon_.gbtnAbout, &QToolButton::clicked, this, &TfmMain::gbtnAboutClick);
    connect(ribbon_.gbtnHomePage, &QToolButton::clicked, this, &TfmMain::gbtnHomePageClick);

    // dataChanged fires only on later changes. The direct call sets things up for whatever the
    // clipboard holds now.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TfmMain::ClipboardChanged);
    ClipboardChanged();
}

// The result is empty on cancel or when nothing is selected. Only the first selected file is used.
QString TfmMain::ChooseImageFile()
{
    TOpenImageDialog dialog(this, ImageFileFilter());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString TfmMain::ChooseFolder()
{
    // getExistingDirectory returns an empty string on cancel, which ActOpenFolderExecute treats as
    // no change.
    return QFileDialog::getExistingDirectory(this, LangObj->Translate(QStringLiteral("cap_select_folder")));
}

void TfmMain::ActOpenFileExecute()
{
    const QString path = ChooseImageFile();
    if (path.isEmpty())
        return;
    // The question about pending edits comes before the chosen file replaces the edited one's record:
    // the edits belong to the file they were made on.
    ConfirmPendingEdits();
    // The record, the title and the loaded panels change before the tree and browser move to the
    // file's folder. Only then is the file shown large.
    state_.Current.Open(path);
    setWindowTitle(path);
    LoadFile(path);
    // The tree is given the file's own folder, not the file.
    FolderTree->BrowseTo(QFileInfo(path).absolutePath());
    Browser->ShowFile(path);
    OpenInViewer(path);
}

void TfmMain::ActOpenFolderExecute()
{
    const QString folder = ChooseFolder();
    if (!folder.isEmpty())
        FolderTree->BrowseTo(folder);
}

void TfmMain::ActHelpExecute()
{
    // A link the desktop cannot open is its own concern: no message of ours.
    platform::ShellOpen(QString::fromLatin1(ProductWebSite) + QStringLiteral("/userguide.html"));
}

void TfmMain::gbtnHomePageClick()
{
    // Like the help link, a failure to open is left to the desktop.
    platform::ShellOpen(QString::fromLatin1(ProductWebSite));
}

void TfmMain::gbtnAboutClick()
{
    ShowAboutBox(nullptr);
}

// The browser is hidden in viewer mode, so the selection commands do nothing there.
void TfmMain::ActSelectAllExecute()
{
    if (!state_.View.ViewerMode)
        Browser->SelectAll();
}

void TfmMain::ActSelectClearExecute()
{
    if (!state_.View.ViewerMode)
        Browser->ClearSelection();
}

void TfmMain::ActSelectInvertExecute()
{
    if (!state_.View.ViewerMode)
        Browser->InvertSelection();
}

// The path may be empty when nothing is selected. PrintImageFile then reports it as a missing
// file, except in viewer mode, where only the viewer's picture is used.
void TfmMain::ActPrintImageExecute()
{
    PrintImageFile(Browser->FirstSelectedPath());
}

// A true result means a preview was shown or a load was started. A load failure is reported later,
// from the callback, and never reaches this result.
bool TfmMain::PrintImageFile(const QString& path)
{
    if (state_.View.ViewerMode && Viewer) {
        // The viewer's picture is the one shown; until its whole decode has arrived there is nothing
        // to print yet.
        const QImage picture = Viewer->WholePicture();
        if (picture.isNull()) {
            ShowFileErrorBox(path, LangTextOr("mess_picture_loading", "The picture is still loading."));
            return false;
        }
        ShowPrintPreview(picture, path);
        return true;
    }
    if (!QFileInfo(path).isFile()) {
        ShowFileErrorBox(path, LangTextOr("mess_file_no_longer_exists", "This file no longer exists."));
        return false;
    }
    // The path is captured by value because the callback runs after this call returns.
    pictureLoader_->Load(TImageLoader::TKind::Picture, path, [this, path](TImageIO& image, bool ok) {
        if (!ok)
            return ShowFileErrorBox(path, LoadFailure(image));
        ShowPrintPreview(image.Bitmap, path);
    });
    return true;
}

// The paint handler holds the image by reference. That is valid only because exec() blocks until
// the preview closes, inside this call.
void TfmMain::ShowPrintPreview(const QImage& image, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog preview(&printer, this);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&image](QPrinter* target) {
        QPainter painter(target);
        const QRect page = painter.viewport();
        // The image is fitted inside the page keeping its proportions, at the top-left corner. For
        // example, 4000×3000 on a 9000×12000 page becomes 9000×6750.
        const QSize size = image.size().scaled(page.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(page.topLeft(), size), image);
    });
    preview.exec();
}

// Pairs with DeactivateLists: watching is switched off before the associations change and back on
// afterwards.
void TfmMain::ActivateLists()
{
    Browser->SetWatchEnabled(true);
}

void TfmMain::DeactivateLists()
{
    Browser->SetWatchEnabled(false);
}
