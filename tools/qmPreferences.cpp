/*
 * The preferences dialog: three tabs on the left with the main settings page and two check-box
 * trees, one for metadata field visibility and one for file associations. The constructor builds
 * the controls, loads the stored settings into them and fills both trees. Each tree node keeps its
 * record in item data roles, which NodeData reads back. A user's click reaches TreeChecked, which
 * marks that tree as changed and keeps group and child boxes in step. The settingChecks_ counter
 * mutes that path while the dialog sets check states itself. Save writes only the settings that
 * differ, pushes them to the main window, and rebuilds the hidden fields or the associations only
 * for a tree the user touched.
 */
#include "tools/qmPreferences.h"

#include "base/qmIniRegistry.h"
#include "core/FileExtAssociate.h"
#include "core/MainWindowIntf.h"
#include "core/qmConst.h"
#include "core/qmExifFields.h"
#include "core/qmIptcFields.h"
#include "core/qmProgram.h"
#include "platform/MimeApps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <span>

namespace {

// The dialog has this fixed client size; setFixedSize makes it non-resizable.
constexpr int ClientWidth = 568;
constexpr int ClientHeight = 388;
constexpr int RowHeight = 20;
// Slide delay limits in seconds, used as the slider's range.
constexpr int MinSlideSeconds = 2, MaxSlideSeconds = 20;
// Title passed with every association written by ApplyAssociations.
constexpr const char* AssociationTitle = "Quillon Rozo";

// Where a node keeps its record.
enum : int
{
    // One role per member of TNodeData, all on column 0, starting at Qt::UserRole so they cannot
    // clash with Qt's own roles.
    NameRole = Qt::UserRole,
    SecondRole,
    KindRole,
    GroupRole,
};

// Sets the object name and returns the same widget, so creating, naming and assigning fit in one
// expression.
template <class T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The dictionary's description of a field; empty when it has none, rather than the bare lookup key
// (a group row would otherwise read "Camera_DESC").
QString Description(const QString& name)
{
    const QString key = name + QStringLiteral("_DESC");
    const QString text = DicText(key);
    return text == key ? QString() : text;
}

void SetCheckable(QTreeWidgetItem* node, bool checkable)
{
    // Only the user-checkable flag is added or removed; every other flag the item has is kept.
    node->setFlags(checkable ? node->flags() | Qt::ItemIsUserCheckable
                             : node->flags() & ~Qt::ItemIsUserCheckable);
}

// The extension together with the ones that share its meaning: ".jpg" also stands for ".jpeg" and
// ".jpe".
QStringList WithSiblings(const QString& extension)
{
    // The comparison ignores case and the given spelling stays first, so ".JPG" gives ".JPG",
    // ".jpeg", ".jpe".
    if (extension.compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0)
        return {extension, QStringLiteral(".jpeg"), QStringLiteral(".jpe")};
    return {extension};
}

// The colour scheme gives the trees a gradient as their base colour, which the style would also fill
// the small check boxes with (they came out black): the boxes stay white.
class TCheckDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The normal setup runs first; only the base colour is then overridden, so text and
        // selection colours still come from the style.
        QStyledItemDelegate::initStyleOption(option, index);
        option->palette.setColor(QPalette::Base, Qt::white);
    }
};

} // namespace

TfmPreferences::TfmPreferences(QWidget* owner)
    : TfmParent(owner), ProgramPath(QCoreApplication::applicationFilePath())
{
    setObjectName(QStringLiteral("fmPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setFixedSize(ClientWidth, ClientHeight);
    auto* layout = new QVBoxLayout(this);

    opPreferences = Named(new QTabWidget(this), "opPreferences");
    opPreferences->setTabPosition(QTabWidget::West);
    layout->addWidget(opPreferences, 1);
    AdvOfficePage1 = Named(new QWidget(opPreferences), "AdvOfficePage1");
    opageVisibility = Named(new QWidget(opPreferences), "opageVisibility");
    opageAssoc = Named(new QWidget(opPreferences), "opageAssoc");
    opPreferences->addTab(AdvOfficePage1, QStringLiteral("Main"));
    opPreferences->addTab(opageVisibility, QStringLiteral("EXIF, IPTC fields visibility "));
    opPreferences->addTab(opageAssoc, QStringLiteral("File Association"));
    BuildMainPage();
    // Both trees get columns of 220 and 219 pixels; the header texts set here are replaced by
    // ApplyLanguage below.
    VSTExifVis = BuildTreePage(opageVisibility, "VSTExifVis", 220, 219);
    VSTExifVis->setHeaderLabels({QStringLiteral("Name of EXIF fields"), QStringLiteral("Description  ")});
    VSTAssoc = BuildTreePage(opageAssoc, "VSTAssoc", 220, 219);
    VSTAssoc->setHeaderLabels({QStringLiteral("File Extension"), QStringLiteral("Description")});

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    gBtnSave = Named(new QPushButton(QStringLiteral("Save"), this), "gBtnSave");
    gBtnCancel = Named(new QPushButton(QStringLiteral("Cancel"), this), "gBtnCancel");
    gBtnSave->setDefault(true);
    buttons->addWidget(gBtnSave);
    buttons->addWidget(gBtnCancel);
    layout->addLayout(buttons);
    // Save goes through gBtnSaveClick, which accepts at its end; Cancel rejects without writing or
    // applying anything.
    connect(gBtnSave, &QPushButton::clicked, this, &TfmPreferences::gBtnSaveClick);
    connect(gBtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    opPreferences->setCurrentWidget(AdvOfficePage1);
    // ReadSettings needs the controls that BuildMainPage made. The trees are filled last, each
    // under settingChecks_, so their starting check states do not count as user changes.
    ReadSettings();
    ApplyLanguage();
    FillVisibilityTree();
    FillAssocTree();
}

void TfmPreferences::BuildMainPage()
{
    auto* page = new QVBoxLayout(AdvOfficePage1);

    gbMetadata = Named(new QGroupBox(QStringLiteral("Metadata"), AdvOfficePage1), "gbMetadata");
    auto* metadata = new QFormLayout(gbMetadata);
    cbAtoShowEditor =
        Named(new QCheckBox(QStringLiteral("Show editor automatically"), gbMetadata), "cbAtoShowEditor");
    cbIptcCodePAge = Named(new QComboBox(gbMetadata), "cbIptcCodePAge");
    // The entry index is the stored code page value, read in ReadSettings and written in
    // WriteSettings.
    cbIptcCodePAge->addItems({QStringLiteral("Ansi"), QStringLiteral("Utf8")});
    lbIptcCodePage = Named(new QLabel(QStringLiteral("IPTC Code Page"), gbMetadata), "lbIptcCodePage");
    metadata->addRow(cbAtoShowEditor);
    metadata->addRow(lbIptcCodePage, cbIptcCodePAge);
    page->addWidget(gbMetadata);

    GbFile = Named(new QGroupBox(QStringLiteral("Viewer"), AdvOfficePage1), "GbFile");
    auto* viewer = new QFormLayout(GbFile);
    chkTransitition =
        Named(new QCheckBox(QStringLiteral("Use Transitition Efect"), GbFile), "chkTransitition");
    lbSlideShow = Named(new QLabel(GbFile), "lbSlideShow");
    trackSlide = Named(new QSlider(Qt::Horizontal, GbFile), "trackSlide");
    // Starts at the minimum until ReadSettings sets the stored delay.
    trackSlide->setRange(MinSlideSeconds, MaxSlideSeconds);
    trackSlide->setValue(MinSlideSeconds);
    trackSlide->setTickPosition(QSlider::TicksBelow);
    // The slider alone does not say how many seconds it stands at.
    lbSlideSeconds = Named(new QLabel(GbFile), "lbSlideSeconds");
    // The label is wide enough for three digits, so the row does not shift when the value goes
    // from 9 to 10.
    lbSlideSeconds->setMinimumWidth(lbSlideSeconds->fontMetrics().horizontalAdvance(QStringLiteral("000")));
    // Tracks every later change, including the stored delay set by ReadSettings; the direct setNum
    // below covers the value the slider already has.
    connect(trackSlide, &QSlider::valueChanged, lbSlideSeconds,
            [this](int seconds) { lbSlideSeconds->setNum(seconds); });
    lbSlideSeconds->setNum(trackSlide->value());
    auto* slide = new QHBoxLayout;
    slide->addWidget(trackSlide, 1);
    slide->addWidget(lbSlideSeconds);
    viewer->addRow(chkTransitition);
    viewer->addRow(lbSlideShow, slide);
    page->addWidget(GbFile);

    AdvGroupBox1 = Named(new QGroupBox(QStringLiteral("Histogram"), AdvOfficePage1), "AdvGroupBox1");
    auto* histogram = new QFormLayout(AdvGroupBox1);
    chkGradientBar =
        Named(new QCheckBox(QStringLiteral("Show gradient bar"), AdvGroupBox1), "chkGradientBar");
    cbHistStyle = Named(new QComboBox(AdvGroupBox1), "cbHistStyle");
    cbHistStyle->addItems({QStringLiteral("Bars"), QStringLiteral("Lines")});
    lbHistStyle = Named(new QLabel(QStringLiteral("Style"), AdvGroupBox1), "lbHistStyle");
    histogram->addRow(chkGradientBar);
    histogram->addRow(lbHistStyle, cbHistStyle);
    page->addWidget(AdvGroupBox1);
    page->addStretch(1);
}

QTreeWidget* TfmPreferences::BuildTreePage(QWidget* page, const char* treeName, int nameWidth,
                                           int descriptionWidth)
{
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = Named(new QTreeWidget(page), treeName);
    tree->setColumnCount(2);
    tree->setColumnWidth(0, nameWidth);
    tree->setColumnWidth(1, descriptionWidth);
    tree->setUniformRowHeights(true);
    // The delegate is parented to the tree and is deleted with it.
    tree->setItemDelegate(new TCheckDelegate(tree));
    layout->addWidget(tree);
    // Only column 0 holds boxes. While settingChecks_ is above zero, a change comes from the
    // dialog itself and is ignored, which also stops TreeChecked's own cascades from re-entering
    // it.
    connect(tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int column) {
        if (column == 0 && settingChecks_ == 0)
            TreeChecked(node);
    });
    return tree;
}

void TfmPreferences::ApplyLanguage()
{
    setWindowTitle(LangText("cap_preferences"));
    lbSlideShow->setText(LangText("cap_slide_delay"));
    gBtnSave->setText(LangText("cap_save"));
    gBtnSave->setToolTip(LangText("cap_save_preferences_hint"));
    gBtnCancel->setText(LangText("cap_cancel"));
    gBtnCancel->setToolTip(LangText("cap_cancel"));
    VSTExifVis->setHeaderLabels({LangText("cap_exif_names"), LangText("cap_description")});
    opPreferences->setTabText(opPreferences->indexOf(opageVisibility), LangText("cap_visibility"));
    VSTAssoc->setHeaderLabels({LangText("cap_file_ext"), LangText("cap_description")});
    opPreferences->setTabText(opPreferences->indexOf(opageAssoc), LangText("cap_file_assoc"));
    lbHistStyle->setText(LangText("cap_hist_style"));
    chkTransitition->setText(LangText("cap_use_transitition"));
    chkGradientBar->setText(LangText("cap_gradient_bar"));
    lbIptcCodePage->setText(LangText("cap_iptc_code_page"));
    gbMetadata->setTitle(LangText("text_metadata"));
}

void TfmPreferences::ReadSettings()
{
    const TRegestrySettings settings;
    chkTransitition->setChecked(settings.ReadUseTransitition());
    chkGradientBar->setChecked(settings.ReadHistShowBar());
    // An index beyond the entries leaves the list without a selection.
    cbHistStyle->setCurrentIndex(settings.ReadHistStyle());
    trackSlide->setValue(settings.ReadSlideDelay());
    // Only the low byte of the stored value picks the entry; for example, 0x101 selects index 1.
    cbIptcCodePAge->setCurrentIndex(settings.ReadIptcCodePage() & 0xFF);
    cbAtoShowEditor->setChecked(settings.ReadAutoShowEditor());
}

void TfmPreferences::WriteSettings() const
{
    // Only what changed is written, so a Save that changes nothing leaves the file as it was.
    const TRegestrySettings settings;
    if (settings.ReadUseTransitition() != chkTransitition->isChecked())
        settings.WriteUseTransitition(chkTransitition->isChecked());
    if (settings.ReadHistShowBar() != chkGradientBar->isChecked())
        settings.WriteHistShowBar(chkGradientBar->isChecked());
    if (settings.ReadHistStyle() != cbHistStyle->currentIndex())
        settings.WriteHistStyle(cbHistStyle->currentIndex());
    if (settings.ReadSlideDelay() != trackSlide->value())
        settings.WriteSlideDelay(trackSlide->value());
    // The index narrowed to a byte, the type in which the code page is compared and written.
    const auto codePage = uint8_t(cbIptcCodePAge->currentIndex());
    if (settings.ReadIptcCodePage() != codePage)
        settings.WriteIptcCodePage(codePage);
    if (settings.ReadAutoShowEditor() != cbAtoShowEditor->isChecked())
        settings.WriteAutoShowEditor(cbAtoShowEditor->isChecked());
}

// A role that was never set yields an empty string, kind 0 (NodeHeading) or false.
TfmPreferences::TNodeData TfmPreferences::NodeData(const QTreeWidgetItem* node)
{
    return {node->data(0, NameRole).toString(), node->data(0, SecondRole).toString(),
            TNodeKind(node->data(0, KindRole).toInt()), node->data(0, GroupRole).toBool()};
}

QTreeWidgetItem* TfmPreferences::AddVisibilityNode(QTreeWidgetItem* parent, const QString& name,
                                                   TNodeKind kind)
{
    // Without a parent, the node becomes a top-level row of the visibility tree.
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(VSTExifVis);
    node->setData(0, NameRole, name);
    node->setData(0, KindRole, int(kind));
    node->setSizeHint(0, QSize(-1, RowHeight));
    // The shown text is the dictionary text, but the record keeps the raw name; ApplyVisibility
    // stores that raw name as hidden.
    node->setText(0, DicText(name));
    node->setToolTip(0, DicText(name));
    // Top-level rows get no description.
    if (parent) {
        node->setText(1, Description(name));
        node->setToolTip(1, Description(name));
    }
    // Headings get no box. Groups start checked until UpdateParentCheck corrects them from their
    // children. A field starts unchecked only when the main window's hidden list holds its name,
    // ignoring case; with no main window, every field starts checked.
    SetCheckable(node, kind != NodeHeading);
    if (kind == NodeGroup) {
        node->setCheckState(0, Qt::Checked);
    } else if (kind == NodeField) {
        const QStringList hidden = MainWindow ? MainWindow->GetHiddenFields() : QStringList();
        node->setCheckState(0, hidden.contains(name, Qt::CaseInsensitive) ? Qt::Unchecked : Qt::Checked);
    }
    return node;
}

void TfmPreferences::FillVisibilityTree()
{
    // This is a counter rather than a flag, so UpdateParentCheck raising and lowering it inside
    // the fill still leaves it above zero.
    ++settingChecks_;
    VSTExifVis->clear();
    const struct
    {
        const char* Caption;
        std::span<const TTagStructG> Fields;
    } exifGroups[] = {
        {"cap_image", ExifImageFields},
        {"cap_camera", ExifCameraFields},
        {"cap_gps", ExifGpsFields},
    };
    // The EXIF top row is a heading without a box and holds three groups. The IPTC top row below
    // is itself a group, so its box sets all IPTC fields at once.
    QTreeWidgetItem* exif = AddVisibilityNode(nullptr, LangText("cap_exif_info"), NodeHeading);
    for (const auto& g : exifGroups) {
        QTreeWidgetItem* group = AddVisibilityNode(exif, LangText(g.Caption), NodeGroup);
        for (const TTagStructG& field : g.Fields)
            AddVisibilityNode(group, QString::fromLatin1(field.Name), NodeField);
        UpdateParentCheck(group);
    }
    exif->setExpanded(true);

    QTreeWidgetItem* iptc = AddVisibilityNode(nullptr, LangText("cap_iptc_info"), NodeGroup);
    for (const TIptc_item& field : IptcFields)
        AddVisibilityNode(iptc, QString::fromLatin1(field.Name), NodeField);
    UpdateParentCheck(iptc);
    iptc->setExpanded(true);
    --settingChecks_;
}

QTreeWidgetItem* TfmPreferences::AddAssocNode(QTreeWidgetItem* parent, const TNodeData& data)
{
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(VSTAssoc);
    node->setData(0, NameRole, data.Name);
    node->setData(0, SecondRole, data.Second);
    node->setData(0, KindRole, int(data.Kind));
    node->setData(0, GroupRole, data.Group);
    node->setSizeHint(0, QSize(-1, RowHeight));
    SetCheckable(node, true);
    // Groups are never looked up and start checked. An extension counts as associated when the
    // desktop links it to this program's file name, not its full path.
    const bool associated =
        !data.Group && TFileExtAssociate::IsAssociated(data.Second, QFileInfo(ProgramPath).fileName());
    node->setCheckState(0, data.Group || associated ? Qt::Checked : Qt::Unchecked);
    SetAssocTexts(node);
    return node;
}

void TfmPreferences::SetAssocTexts(QTreeWidgetItem* node)
{
    const TNodeData data = NodeData(node);
    // A group row shows the kind name. An extension row shows its extension with the description
    // beside it; the hints show both either way.
    if (data.Group) {
        node->setText(0, data.Name);
        node->setText(1, QString());
    } else {
        node->setText(0, data.Second);
        node->setText(1, data.Name);
    }
    node->setToolTip(0, data.Second);
    node->setToolTip(1, data.Name);
}

void TfmPreferences::FillAssocTree()
{
    ++settingChecks_;
    VSTAssoc->clear();
    for (const TExtStruct& kind : FileKinds) {
        // A kind's extension list decides its shape: one entry gives a single row, several give a
        // parent row with one child per extension.
        const QList<TExtEntry> entries = ParseExtList(QString::fromLatin1(kind.Extensions));
        const QString kindName = QString::fromLatin1(kind.Name);
        if (entries.size() == 1) {
            const TExtEntry& entry = entries.first();
            // A single-extension kind becomes a top-level row of kind NodeGroup with Group false.
            // ApplyAssociations therefore treats it as an extension, and its box starts from the
            // desktop's state. UpdateParentCheck is not run on it, which would turn its empty
            // child list into a mixed box.
            AddAssocNode(nullptr, {entry.Description.isEmpty() ? kindName : entry.Description,
                                   entry.Extension, NodeGroup, false});
            continue;
        }
        // The parent row carries no extension and has Group set, so ApplyAssociations skips it;
        // its children are fields.
        QTreeWidgetItem* top = AddAssocNode(nullptr, {kindName, QString(), NodeGroup, true});
        for (const TExtEntry& entry : entries)
            AddAssocNode(top, {entry.Description.isEmpty() ? kindName : entry.Description, entry.Extension,
                               NodeField, false});
        top->setExpanded(true);
        UpdateParentCheck(top);
    }
    --settingChecks_;
}

void TfmPreferences::UpdateParentCheck(QTreeWidgetItem* group)
{
    // A null node or any node that is not a group is left as it is.
    if (!group || NodeData(group).Kind != NodeGroup)
        return;
    int checked = 0;
    const int count = group->childCount();
    for (int i = 0; i < count; ++i)
        checked += group->child(i)->checkState(0) == Qt::Checked;
    // States set here are the dialog's own and must not reach TreeChecked.
    ++settingChecks_;
    // For example, 3 children with 2 checked give PartiallyChecked; with no children neither count
    // test holds, so the box is mixed.
    if (count > 0 && checked == count)
        group->setCheckState(0, Qt::Checked);
    else if (count > 0 && checked == 0)
        group->setCheckState(0, Qt::Unchecked);
    else
        group->setCheckState(0, Qt::PartiallyChecked);
    --settingChecks_;
}

void TfmPreferences::TreeChecked(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // Records which tree changed, so Save redoes only that part.
    if (node->treeWidget() == VSTAssoc)
        AssocChanged = true;
    else
        VisibilityChanged = true;
    const TNodeData data = NodeData(node);
    if (data.Kind == NodeGroup) {
        node->setExpanded(true);
        // Any state but Checked is pushed down as Unchecked, to the direct children only, with the
        // counter raised so they do not cascade back.
        const Qt::CheckState state = node->checkState(0) == Qt::Checked ? Qt::Checked : Qt::Unchecked;
        ++settingChecks_;
        for (int i = 0; i < node->childCount(); ++i)
            node->child(i)->setCheckState(0, state);
        --settingChecks_;
    } else if (data.Kind == NodeField) {
        // A field's change recomputes its group's box.
        UpdateParentCheck(node->parent());
    }
}

void TfmPreferences::gBtnSaveClick()
{
    // The settings file is written first. The main window then gets the editor choice and applies
    // its viewer settings; with no main window, only the file changes.
    WriteSettings();
    if (MainWindow) {
        MainWindow->SetAutoShowEditor(cbAtoShowEditor->isChecked());
        MainWindow->ApplyViewerSettings();
    }
    ApplyVisibility();
    ApplyAssociations();
    accept();
}

void TfmPreferences::ApplyVisibility()
{
    if (!VisibilityChanged || !MainWindow)
        return;
    // The main window's own list is rebuilt in place from every field row whose box is unchecked,
    // by raw name; group and heading rows never enter it.
    QStringList& hidden = MainWindow->GetHiddenFields();
    hidden.clear();
    for (QTreeWidgetItemIterator it(VSTExifVis); *it; ++it) {
        const TNodeData data = NodeData(*it);
        if (data.Kind == NodeField && (*it)->checkState(0) == Qt::Unchecked)
            hidden.append(data.Name);
    }
    MainWindow->ApplyHiddenFields();
}

void TfmPreferences::ApplyAssociations()
{
    if (!AssocChanged)
        return;
    QStringList associate, remove;
    // Every extension row is sorted, not only the changed ones, so each checked extension is
    // registered again and each unchecked one unregistered. For example, a checked ".jpg" adds
    // ".jpg", ".jpeg" and ".jpe".
    for (QTreeWidgetItemIterator it(VSTAssoc); *it; ++it) {
        const TNodeData data = NodeData(*it);
        if (!data.Group)
            ((*it)->checkState(0) == Qt::Checked ? associate : remove).append(WithSiblings(data.Second));
    }

    // The browser's lists stop watching while the desktop's files change.
    if (MainWindow)
        MainWindow->DeactivateLists();
    TFileExtAssociate component;
    // An extension the desktop knows no file type for is invalid input and passes unnoticed; a file
    // that cannot be written is the user's to know.
    QStringList errors;
    // The lambda captures errors by reference, and the component lives only in this function, so
    // only completions reported during the two list calls below are collected.
    connect(&component, &TFileExtAssociate::OnComplete, this,
            [&](const QString& extension, const QString&, int result, const QString& reason) {
                if (result != 0 && !reason.isEmpty() && !platform::MimeTypeOfExtension(extension).isEmpty())
                    errors.append(extension + QStringLiteral(": ") + reason);
            });
    // Registration runs before removal. The desktop is notified once, after both.
    component.AssociateList(associate, QLatin1String(AssociationTitle), QString(), ProgramPath);
    component.UnregisterList(remove, ProgramPath);
    TFileExtAssociate::NotifyShell();
    // The lists resume before any error box is shown.
    if (MainWindow)
        MainWindow->ActivateLists();
    // All collected errors appear in a single box, one per line.
    if (!errors.isEmpty())
        ShowAssociationErrors(errors.join(u'\n'));
}

void TfmPreferences::ShowAssociationErrors(const QString& text)
{
    ShowApplicationError(text);
}
