// The menu module's one entry point: the menu texts from Quillon's settings and language files,
// read with Quillon's own readers, and the registration.
#include "base/MultiLang.h"
#include "base/qmIniRegistry.h"
#include "shellext/MenuModule.h"
#include "shellext/Registration.h"

#include <QFileInfo>

namespace {

bool LoadLanguage(TMultiLangObj& langObj)
{
    const TRegestrySettings settings;
    QString language = settings.ReadLanguage();
    // Quillon picks the system's language while none is chosen; the menu shows English then.
    if (language == QLatin1String(NoLanguage))
        language = QStringLiteral("English");
    const QString path = settings.ReadProgramPath();
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile())
        return false;
    langObj.ScanFolder(program.absolutePath() + "/Languages/");
    if (langObj.Languages.isEmpty())
        return false;
    langObj.SelectLanguage(language);
    return langObj.Language != QLatin1String(NoLanguage);
}

bool LoadMenuTexts(std::span<const char* const> keys, std::vector<std::string>& texts)
{
    TMultiLangObj langObj;
    if (!LoadLanguage(langObj))
        return false;
    texts.clear();
    for (const char* key : keys)
        texts.push_back(langObj.Translate(QString::fromUtf8(key)).toStdString());
    return true;
}

constexpr TMenuModule Module = {&LoadMenuTexts, &RegisterContextMenu, &UnregisterContextMenu};

} // namespace

extern "C" __attribute__((visibility("default"))) const TMenuModule* TurnkitMenuModule()
{
    return &Module;
}
