// Prints an information-sheet grid: a bordered table over as many pages as it needs, merged ranges
// as one bold, centred cell; and the preview window that shows the same pages.
#pragma once

#include <QDialog>
#include <QString>

class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class TPrintGridTable;

// Paints every page of grid on printer (a real printer, a PDF file or a preview). Rows held together
// by a merge are never split over two pages. False with the reason when the printer could not be
// started or finished; the printer can then be set up and used again.
bool PaintGrid(const TPrintGridTable& grid, QPrinter& printer, QString& reason);

// The preview of the sheet's pages with page buttons and Print. Print only asks (PrintRequested):
// the owner chooses the printer and prints, the preview staying open.
class TPreviewDlg : public QDialog
{
    Q_OBJECT

public:
    TPreviewDlg(const TPrintGridTable& grid, QPrinter& printer, QWidget* owner = nullptr);

    QPrintPreviewWidget* Preview;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnPrint;
    QPushButton* btnClose;

    // Captions from the language texts.
    void ApplyLanguage();

signals:
    void PrintRequested();

private:
    void UpdateButtons();
};
