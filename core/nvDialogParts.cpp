/*
 * Builds the parts that the file and folder dialogs share. Every widget and model is created with
 * the dialog or the given owner as its parent, so Qt frees it along with that parent.
 */
#include "core/nvDialogParts.h"

#include <QDialog>
#include <QFileSystemModel>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

QFrame* AddDialogPanel(QDialog& dialog)
{
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(&dialog);
    panel->setObjectName(QStringLiteral("plDialog"));
    outer->addWidget(panel);
    return panel;
}

QFileSystemModel* NewFileSystemModel(QObject* owner, QDir::Filters filter)
{
    auto* model = new QFileSystemModel(owner);
    // A read-only model keeps views from renaming, deleting or moving files through it.
    model->setReadOnly(true);
    model->setFilter(filter);
    return model;
}

void AddOkCancel(QDialog& dialog, QWidget* panel, QPushButton*& ok, QPushButton*& cancel)
{
    ok = new QPushButton(QStringLiteral("Ok"), panel);
    ok->setObjectName(QStringLiteral("gbtnOk"));
    ok->setDefault(true);
    cancel = new QPushButton(QStringLiteral("Cancel"), panel);
    cancel->setObjectName(QStringLiteral("gbtnCancel"));
    // With auto-default off, Cancel does not become the default button when it has the focus, so
    // Return still presses OK.
    cancel->setAutoDefault(false);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
}
