// Prints an information-sheet grid: a bordered table over as many pages as it needs, merged ranges
// as one bold, centred cell; and the preview window that shows the same pages.
#pragma once

#include <QDialog>

class QPrinter;
class QPrintPreviewWidget;
class QPushButton;
class TPrintGridTable;

// Paints every page of grid on printer (a real printer, a PDF file or a preview). Rows held together
// by a merge are never split over two pages. False when the printer could not be started.
bool PaintGrid(const TPrintGridTable& grid, QPrinter& printer);

// The preview of the sheet's pages with page buttons and Print; printing leaves it open.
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

private:
    void UpdateButtons();
};
