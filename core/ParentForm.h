// The base of every dialog: registers itself in ThreadSync's form list while it lives, takes the
// colour scheme once it is complete, and re-reads its captions in ApplyLanguage.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

class TfmParent : public QDialog
{
    Q_OBJECT

public:
    explicit TfmParent(QWidget* owner = nullptr);
    ~TfmParent() override;

    // Makes a form of class T. The design is applied here, after T's constructor has built the
    // controls: a virtual call from the base constructor would never reach them.
    template <class T, class... Args> static T* Create(Args&&... args)
    {
        static_assert(std::is_base_of_v<TfmParent, T>);
        T* form = new T(std::forward<Args>(args)...);
        form->AfterConstruction();
        return form;
    }

    // ApplyDesign on the whole form.
    virtual void AfterConstruction();
    // Re-reads every caption, hint and text of the form from LangObj.
    virtual void ApplyLanguage() = 0;
};

// The application's main window (the one QMainWindow among the top-level windows); none before it
// exists.
QWidget* ApplicationMainWindow();

// Text of an interface key; the key itself while no language is loaded.
QString LangText(const char* key);
QString LangText(const QString& key);
// Text of an interface key; fallback (the English text) while no language is loaded or it lacks the key.
QString LangTextOr(const char* key, const char* fallback);
// Text of a field-name key (a name, or a name and "_DESC"); the key itself while none is loaded.
QString DicText(const QString& key);

// Shows the fixed message for a form or frame that was not in the form list when it was destroyed.
// Replaceable (tests collect the messages); the default is the program's message box.
extern std::function<void(const QString&)> ShowFormListMessage;
inline constexpr const char* MsgFormListIndex = "formlist Index = -1";

// Called by the destructors of the base form and frame: takes w out of ThreadSync's form list. A
// missing entry is reported once the current event has been handled, never from inside the
// destructor, where a modal box would run events over a half-destroyed window.
void RemoveFromFormList(QWidget* w);

// The main window's language and scheme switches: every registered window in list order. Base forms
// and frames get ApplyLanguage, other entries (the quick-search box) are skipped; every entry gets
// ApplyDesign.
void ApplyLanguageToRegistered();
void ApplyDesignToRegistered();
