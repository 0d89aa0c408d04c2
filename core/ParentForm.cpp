/*
 * Keeps the shared list of live base dialogs and frames, and the text lookups their captions use.
 * Each base form appends itself to ThreadSync's FormList when constructed and removes itself in
 * its destructor. A missing entry is reported later through ShowFormListMessage. The language and
 * design switches walk a copy of that list held in QPointers, so a window closed during a switch
 * reads as null. Lookups return the key itself while no language or dictionary object is loaded.
 */
#include "core/ParentForm.h"

#include "base/MultiLang.h"
#include "core/Design.h"
#include "core/MesssagDlg.h"
#include "core/ParentFrame.h"
#include "core/ThreadSyncObj.h"

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

std::function<void(const QString&)> ShowFormListMessage = [](const QString& text) {
    // Without a widget application (a console tool, a core test) no box can be made.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        ShowMsgDlg(text, MsgKindNone, MsgBtnOk);
    else
        qWarning("%s", qPrintable(text));
};

TfmParent::TfmParent(QWidget* owner) : QDialog(owner)
{
    if (ThreadSync)
        ThreadSync->FormList.append(this);
}

TfmParent::~TfmParent()
{
    RemoveFromFormList(this);
}

void TfmParent::AfterConstruction()
{
    ApplyDesign(this);
}

QWidget* ApplicationMainWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(w))
            return w;
    }
    return nullptr;
}

QString LangText(const char* key)
{
    return LangText(QString::fromLatin1(key));
}

QString LangText(const QString& key)
{
    return LangObj ? LangObj->Translate(key) : key;
}

QString LangTextOr(const char* key, const char* fallback)
{
    const QString name = QString::fromLatin1(key);
    const QString text = LangText(name);
    // A translation equal to the key counts as missing: key "Ok" with no entry comes back as "Ok",
    // so the fallback is returned instead.
    return text == name ? QString::fromUtf8(fallback) : text;
}

QString DicText(const QString& key)
{
    return DicObj ? DicObj->Translate(key) : key;
}

void RemoveFromFormList(QWidget* w)
{
    if (!ThreadSync)
        return;
    if (ThreadSync->FormList.removeOne(w))
        return;
    if (QCoreApplication::instance()) {
        // Deferred to the event loop with zero delay; without an application object there is no
        // loop and nothing is reported.
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            if (ShowFormListMessage)
                ShowFormListMessage(QString::fromLatin1(MsgFormListIndex));
        });
    }
}

namespace {

// A switch may close or open windows while it runs; walk a guarded copy.
QList<QPointer<QWidget>> RegisteredWindows()
{
    QList<QPointer<QWidget>> list;
    if (ThreadSync) {
        for (QWidget* w : ThreadSync->FormList)
            list.append(w);
    }
    return list;
}

} // namespace

void ApplyLanguageToRegistered()
{
    for (const QPointer<QWidget>& w : RegisteredWindows()) {
        // A window destroyed by an earlier entry's switch leaves a null QPointer, and qobject_cast
        // of null fails both branches, so that entry is skipped.
        if (auto* form = qobject_cast<TfmParent*>(w.data()))
            form->ApplyLanguage();
        else if (auto* frame = qobject_cast<TFrParent*>(w.data()))
            frame->ApplyLanguage();
    }
}

void ApplyDesignToRegistered()
{
    for (const QPointer<QWidget>& w : RegisteredWindows())
        ApplyDesign(w.data());
}
