// Shared by the core tests that read or write numbers and dates under more than one locale.
#pragma once

#include "TestSupport.h"

#include <QLocale>
#include <clocale>
#include <cstdlib>
#include <string>

// Sets the Qt default locale (and optionally the C runtime's LC_NUMERIC) for one scope.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& locale) : saved_(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleScope()
    {
        QLocale::setDefault(saved_);
        if (!savedC_.empty())
            std::setlocale(LC_NUMERIC, savedC_.c_str());
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    // Switches LC_NUMERIC to a locale with a decimal comma. False when none can be had on this machine.
    bool SetCommaCRuntime()
    {
        savedC_ = std::setlocale(LC_NUMERIC, nullptr);
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
            if (std::setlocale(LC_NUMERIC, name) && HasCommaDecimal())
                return true;
        const std::string path = BuiltLocalePath();
        if (path.empty())
            return false;
        ::setenv("LOCPATH", path.c_str(), 1);
        const bool ok = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && HasCommaDecimal();
        ::unsetenv("LOCPATH");
        return ok;
    }

private:
    static bool HasCommaDecimal() { return std::string(std::localeconv()->decimal_point) == ","; }

    // Test machines often have only the C locale installed: compile a German one once per run.
    static std::string BuiltLocalePath()
    {
        static testsupport::TempDir dir;
        static const bool built = testsupport::HaveProgram("localedef") &&
                                  testsupport::RunProgram({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                                           (dir / "de_DE.UTF-8").string()}) == 0;
        return built ? dir.path().string() : std::string();
    }

    QLocale saved_;
    std::string savedC_;
};
