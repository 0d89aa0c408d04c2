// Language folders, settings, the data module and message collection for the main-window tests.
#pragma once

#include "base/MultiLang.h"
#include "core/Design.h"
#include "core/qmDm.h"
#include "mainwindow/qmMainForm.h"
#include "platform/SettingsStore.h"
#include "ui/qmFrBrowser.h"
#include "ui/qmFrExif.h"
#include "ui/qmFrIPTC.h"
#include "ui/qmFrMain.h"
#include "ui/qmFrTree.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace mainform_test {

// The language files shipped beside the program.
inline QString ShippedLanguages()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Languages/");
}

inline QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Waits until the current image's record has arrived from its load (a TIFF file's comes with its
// pixels, off the window thread).
inline bool WaitLoaded(const TfmMain& window)
{
    return QTest::qWaitFor([&] { return !window.CurrentLoading(); }, 20000);
}

// The picture Copy image put on the clipboard, decoded from its PNG bytes as a pasting program
// does; null when the clipboard holds none.
inline QImage ClipboardPicture()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? QImage::fromData(data->data(QStringLiteral("image/png")), "PNG") : QImage();
}

// One of the window's components, found by its design name (its objectName): the window keeps its
// components to itself.
template <class T> T* Part(const QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

inline QAction* ActionOf(const QWidget& window, const char* name)
{
    return Part<QAction>(window, name);
}

inline TFrBrowser* BrowserOf(const QWidget& window)
{
    return Part<TFrBrowser>(window, "Browser");
}

inline TFrTree* TreeOf(const QWidget& window)
{
    return Part<TFrTree>(window, "FolderTree");
}

inline TFrMain* InfoOf(const QWidget& window)
{
    return Part<TFrMain>(window, "InfoPanel");
}

inline TfrExif* ExifOf(const QWidget& window)
{
    return Part<TfrExif>(window, "ExifPanel");
}

inline TfrIPTC* IptcOf(const QWidget& window)
{
    return Part<TfrIPTC>(window, "IptcPanel");
}

// A new window of a test's own class, made as TfmMain::Create makes one, with the shipped languages;
// null when they cannot be read. TWindow has a public default constructor and makes AfterConstruction
// public.
template <class TWindow> TWindow* MakeWindow()
{
    if (!TfmMain::LoadLanguages(ShippedLanguages()))
        return nullptr;
    auto* window = new TWindow;
    window->AfterConstruction();
    return window;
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

// Fresh settings and a data module whose catalogue lies in dataDir, made the program's DM; none (and
// DM unset) when the catalogue cannot be opened.
inline std::unique_ptr<TDM> OpenDataModule(const std::filesystem::path& dataDir)
{
    ClearSettings();
    setenv("XDG_DATA_HOME", dataDir.c_str(), 1);
    auto dm = std::make_unique<TDM>(
        nullptr,
        QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").parent_path().string()));
    if (!dm->Connected)
        return nullptr;
    DM = dm.get();
    return dm;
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

// A window that notes the files of every save, so a test sees which files a "Yes" was for, and saves
// them.
class TRecordingMain : public TfmMain
{
public:
    TRecordingMain() : TfmMain(nullptr) {}
    using TfmMain::AfterConstruction;

    QList<QStringList> Saved;

protected:
    bool SaveChanges(const QStringList& targets) override
    {
        Saved.append(targets);
        return TfmMain::SaveChanges(targets);
    }
};

} // namespace mainform_test
