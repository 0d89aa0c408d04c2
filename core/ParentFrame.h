// The base of every frame (a panel of the main window): registers itself in ThreadSync's form list
// while it lives, takes the colour scheme once it is complete, and re-reads its captions in
// ApplyLanguage.
#pragma once

#include <QWidget>
#include <type_traits>
#include <utility>

class TFrParent : public QWidget
{
    Q_OBJECT

public:
    explicit TFrParent(QWidget* owner = nullptr);
    ~TFrParent() override;

    // Makes a frame of class T and applies the design once T's constructor has built its controls.
    template <class T, class... Args> static T* Create(Args&&... args)
    {
        static_assert(std::is_base_of_v<TFrParent, T>);
        T* frame = new T(std::forward<Args>(args)...);
        frame->AfterConstruction();
        return frame;
    }

    // ApplyDesign on the whole frame.
    virtual void AfterConstruction();
    // Re-reads every caption, hint and text of the frame from LangObj.
    virtual void ApplyLanguage() = 0;
};
