// The menu module's one entry point: the menu texts from Quillon's settings and language files,
// and the registration.
#include "shellext/MenuModule.h"
#include "shellext/Registration.h"
#include "shellext/qmIniRegistry.h"
#include "shellext/qmMultiLang.h"

#include <QFileInfo>

namespace {

bool LoadLanguage(TMultiLangObj& langObj)
{
    QString language;
    QString path;
    {
        TRegestrySettings settings;
        language = settings.ReadLanguage();
        path = settings.ReadPath();
    }
    const QFileInfo program(path);
    if (path.isEmpty() || !program.isFile())
        return false;
    langObj.ScanFolder(program.absolutePath() + "/Languages/");
    if (langObj.Languages.isEmpty())
        return false;
    langObj.SelectLanguage(language);
    return langObj.Language != NoLanguage;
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
