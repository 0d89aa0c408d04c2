// The open-image dialog: Qt's own file dialog (the desktop's takes no widget of ours) with a preview
// of the picture selected, made off the window thread by the browser's thumbnail maker.
#pragma once

#include <QFileDialog>
#include <QImage>
#include <QThreadPool>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;

class TOpenImageDialog : public QFileDialog
{
    Q_OBJECT

public:
    TOpenImageDialog(QWidget* parent, const QString& filter);
    // Waits for a preview still being made; it is dropped.
    ~TOpenImageDialog() override;

    // Shows the picture's preview, or none for a folder or a file that gives no picture.
    QLabel* lbPreview;
    // Makes the preview's picture; runs on a worker. Tests replace it.
    std::function<QImage(const QString& path)> MakePreview;
    // The file whose picture the preview shows; empty while it shows none.
    const QString& PreviewPath() const { return previewPath_; }

signals:
    // The preview shows path's picture (a null picture: path gives none).
    void PreviewShown(const QString& path, const QImage& picture);

private:
    void CurrentChanged(const QString& path);
    void ShowPreview(const QString& path, const QImage& picture);

    QString previewPath_;
    QThreadPool pool_;
    // Shared with the workers, which may finish after the selection moved on.
    std::shared_ptr<std::atomic<quint64>> generation_ = std::make_shared<std::atomic<quint64>>(0);
};
