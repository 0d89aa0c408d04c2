// Language folders, settings and message collection for the main-window tests.
#pragma once

#include "core/Design.h"
#include "core/MultiLang.h"
#include "platform/SettingsStore.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace mainform_test {

// The language files shipped beside the program.
inline QString ShippedLanguages()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Languages/");
}

// Writes a language file whose "language" line names language, with the given text lines.
inline void WriteLanguageFile(const QString& folder, const QString& fileName, const QString& language,
                              const QStringList& lines = {})
{
    QFile f(folder + "/" + fileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\xEF\xBB\xBF");
    f.write(("language=" + language + "\n").toUtf8());
    for (const QString& line : lines)
        f.write((line + "\n").toUtf8());
}

// A settings file of its own for every test.
inline void ClearSettings()
{
    QFile::remove(platform::SettingsFilePath());
}

inline QString StoredText(const QString& key)
{
    platform::TSettingsStore store;
    return store.ReadText(key).value_or(QStringLiteral("<missing>"));
}

// Collects the start-up messages instead of showing them.
class TMessages
{
public:
    TMessages()
    {
        saved_ = TDM::ShowFatalMessage;
        TDM::ShowFatalMessage = [this](const QString& text) { Texts.append(text); };
    }
    ~TMessages() { TDM::ShowFatalMessage = saved_; }
    QStringList Texts;

private:
    std::function<void(const QString&)> saved_;
};

} // namespace mainform_test
