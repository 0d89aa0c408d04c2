// The preferences dialog: six viewer, histogram and metadata settings, the metadata fields the panels
// hide, and the file extensions that open with the program. Nothing is applied before Save; Cancel
// discards everything.
#pragma once

#include "core/ParentForm.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TfmPreferences : public TfmParent
{
    Q_OBJECT

public:
    explicit TfmPreferences(QWidget* owner = nullptr);

    // What a tree node is: a heading without check box, a group whose box follows its children, or
    // a field (an extension in the association tree).
    enum TNodeKind : int
    {
        NodeHeading = 0,
        NodeGroup = 1,
        NodeField = 2,
    };
    // The record every node carries; the shown texts and hints are made from it.
    struct TNodeData
    {
        QString Name;
        QString Second; // the extension, in the association tree
        TNodeKind Kind = NodeHeading;
        bool Group = false; // association tree: a file kind with several extensions
    };
    static TNodeData NodeData(const QTreeWidgetItem* node);

    // Set when the user changes a check box of the respective tree.
    bool VisibilityChanged = false;
    bool AssocChanged = false;
    // The program whose associations the tree shows and changes.
    QString ProgramPath;

    // Components, by their design names.
    QTabWidget* opPreferences;
    QWidget *AdvOfficePage1, *opageVisibility, *opageAssoc;
    QGroupBox *gbMetadata, *GbFile, *AdvGroupBox1;
    QCheckBox *cbAtoShowEditor, *chkTransitition, *chkGradientBar;
    QComboBox *cbIptcCodePAge, *cbHistStyle;
    QLabel *lbIptcCodePage, *lbSlideShow, *lbSlideSeconds, *lbHistStyle;
    QSlider* trackSlide;
    QTreeWidget *VSTExifVis, *VSTAssoc;
    QPushButton *gBtnSave, *gBtnCancel;

    void ApplyLanguage() override;
    void FillVisibilityTree();
    void FillAssocTree();
    // A group's box from its children: all checked, all unchecked, or mixed (also with none).
    void UpdateParentCheck(QTreeWidgetItem* group);
    // Writes the settings and applies them, the visibility and the associations; the dialog then
    // closes with OK.
    void gBtnSaveClick();
    void ApplyVisibility();
    void ApplyAssociations();

protected:
    // Tells the user why associations could not be written (the application-error box).
    virtual void ShowAssociationErrors(const QString& text);

private:
    void BuildMainPage();
    QTreeWidget* BuildTreePage(QWidget* page, const char* treeName, int nameWidth, int descriptionWidth);
    void ReadSettings();
    void WriteSettings() const;
    void TreeChecked(QTreeWidgetItem* node);
    // A new node below parent (a tree's top when parent is none) with its record, texts and hints.
    QTreeWidgetItem* AddVisibilityNode(QTreeWidgetItem* parent, const QString& name, TNodeKind kind);
    QTreeWidgetItem* AddAssocNode(QTreeWidgetItem* parent, const TNodeData& data);
    void SetAssocTexts(QTreeWidgetItem* node);

    // Check states set by the dialog itself are no user's change.
    int settingChecks_ = 0;
};
