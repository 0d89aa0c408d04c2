// The scanner dialog: lists the scanners on a worker thread whenever it opens or Refresh is
// clicked, chooses one and its settings, acquires one image on a worker thread and saves it as a new
// JPEG or TIFF file in the target folder, which then becomes the main window's current file.
#pragma once

#include "core/ParentForm.h"
#include "platform/Scanner.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class TAdvGlowButton;
class TfmGouge;

namespace platform {
class TScanJob;
class TScannerListJob;
} // namespace platform

// The names of the pixel types, indexed by their TWAIN numbers.
extern const std::array<const char*, 10> TwainPixelTypeNames;

// The application's identity towards scanner drivers. SANE asks for none; kept for a scanner
// layer that does.
inline constexpr const char* TwainManufacturer = "Norvale";
inline constexpr const char* TwainProductFamily = "RUDO, VADU Deruzi";
inline constexpr const char* TwainProductName = "Quillon";

// The scan as a new file at path with fresh metadata (its resolution only): nothing of the
// photograph that was current before goes into it. An existing file is replaced only when replace
// says so. False with the reason in error.
bool SaveScannedImage(const QImage& image, const QString& path, bool replace, QString& error);

class TFmTwain : public TfmParent
{
    Q_OBJECT

public:
    explicit TFmTwain(QWidget* owner = nullptr);
    ~TFmTwain() override;

    // The folder the scan is saved to.
    QString TargetFolder;

    QLabel* lbPath;
    QGroupBox *GbOptions, *GbMargine, *GbFile;
    QComboBox *cbSelect, *cbDpiX, *cbDpiY, *cbColors, *cbFileType;
    QLabel *lbSelect, *lbDpiX, *lbDpiY, *lbColors, *lbLeft, *lbTop, *lbRight, *lbBottom, *lbFileType,
        *lbFileName;
    QLineEdit *EdLeft, *EdTop, *EdRight, *EdBottom;
    QCheckBox* chkFrame;
    QLineEdit* edFileName;
    TAdvGlowButton *GbtnRefresh, *GbtnNegotiate, *GbtnAcquire;

    void ApplyLanguage() override;
    // Texts, the default file name, and the scanners (ListSources).
    void FormShow();
    // Lists the scanners anew on a worker (SourcesListed follows): one switched on since is found.
    void ListSources();
    void GbtnRefreshClick();
    void cbSelectChange(int index);
    void chkFrameClick();
    void GbtnNegotiateClick();
    // Checks the file name and asks before an existing file would be replaced, then acquires on a
    // worker; the dialog stays usable for Cancel only until ScanFinished. Every click scans anew.
    void GbtnAcquireClick();
    // Source settings into the controls.
    void ReadSourceParams();
    // The controls into the source. False, with the reason, when a resolution is not a whole number
    // or a frame edit not a number; nothing is set then.
    bool WriteSourceParams(QString& error);

    // The scanner while one is chosen (tests set its own options through it).
    platform::TScanner& Scanner() { return scanner_; }
    bool Scanning() const;

signals:
    void SourcesListed();
    void ScanFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void SourcesFound();
    // Cancels the running scan; a driver that has not stopped after StopLimit is given up on.
    void StopScan();
    void GiveUpScan();
    void ScanDone();
    // Tells the user that the scan failed; OK closes the dialog, Cancel leaves it open.
    void ScanFailed(const QString& reason);
    // The file the controls name in the target folder, and whether the user let an existing one be
    // replaced; none, after telling the user why, when the name is refused or replacing declined.
    struct TTarget
    {
        QString Path;
        bool Replace = false;
    };
    std::optional<TTarget> ChooseTarget();
    // Saves the scan as target_; the dialog closes once the file is saved and shown. A scan that
    // cannot be saved is dropped: the next Acquire scans the sheet on the glass.
    void SaveScan(const QImage& image);
    void ShowError(const QString& reason);
    void SetBusy(bool busy);

    platform::TScanner scanner_;
    std::vector<platform::TScannerDevice> devices_;
    QString openError_;
    std::unique_ptr<platform::TScannerListJob> listJob_;
    std::unique_ptr<platform::TScanJob> scanJob_;
    QPointer<TfmGouge> progress_;
    QTimer* stopTimer_;
    // Where the running scan goes.
    TTarget target_;
    // The dialog was closed while scanning: it goes once the scanner has stopped.
    bool closeAfterScan_ = false;
};
