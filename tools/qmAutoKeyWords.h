// The automatic keywords: one IPTC field of every selected file filled with a value the file itself
// gives (its name, its last-write time, the Exif date, make or model) behind an optional prefix; the
// keywords may take the value beside the ones they hold. Submitted as a save job, each file backed up
// first when it has no backup yet.
#pragma once

#include "core/MainWindowIntf.h"
#include "core/ParentForm.h"
#include "tools/KeywordEdit.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TBackupStore;
class TIOParamsVals;

// The value sources of cbValue, in list order.
enum class TAutoValue
{
    FileName,
    WriteTime,
    ExifDate,
    ExifMake,
    ExifModel,
};

class TfmAutoKeywords : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmAutoKeywords(QWidget* owner = nullptr);
    // Keeps the two boxes, also after Cancel.
    ~TfmAutoKeywords() override;
    void AfterConstruction() override;
    void ApplyLanguage() override;

    // One item per IPTC field not hidden, its row in the field table as data; Keywords selected when
    // listed, else the first.
    void FillFieldList();
    void FillValueList();
    // The merge box is offered for the keywords only.
    void cbIptcTagChange();
    // The IPTC name of the chosen field; empty when none is chosen.
    QString ChosenFieldName() const;
    // The value the chosen source gives for the file of path, read into record.
    QString SourceValue(const QString& path, const TIOParamsVals& record) const;
    // The chosen field's new text for the file of path, read into record: the prefix (unless blank)
    // and the source's value, after the keywords the file holds when merging. False when no field is
    // chosen.
    bool SetFieldValue(const QString& path, const TIOParamsVals& record, TFieldEdit& field) const;
    // Asks, then writes the chosen field of every selected file under the batch protocol.
    void Run();
    void gbtnOkClick();

    QLabel* lbIptcTag;
    QComboBox* cbIptcTag;
    QCheckBox* cbMergeKeyowrds;
    QLabel* lbPrefix;
    QLineEdit* edPrefix;
    QLabel* lbValue;
    QComboBox* cbValue;
    QCheckBox* cbBackUp;
    QPushButton* gbtnOk;
    QPushButton* gbtnCancel;

    // The setting IptcCodePage, read when Run starts.
    int CodePage = 0;
    // Where the backups are stored when cbBackUp is checked; the window gives its own.
    TBackupStore* Backups = nullptr;
    // After each file written, before its times go back.
    TAfterToolWrite AfterWrite;
    // What the last Run did.
    TBatchRun LastRun;

private:
    void LoadSettings();
    void SaveSettings();
    // The chosen field's edit of each file, made from the file's own record.
    TEditOf EditOf() const;
};
