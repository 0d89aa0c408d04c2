// What the program's own file and folder dialogs build alike: the panel that fills the dialog, a
// read-only file-system model, and OK and Cancel wired to accept and reject.
#pragma once

#include <QDir>

class QDialog;
class QFileSystemModel;
class QFrame;
class QObject;
class QPushButton;
class QWidget;

// The frame "plDialog" filling the dialog edge to edge.
QFrame* AddDialogPanel(QDialog& dialog);
// A model of the whole file system that shows what filter lets through and never renames.
QFileSystemModel* NewFileSystemModel(QObject* owner, QDir::Filters filter);
// "gbtnOk" (the default button) and "gbtnCancel" on panel.
void AddOkCancel(QDialog& dialog, QWidget* panel, QPushButton*& ok, QPushButton*& cancel);
