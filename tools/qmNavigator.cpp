/*
 * A frameless, always-on-top tool window that starts ClientSide pixels square and is filled by one
 * image view with no margins; it reports each close through the Closed signal.
 */
#include "tools/qmNavigator.h"

#include "widgets/ImageView.h"

#include <QCloseEvent>
#include <QVBoxLayout>

TfmNavigator::TfmNavigator(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmNavigator"));
    setWindowTitle(QStringLiteral("Navigator"));
    resize(ClientSide, ClientSide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImageView1 = new TImageView(this);
    ImageView1->setObjectName(QStringLiteral("ImageView1"));
    layout->addWidget(ImageView1);
}

void TfmNavigator::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Emitted after the base handler has accepted the event, so every close reaches the listeners.
    emit Closed();
}
