// Turnkit's own reader of the two settings it needs, over Quillon's settings file.
#pragma once

#include <QString>
#include <memory>

namespace platform {
class TSettingsStore;
}

class TRegestrySettings
{
public:
    TRegestrySettings();
    ~TRegestrySettings();

    // "Settings/Language"; "English" when missing. The key is not created: Quillon takes a
    // missing key to mean that no language was chosen yet and picks the system's language.
    QString ReadLanguage();
    // "Path", the path of Quillon's program file; created empty when missing.
    QString ReadPath();

private:
    std::unique_ptr<platform::TSettingsStore> Registry;
};
