// Metadata templates (the Exif and IPTC lines of one file, applied again to others) and the list of
// fields the panels leave out.
#include "base/MultiLang.h"
#include "core/MesssagDlg.h"
#include "core/MetaLines.h"
#include "core/WideStrings.h"
#include "core/qmDm.h"
#include "core/qmUtils.h"
#include "imaging/ImageIO.h"
#include "mainwindow/qmMainForm.h"
#include "platform/FileOps.h"
#include "platform/LocalPath.h"
#include "platform/XdgFolders.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "widgets/MetaGrid.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace {

const QString HiddenFieldsFile = QStringLiteral("exif.rec");

QString NameOf(const QString& line)
{
    return line.left(line.indexOf(u'='));
}

// The focused file's name with ".info" for its extension, in the folder where the last template was
// saved, else in the documents folder (made when the system names one and it is missing, else home):
// a dialog started in a missing folder cannot save there.
QString ProposedTemplatePath(const QString& lastFolder, const QString& focused)
{
    const QString folder = !lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()
                               ? lastFolder
                               : platform::ExistingDocumentsFolder();
    return folder + u'/' + QFileInfo(focused).completeBaseName() + QStringLiteral(".info");
}

} // namespace

QString TfmMain::ChooseTemplateFile(bool forSave, const QString& proposed)
{
    const QString filter = QStringLiteral("EXIF/IPTC Template file (*.info)");
    QFileDialog dialog(this, QString(), proposed, filter);
    dialog.setAcceptMode(forSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(forSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("info"));
    // The question about an existing file is the window's own, so that it is asked in every case.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void TfmMain::ActExportExecute()
{
    QStringList lines;
    ExifPanel->GetValues(lines, true);
    IptcPanel->GetValues(lines, true);
    const QString path =
        ChooseTemplateFile(true, ProposedTemplatePath(state_.TemplateFolder, GetFocusedPath()));
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path)) {
        // The language text comes from a file: its "%s" is replaced, never used as a format.
        const QString question =
            LangObj->Translate(QStringLiteral("mess_file_exists")).replace(QStringLiteral("%s"), path);
        if (ShowMsgDlg(question, MsgKindConfirmation, MsgBtnYes | MsgBtnNo) != MsgResultYes)
            return;
    }
    QString why;
    if (!SaveWideLines(path, EscapeMetaLines(BlankAbsentValues(lines)), why)) {
        ShowFileError(path, why);
        return;
    }
    state_.TemplateFolder = QFileInfo(path).absolutePath();
}

void TfmMain::ActImportExecute()
{
    const QString path =
        ChooseTemplateFile(false, ProposedTemplatePath(state_.TemplateFolder, GetFocusedPath()));
    if (path.isEmpty())
        return;
    QStringList lines;
    QString why;
    if (!LoadWideLines(path, lines, why)) {
        ShowFileError(path, why);
        return;
    }
    lines = UnescapeMetaLines(lines);
    // A file that is no template (a wrong pick, another program's file) changes nothing.
    QStringList fields;
    ExifPanel->GetValues(fields, true);
    IptcPanel->GetValues(fields, true);
    QSet<QString> known;
    for (const QString& field : fields)
        known.insert(NameOf(field).toCaseFolded());
    const bool any = std::any_of(lines.cbegin(), lines.cend(), [&](const QString& line) {
        return line.contains(u'=') && known.contains(NameOf(line).toCaseFolded());
    });
    if (!any) {
        ShowFileError(QString(), QString());
        return;
    }

    const bool several = GetSelectedFiles().size() > 1;
    // With several files each gets what fits it when saved; one file is judged here, so that the panel
    // marks only what will be written.
    lines = TemplateLinesToApply(lines, several || !DM ? nullptr : &DM->ImageMain.Params);
    // A template with a line that cannot be applied is refused whole: half of it would be saved.
    if (!ExifPanel->SetValuesAndMark(lines, why)) {
        ShowFileError(path, why);
        return;
    }
    state_.TemplateApplied = several;
    IptcPanel->SetValuesAndMark(lines);
    if (state_.TemplateApplied) {
        // Every file selected gets the template's fields, also those the record shown already holds;
        // the other rows keep the empty look of a multi-selection.
        ExifPanel->StrGrid->Model()->MarkNamedRows(lines);
        for (TMetaGridModel* model : {ExifPanel->StrGrid->Model(), IptcPanel->StrGrid->Model()})
            for (int row = 0; row < model->Count(); ++row)
                if (!model->Row(row).Heading && !model->Row(row).Modified)
                    model->SetValue(row, QString());
    }
    ActSave->setEnabled(true);
    ActRefresh->setEnabled(true);
}

QString TfmMain::HiddenFieldsFolder()
{
    return GetSpecialFolder(CSIDL_LOCAL_APPDATA) + QStringLiteral("/Norvale/Quillon/Common");
}

void TfmMain::LoadHiddenFields()
{
    const QString path = HiddenFieldsFolder() + u'/' + HiddenFieldsFile;
    // An unreadable list shows every field; the next save of the list replaces it.
    QString unreadable;
    if (QFileInfo::exists(path))
        LoadWideLines(path, state_.View.HiddenFields, unreadable);
}

bool TfmMain::SaveHiddenFields(QString& reason)
{
    const QString folder = HiddenFieldsFolder();
    const QString path = folder + u'/' + HiddenFieldsFile;
    std::string why;
    // The file exists only while the list is not empty.
    if (state_.View.HiddenFields.isEmpty()) {
        if (!platform::IsRegularFile(platform::LocalPath(path)) ||
            platform::RemoveFile(platform::LocalPath(path), &why))
            return true;
    } else if (platform::MakeFolders(platform::LocalPath(folder), &why)) {
        return SaveWideLines(path, state_.View.HiddenFields, reason);
    }
    reason = path + QStringLiteral(": ") + QString::fromLocal8Bit(why);
    return false;
}
