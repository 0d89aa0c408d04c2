/*
 * Opens a single existing file through Qt's non-native dialog and shows a preview of the current
 * file beside the lists. Each currentChanged bumps a shared generation counter and queues
 * MakePreview on a two-thread pool. Both the worker and the queued hand-back to the dialog's
 * thread compare their captured generation with the counter, so only the latest selection reaches
 * ShowPreview.
 */
#include "mainwindow/OpenImageDialog.h"

#include "ui/ThumbLoader.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>

namespace {

constexpr int PreviewSide = 160;

} // namespace

TOpenImageDialog::TOpenImageDialog(QWidget* parent, const QString& filter)
    : QFileDialog(parent, QString(), QString(), filter)
{
    setObjectName(QStringLiteral("OpenImageDialog"));
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    MakePreview = [](const QString& path) { return MakeThumbnail(path).Image; };
    // A preview of a large file that is still being made when the next one is clicked is dropped.
    pool_.setMaxThreadCount(2);

    lbPreview = new QLabel(this);
    lbPreview->setObjectName(QStringLiteral("lbPreview"));
    lbPreview->setFixedSize(PreviewSide + 8, PreviewSide + 8);
    lbPreview->setAlignment(Qt::AlignCenter);
    lbPreview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Qt's dialog is a grid: the preview takes a column of its own beside the lists.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(lbPreview, 1, grid->columnCount(), 1, 1, Qt::AlignTop);
    connect(this, &QFileDialog::currentChanged, this, &TOpenImageDialog::CurrentChanged);
}

TOpenImageDialog::~TOpenImageDialog()
{
    // Bumping the counter first makes any queued or running task drop its result. clear removes
    // tasks not yet started, and waitForDone waits for a running one before the dialog's members
    // are destroyed.
    ++*generation_;
    pool_.clear();
    pool_.waitForDone();
}

void TOpenImageDialog::CurrentChanged(const QString& path)
{
    // The preview and PreviewPath are cleared at once, so a folder or a file without a picture
    // shows nothing.
    const quint64 generation = ++*generation_;
    lbPreview->clear();
    previewPath_.clear();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !HasThumbnailExtension(path))
        return;
    // The task holds the counter through the shared_ptr and its own copy of MakePreview. It checks
    // the generation before the slow call, so a selection already passed over costs nothing.
    pool_.start([this, generation, counter = generation_, make = MakePreview, path] {
        if (*counter != generation)
            return;
        const QImage picture = make ? make(path) : QImage();
        QMetaObject::invokeMethod(
            this,
            [this, generation, counter, path, picture] {
                if (*counter == generation)
                    ShowPreview(path, picture);
            },
            Qt::QueuedConnection);
    });
}

void TOpenImageDialog::ShowPreview(const QString& path, const QImage& picture)
{
    // A null picture leaves PreviewPath empty, while PreviewShown still reports path.
    previewPath_ = picture.isNull() ? QString() : path;
    if (!picture.isNull()) {
        // Pictures larger than 160 on either side are scaled to fit 160x160 with their aspect
        // ratio kept, e.g. 640x480 is shown as 160x120.
        const bool fits = picture.width() <= PreviewSide && picture.height() <= PreviewSide;
        lbPreview->setPixmap(QPixmap::fromImage(
            fits ? picture
                 : picture.scaled(PreviewSide, PreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    emit PreviewShown(path, picture);
}
