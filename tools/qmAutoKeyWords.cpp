/*
 * Writes one chosen IPTC field into each selected file, taking the value from the file name, the
 * modification time or one of three EXIF texts, with an optional prefix. For Keywords only, the
 * value can be appended to the existing one after ";". The constructor builds the controls and
 * restores the two checkboxes. AfterConstruction fills both lists, and OK runs the batch before
 * the dialog accepts. EditOf returns a callback that captures the dialog and reads its controls
 * through SetFieldValue for every file, using the code page that Run stores beforehand.
 */
#include "tools/qmAutoKeyWords.h"

#include "base/qmIniRegistry.h"
#include "core/AnsiText.h"
#include "core/MesssagDlg.h"
#include "core/nvDialogParts.h"
#include "core/qmIptcFields.h"
#include "core/qmUtils.h"
#include "metadata/IOParams.h"
#include "tools/KeywordEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>

namespace {

constexpr int ClientWidth = 373;
constexpr int ClientHeight = 301;

struct TValueItem
{
    const char* Before;
    const char* Key; // interface text between the brackets
};

// SourceValue casts the list index straight to TAutoValue, so this order must match that enum's
// cases.
inline constexpr std::array<TValueItem, 5> ValueItems{{
    {"[", "Filename"},
    {"[", "WriteTime"},
    {"[EXIF ", "Date"},
    {"[EXIF ", "Make"},
    {"[EXIF ", "Model"},
}};

// The IptcFields row of Keywords, which is also what each cbIptcTag item carries as data.
int KeywordsRow()
{
    return IptcFieldIndex(QStringLiteral("Keywords"));
}

} // namespace

TfmAutoKeywords::TfmAutoKeywords(QWidget* owner) : TfmParent(owner)
{
    setObjectName(QStringLiteral("fmAutoKeywords"));
    setFixedSize(ClientWidth, ClientHeight);
    QFrame* panel = AddDialogPanel(*this);
    lbIptcTag = new QLabel(QStringLiteral("IPTC"), panel);
    cbIptcTag = new QComboBox(panel);
    cbIptcTag->setObjectName(QStringLiteral("cbIptcTag"));
    lbIptcTag->setBuddy(cbIptcTag);
    cbMergeKeyowrds = new QCheckBox(QStringLiteral("Merge IPTC keywords"), panel);
    cbMergeKeyowrds->setObjectName(QStringLiteral("cbMergeKeyowrds"));
    // Stays disabled until cbIptcTagChange sees Keywords chosen.
    cbMergeKeyowrds->setEnabled(false);
    lbPrefix = new QLabel(QStringLiteral("Prefix"), panel);
    edPrefix = new QLineEdit(panel);
    edPrefix->setObjectName(QStringLiteral("edPrefix"));
    lbPrefix->setBuddy(edPrefix);
    lbValue = new QLabel(QStringLiteral("Value"), panel);
    cbValue = new QComboBox(panel);
    cbValue->setObjectName(QStringLiteral("cbValue"));
    lbValue->setBuddy(cbValue);
    cbBackUp = new QCheckBox(QStringLiteral("Use backup metadata  "), panel);
    cbBackUp->setObjectName(QStringLiteral("cbBackUp"));
    cbBackUp->setChecked(true);
    AddOkCancel(*this, panel, gbtnOk, gbtnCancel);
    // The files are done before the dialog closes.
    disconnect(gbtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(gbtnOk, &QPushButton::clicked, this, &TfmAutoKeywords::gbtnOkClick);
    connect(cbIptcTag, &QComboBox::currentIndexChanged, this, &TfmAutoKeywords::cbIptcTagChange);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(10, 8, 10, 10);
    int row = 0;
    // Each control gets its own row across three columns. A stretching empty row follows, then the
    // buttons in columns 1 and 2, which the stretching column 0 pushes to the right.
    for (QWidget* control : std::initializer_list<QWidget*>{lbIptcTag, cbIptcTag, cbMergeKeyowrds, lbPrefix,
                                                            edPrefix, lbValue, cbValue, cbBackUp})
        grid->addWidget(control, row++, 0, 1, 3);
    grid->setRowStretch(row++, 1);
    grid->addWidget(gbtnOk, row, 1);
    grid->addWidget(gbtnCancel, row, 2);
    grid->setColumnStretch(0, 1);

    ApplyLanguage();
    // Overwrites the checkbox defaults set above with the stored choices.
    LoadSettings();
}

TfmAutoKeywords::~TfmAutoKeywords()
{
    // Saved on every close, cancel included.
    SaveSettings();
}

void TfmAutoKeywords::AfterConstruction()
{
    TfmParent::AfterConstruction();
    FillFieldList();
    FillValueList();
    // Called directly so the merge box matches the chosen field even when no index-change signal
    // came.
    cbIptcTagChange();
}

void TfmAutoKeywords::ApplyLanguage()
{
    setWindowTitle(LangText("cap_auto_keywrd"));
    cbBackUp->setText(LangText("cap_use_backup"));
    lbIptcTag->setText(QStringLiteral("IPTC"));
    lbValue->setText(LangText("cap_value"));
    gbtnOk->setText(LangText("cap_ok"));
    gbtnCancel->setText(LangText("cap_cancel"));
    cbMergeKeyowrds->setText(LangText("cap_merge_keywords"));
    lbPrefix->setText(LangText("cap_prefix"));
}

void TfmAutoKeywords::LoadSettings()
{
    const TRegestrySettings settings;
    cbBackUp->setChecked(settings.ReadUseBackUp());
    cbMergeKeyowrds->setChecked(settings.ReadMergeIPTCKeyWords());
}

void TfmAutoKeywords::SaveSettings()
{
    const TRegestrySettings settings;
    settings.WriteUseBackUp(cbBackUp->isChecked());
    settings.WriteMergeIPTCKeyWords(cbMergeKeyowrds->isChecked());
}

void TfmAutoKeywords::FillFieldList()
{
    cbIptcTag->clear();
    // Hidden names match case-insensitively. Each item keeps its IptcFields row as data, so the
    // filtered list still maps back to the table.
    const QStringList hidden = MainWindow ? MainWindow->GetHiddenFields() : QStringList();
    for (size_t row = 0; row < IptcFields.size(); ++row) {
        const QString name = QString::fromLatin1(IptcFields[row].Name);
        if (!hidden.contains(name, Qt::CaseInsensitive))
            cbIptcTag->addItem(DicText(name), int(row));
    }
    const int keywords = cbIptcTag->findData(KeywordsRow());
    // Keywords is preferred, then the first field; with an empty list the index is -1.
    cbIptcTag->setCurrentIndex(keywords >= 0 ? keywords : (cbIptcTag->count() > 0 ? 0 : -1));
    // Every field hidden: there is nothing to write.
    gbtnOk->setEnabled(cbIptcTag->count() > 0);
}

void TfmAutoKeywords::FillValueList()
{
    cbValue->clear();
    for (const TValueItem& item : ValueItems)
        cbValue->addItem(QString::fromLatin1(item.Before) + LangText(item.Key) + u']');
    cbValue->setCurrentIndex(0);
}

void TfmAutoKeywords::cbIptcTagChange()
{
    // With nothing chosen, the merge box keeps its state.
    if (cbIptcTag->currentIndex() >= 0)
        cbMergeKeyowrds->setEnabled(cbIptcTag->currentData().toInt() == KeywordsRow());
}

QString TfmAutoKeywords::ChosenFieldName() const
{
    if (cbIptcTag->currentIndex() < 0)
        return {};
    const int row = cbIptcTag->currentData().toInt();
    // Empty when the item data lies outside IptcFields.
    return row >= 0 && row < int(IptcFields.size()) ? QString::fromLatin1(IptcFields[size_t(row)].Name)
                                                    : QString();
}

QString TfmAutoKeywords::SourceValue(const QString& path, const TIOParamsVals& record) const
{
    // Any other index, such as -1, falls through to an empty value.
    switch (TAutoValue(cbValue->currentIndex())) {
    case TAutoValue::FileName:
        return QFileInfo(path).fileName();
    case TAutoValue::WriteTime:
        return DateTimeText(QFileInfo(path).lastModified());
    case TAutoValue::ExifDate:
        return ExifAsciiToText(record.EXIF_DATETIME);
    case TAutoValue::ExifMake:
        return ExifAsciiToText(record.EXIF_MAKE);
    case TAutoValue::ExifModel:
        return ExifAsciiToText(record.EXIF_MODEL);
    }
    return {};
}

bool TfmAutoKeywords::SetFieldValue(const QString& path, const TIOParamsVals& record, TFieldEdit& field) const
{
    field.Name = ChosenFieldName();
    const int row = IptcFieldIndex(field.Name);
    // An unknown field makes the callback skip the file.
    if (row < 0)
        return false;
    QString value = SourceValue(path, record);
    // A prefix of blanks alone is no prefix; a used one keeps its blanks.
    if (!edPrefix->text().trimmed().isEmpty())
        value = edPrefix->text() + value;
    // Merging needs both the Keywords field, which enables the box, and the box checked.
    const bool merge = cbMergeKeyowrds->isEnabled() && cbMergeKeyowrds->isChecked();
    // The existing value is read in CodePage, which Run sets before the job starts.
    const QString old = merge ? IptcValuesOf(record, CodePage)[size_t(row)] : QString();
    // For example, old "a;b" and value "c" give "a;b;c"; an empty old value gives just "c".
    field.Text = old.isEmpty() ? value : old + u';' + value;
    return true;
}

TEditOf TfmAutoKeywords::EditOf() const
{
    // Runs once per file; the error text is left untouched.
    return [this](const QString& path, const TIOParamsVals& record, TMetaEdit& edit, QString&) {
        TFieldEdit field;
        if (!SetFieldValue(path, record, field))
            return TEditMade::Skip;
        // Replaces the edit's IPTC list with this one field.
        edit.Iptc = {field};
        edit.IptcCodePage = CodePage;
        return TEditMade::Edit;
    };
}

void TfmAutoKeywords::Run()
{
    // Reset first, so a declined warning or a missing main window leaves an empty result.
    LastRun = TBatchRun();
    if (ShowMsgDlg(LangText("mess_metadata_change"), MsgKindWarning, MsgBtnOk | MsgBtnCancel) != MsgResultOk)
        return;
    hide();
    if (!MainWindow)
        return;
    // Read once, before the job, so every file uses the same code page.
    CodePage = TRegestrySettings().ReadIptcCodePage();
    const QStringList files = MainWindow->GetSelectedFiles();
    // The backup choice comes from the checkbox; AfterWrite and Backups are passed on to the save
    // policy and the job.
    TSaveJob job(files, EditOf(), KeywordSavePolicy(cbBackUp->isChecked(), AfterWrite), Backups);
    LastRun = job.Run(*MainWindow, QStringLiteral("mess_saving_data"));
}

void TfmAutoKeywords::gbtnOkClick()
{
    // The dialog accepts whatever Run did, even after the warning was declined.
    Run();
    accept();
}
