// A non-visual component that makes file extensions open with a program on the desktop, removes
// such associations again, and tells whether an extension opens with a given program.
//
// On this system an association is per MIME type: the extension's type gets the desktop file
// quillon.desktop (in $XDG_DATA_HOME/applications, running the program) as its default
// application in the user's mimeapps.list. The entry the type had before is remembered in the
// settings file and put back when the association is removed, so the user's own choice returns.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

struct TAppDetails
{
    QString Title;
    QString ExeName;
    QString Icon; // an icon-theme name or an absolute file path, as desktop files name icons
};

struct TExtensionAssociate
{
    bool CreateAssociation = true; // false: Associate does nothing
    QStringList Extensions;
};

// The desktop-file id the associations name.
inline constexpr const char* AssociationDesktopId = "quillon.desktop";

class TFileExtAssociate : public QObject
{
    Q_OBJECT
public:
    explicit TFileExtAssociate(QObject* owner = nullptr);

    // The values the last association used; the icon starts as the application's own.
    TAppDetails ApplicationDetails;
    TExtensionAssociate ExtensionAssociate;

    // Makes files with the extension (".jpg" or "jpg") open with the program. An empty title,
    // icon or program path stands for the application's own. Reports through the signals only.
    void Associate(const QString& extension, const QString& title, const QString& icon,
                   const QString& programPath);
    void AssociateList(const QStringList& extensions, const QString& title, const QString& icon,
                       const QString& programPath);
    // Writes the desktop file and the default application of the extension's MIME type; false,
    // with the reason, when the type is unknown or a file cannot be written.
    bool WriteAssociation(const QString& extension, const QString& programPath, QString& reason);

    // Removes the extension's association when it is the program's, giving the type back the
    // default application it had before; while another extension of the same MIME type stays
    // associated, the type stays with the program and the success text says so.
    void Unregister(const QString& extension, const QString& programPath);
    // False also when there was nothing of the program's to remove; the reason is set only when a
    // file could not be read or written.
    bool RemoveAssociation(const QString& extension, const QString& programPath, QString& reason);
    void UnregisterList(const QStringList& extensions, const QString& programPath);

    // True when the default application of the extension's MIME type runs a program with the
    // file name of program (compared without case; the folders may differ).
    static bool IsAssociated(const QString& extension, const QString& program);
    // Lets the desktop pick up the changed applications; false when it has no way to be told.
    static bool NotifyShell();

    bool Busy() const { return busy_; }

signals:
    // Fired on entering and on leaving AssociateList and Unregister.
    void OnBusyStateChange();
    void OnErrorText(const QString& text);
    void OnSuccessText(const QString& text);
    // Status text and result code: 0 done, 1 not done; reason says why a file of the association
    // could not be written (empty for input that was refused or had nothing to change).
    void OnComplete(const QString& extension, const QString& status, int result, const QString& reason);

private:
    void SetBusy(bool value);
    void ClearTexts();

    bool busy_ = false;
    QStringList keptFor_; // the last RemoveAssociation left the type to these extensions
};
