#include "ui/qmFrTree.h"

#include "core/ParentForm.h"
#include "widgets/KeepInView.h"

#include <QDir>
#include <QFileSystemModel>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTreeView>
#include <QVBoxLayout>

TFrTree::TFrTree(QWidget* owner) : TFrParent(owner)
{
    setObjectName(QStringLiteral("FrTree"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    plTree = new QFrame(this);
    plTree->setObjectName(QStringLiteral("plTree"));
    layout->addWidget(plTree);
    auto* panel = new QVBoxLayout(plTree);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(0);

    plTreeCaption = new QLabel(QStringLiteral("<B>Folders</B>"), plTree);
    plTreeCaption->setObjectName(QStringLiteral("plTreeCaption"));
    plTreeCaption->setTextFormat(Qt::RichText);
    plTreeCaption->setContentsMargins(6, 3, 6, 3);
    QFont captionFont(QStringLiteral("Tahoma"));
    captionFont.setPixelSize(13);
    plTreeCaption->setFont(captionFont);
    panel->addWidget(plTreeCaption);
    SetCaptionColors(OfficeColors(TOfficeStyle::Office2003Blue));

    // Folders only: files, and archives that other shells present as folders, are not listed.
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::Drives | QDir::NoDotAndDotDot);
    model_->setReadOnly(true);
    model_->setRootPath(QDir::rootPath());

    VET = new QTreeView(plTree);
    VET->setObjectName(QStringLiteral("VET"));
    VET->setModel(model_);
    for (int column = 1; column < model_->columnCount(); ++column)
        VET->hideColumn(column);
    VET->setHeaderHidden(true);
    VET->setSortingEnabled(true);
    VET->sortByColumn(0, Qt::AscendingOrder);
    VET->setUniformRowHeights(true);
    VET->setAutoScroll(true);
    VET->viewport()->setMouseTracking(true);
    VET->viewport()->installEventFilter(this);
    panel->addWidget(VET);

    keepInView_ = new TKeepInView(VET);

    connect(VET, &QTreeView::clicked, this, [this] { VETClick(); });
    connect(VET->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { emit OnChange(SelectedPath()); });

    LastPath = SelectedPath();
}

TFrTree::~TFrTree()
{
    // No more file-system watching or change reports while the base frame goes.
    VET->selectionModel()->disconnect(this);
    VET->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TFrTree::ApplyLanguage()
{
    plTreeCaption->setText(QStringLiteral("<B>") + LangText("cap_folders") + QStringLiteral("</B>"));
}

QString TFrTree::SelectedPath() const
{
    const QModelIndex index = VET->currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

bool TFrTree::BrowseTo(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QModelIndex target = model_->index(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()));
    if (!target.isValid())
        return false;
    VET->collapseAll();
    for (QModelIndex up = target.parent(); up.isValid(); up = up.parent())
        VET->expand(up);
    VET->expand(target);
    VET->setCurrentIndex(target);
    keepInView_->SetTarget(target);
    return true;
}

bool TFrTree::PointInTree(int x, int y) const
{
    const QRect client = VET->viewport()->rect();
    return x >= 0 && x <= client.right() && y >= 0 && y <= client.bottom();
}

void TFrTree::SetCaptionColors(const TOfficeColors& colors)
{
    plTreeCaption->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: qlineargradient(x1:0, y1:0, "
                       "x2:0, y2:1, stop:0 %2, stop:1 %3); }")
            .arg(CssColor(Qt::white), CssColor(colors.CaptionColor), CssColor(colors.CaptionColorTo)));
}

bool TFrTree::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == VET->viewport() && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        VETMouseMove(at.x(), at.y());
    }
    return TFrParent::eventFilter(watched, event);
}

void TFrTree::VETClick()
{
    // Exact comparison: a folder whose name differs only in letter case is another folder.
    const QString path = SelectedPath();
    if (path == LastPath) {
        // A click on the folder shown reads it again, as users expect from a file manager.
        emit OnRefresh(path);
        return;
    }
    LastPath = path;
    emit OnFolderChanged(VET);
}

void TFrTree::VETMouseMove(int x, int y)
{
    if (PointInTree(x, y) && VET->focusPolicy() != Qt::NoFocus && VET->isEnabled() && VET->isVisible())
        VET->setFocus(Qt::MouseFocusReason);
}
