#include "core/FileExtAssociate.h"

#include "platform/MimeApps.h"
#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <functional>
#include <optional>

namespace {

// Where the settings file keeps, per MIME type, the user's mimeapps.list entry from before the
// program took the type over; "" stands for no entry.
QString PreviousDefaultKey(const QString& mimeType)
{
    return QStringLiteral("FileAssociations/") + mimeType;
}

std::optional<QString> ReadPreviousDefault(const QString& mimeType)
{
    return platform::TSettingsStore().ReadText(PreviousDefaultKey(mimeType));
}

bool WritePreviousDefault(const QString& mimeType, const QString& entry, QString& reason)
{
    platform::TSettingsStore store;
    store.WriteText(PreviousDefaultKey(mimeType), entry);
    if (store.Flush())
        return true;
    reason = QStringLiteral("cannot write %1").arg(platform::SettingsFilePath());
    return false;
}

// Several extensions share one MIME type (jpg, jpeg and jpe are all image/jpeg), and the type is
// what the desktop associates. The extensions associated through the program are kept per type, so
// that removing one of them leaves the type with the program while another still wants it.
QString ClaimedExtensionsKey(const QString& mimeType)
{
    return QStringLiteral("FileAssociationExtensions/") + mimeType;
}

QStringList ReadClaimedExtensions(const QString& mimeType)
{
    return platform::TSettingsStore()
        .ReadText(ClaimedExtensionsKey(mimeType))
        .value_or(QString())
        .split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// Once the type is given back, nothing about it is kept.
void ForgetType(const QString& mimeType)
{
    platform::TSettingsStore store;
    store.Remove(PreviousDefaultKey(mimeType));
    store.Remove(ClaimedExtensionsKey(mimeType));
}

bool WriteClaimedExtensions(const QString& mimeType, const QStringList& extensions, QString& reason)
{
    platform::TSettingsStore store;
    if (extensions.isEmpty())
        store.Remove(ClaimedExtensionsKey(mimeType));
    else
        store.WriteText(ClaimedExtensionsKey(mimeType), extensions.join(QLatin1Char(';')));
    if (store.Flush())
        return true;
    reason = QStringLiteral("cannot write %1").arg(platform::SettingsFilePath());
    return false;
}

// Changes the id list of one entry; an entry left without ids goes, one left alone is not
// rewritten.
void ChangeIds(platform::TDesktopEntryFile& list, const char* group, const QString& mimeType,
               const std::function<void(QStringList&)>& change)
{
    const QString groupName = QLatin1String(group);
    const QStringList before = platform::SplitDesktopIds(list.Entry(groupName, mimeType).value_or(QString()));
    QStringList ids = before;
    change(ids);
    if (ids == before)
        return;
    list.SetEntry(groupName, mimeType,
                  ids.isEmpty() ? std::nullopt : std::optional(platform::JoinDesktopIds(ids)));
}

QString WithoutDot(const QString& extension)
{
    return extension.startsWith(QLatin1Char('.')) ? extension.mid(1) : extension;
}

// Extensions are kept as the MIME database matches them: without dot and case.
QString ClaimName(const QString& extension)
{
    return WithoutDot(extension).toLower();
}

QString ApplicationIcon()
{
    return QGuiApplication::windowIcon().name();
}

} // namespace

TFileExtAssociate::TFileExtAssociate(QObject* owner) : QObject(owner)
{
    ApplicationDetails.Icon = ApplicationIcon();
}

void TFileExtAssociate::SetBusy(bool value)
{
    busy_ = value;
    emit OnBusyStateChange();
}

void TFileExtAssociate::ClearTexts()
{
    emit OnErrorText(QString());
    emit OnSuccessText(QString());
}

void TFileExtAssociate::Associate(const QString& extension, const QString& title, const QString& icon,
                                  const QString& programPath)
{
    if (!ExtensionAssociate.CreateAssociation)
        return;
    ClearTexts();

    ApplicationDetails.Title = title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
    if (ApplicationDetails.Title.isEmpty()) {
        emit OnErrorText(QStringLiteral("Please Enter a valid application title"));
        return;
    }
    const QString program = programPath.isEmpty() ? QCoreApplication::applicationFilePath() : programPath;
    // The desktop file runs the program from anywhere: it needs the absolute path.
    ApplicationDetails.ExeName = program.isEmpty() ? program : QFileInfo(program).absoluteFilePath();
    if (!QFileInfo(ApplicationDetails.ExeName).isFile()) {
        emit OnErrorText(QStringLiteral("Can not locate your Exe name and path"));
        return;
    }
    ApplicationDetails.Icon = icon.isEmpty() ? ApplicationIcon() : icon;
    if (extension.isEmpty()) {
        emit OnErrorText(QStringLiteral("Please Enter a valid extension"));
        return;
    }

    QString reason;
    if (!WriteAssociation(extension, ApplicationDetails.ExeName, reason)) {
        emit OnErrorText(reason);
        emit OnComplete(extension, QStringLiteral("Registration failed."), 1, reason);
        return;
    }
    emit OnComplete(extension, QStringLiteral("Registeration successfuly."), 0, QString());
    emit OnSuccessText(QStringLiteral("Done."));
}

void TFileExtAssociate::AssociateList(const QStringList& extensions, const QString& title,
                                      const QString& icon, const QString& programPath)
{
    SetBusy(true);
    for (const QString& extension : extensions)
        Associate(extension, title, icon, programPath);
    SetBusy(false);
}

bool TFileExtAssociate::WriteAssociation(const QString& extension, const QString& programPath,
                                         QString& reason)
{
    // An extension the MIME database does not know gets no invented type of its own.
    const QString type = platform::MimeTypeOfExtension(extension);
    if (type.isEmpty()) {
        reason = QStringLiteral("Please Enter a valid extension");
        return false;
    }

    const QString id = QLatin1String(AssociationDesktopId);
    if (!platform::WriteApplicationDesktopFile(id, ApplicationDetails.Title, ApplicationDetails.Icon,
                                               QFileInfo(programPath).absoluteFilePath(), &reason))
        return false;

    platform::TDesktopEntryFile list;
    if (!list.Load(platform::UserMimeAppsListPath(), &reason))
        return false;
    const QString defaults = QLatin1String(platform::DefaultApplicationsGroup);
    const std::optional<QString> previous = list.Entry(defaults, type);
    // A second extension of the same type finds our entry: the user's choice is remembered already.
    if (platform::SplitDesktopIds(previous.value_or(QString())).value(0) != id &&
        !WritePreviousDefault(type, previous.value_or(QString()), reason))
        return false;

    // The former defaults stay behind ours, in case our desktop file goes away.
    ChangeIds(list, platform::DefaultApplicationsGroup, type, [&](QStringList& ids) {
        ids.removeAll(id);
        ids.prepend(id);
    });
    // Readers take a default only from the applications associated with the type.
    ChangeIds(list, platform::AddedAssociationsGroup, type, [&](QStringList& ids) {
        if (!ids.contains(id))
            ids.prepend(id);
    });
    ChangeIds(list, platform::RemovedAssociationsGroup, type, [&](QStringList& ids) { ids.removeAll(id); });
    if (!list.Save(&reason))
        return false;
    QStringList claimed = ReadClaimedExtensions(type);
    if (!claimed.contains(ClaimName(extension)) &&
        !WriteClaimedExtensions(type, claimed << ClaimName(extension), reason))
        return false;
    return true;
}

void TFileExtAssociate::Unregister(const QString& extension, const QString& programPath)
{
    SetBusy(true);
    ClearTexts();
    QString reason;
    if (RemoveAssociation(extension, programPath, reason)) {
        emit OnComplete(extension, QStringLiteral("Unregister"), 0, QString());
        if (keptFor_.isEmpty()) {
            emit OnSuccessText(QStringLiteral("Successfuly removed ") + extension);
        } else {
            emit OnSuccessText(QStringLiteral("Removed %1; its type %2 stays with the program for %3")
                                   .arg(extension, platform::MimeTypeOfExtension(extension),
                                        keptFor_.join(QStringLiteral(", "))));
        }
    } else {
        emit OnComplete(extension, QStringLiteral("Unregister"), 1, reason);
    }
    SetBusy(false);
}

bool TFileExtAssociate::RemoveAssociation(const QString& extension, const QString& programPath,
                                          QString& reason)
{
    keptFor_.clear();
    if (extension.isEmpty()) {
        emit OnErrorText(QStringLiteral("Can not remove a null extension"));
        return false;
    }
    const QString ext = WithoutDot(extension);
    const QString type = platform::MimeTypeOfExtension(ext);
    if (type.isEmpty()) {
        emit OnErrorText(QStringLiteral("Error occured while removing ") + ext + QStringLiteral("file"));
        return false;
    }
    // Another program's association is left alone.
    if (!IsAssociated(ext, programPath))
        return false;

    QStringList claimed = ReadClaimedExtensions(type);
    claimed.removeAll(ClaimName(ext));
    if (!claimed.isEmpty()) {
        // Another extension of the type is still associated: only this one's claim goes.
        if (!WriteClaimedExtensions(type, claimed, reason)) {
            emit OnErrorText(reason);
            return false;
        }
        keptFor_ = claimed;
        return true;
    }

    const QString id = QLatin1String(AssociationDesktopId);
    platform::TDesktopEntryFile list;
    if (!list.Load(platform::UserMimeAppsListPath(), &reason)) {
        emit OnErrorText(reason);
        return false;
    }
    const std::optional<QString> previous = ReadPreviousDefault(type);
    if (previous) {
        list.SetEntry(QLatin1String(platform::DefaultApplicationsGroup), type,
                      previous->isEmpty() ? std::nullopt : previous);
    } else {
        ChangeIds(list, platform::DefaultApplicationsGroup, type,
                  [&](QStringList& ids) { ids.removeAll(id); });
    }
    ChangeIds(list, platform::AddedAssociationsGroup, type, [&](QStringList& ids) { ids.removeAll(id); });
    if (!list.Save(&reason)) {
        emit OnErrorText(reason);
        return false;
    }
    ForgetType(type);
    return true;
}

void TFileExtAssociate::UnregisterList(const QStringList& extensions, const QString& programPath)
{
    for (const QString& extension : extensions)
        Unregister(extension, programPath);
}

bool TFileExtAssociate::IsAssociated(const QString& extension, const QString& program)
{
    const QString current = platform::DefaultOpenProgram(WithoutDot(extension));
    return !current.isEmpty() &&
           QFileInfo(current).fileName().toLower() == QFileInfo(program).fileName().toLower();
}

bool TFileExtAssociate::NotifyShell()
{
    return platform::NotifyDesktopDatabase();
}
