// Transition effects between two pictures of the same size: kind 1 is a cross-dissolve, kinds 2..163
// are wipes, slides, pushes, uncovers, irises, blinds, checkerboards, random blocks, clock and spiral
// wipes, each a family row with its variants. The first frame (progress 0) is exactly the source and
// the last (progress 1) exactly the target.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

inline constexpr int TransitionCount = 163;

class TTransition
{
public:
    // kind outside 1..TransitionCount is taken as 1. Mask families build their per-pixel order here,
    // once for the whole transition, so that each frame is a single pass.
    TTransition(int kind, QSize size);

    int Kind() const { return kind_; }
    QSize Size() const { return size_; }

    // The frame at progress t (clamped to 0..1) into out, (re)allocated in from's format when its size
    // or format differ. from and to are 32-bit images of Size(); other pictures give the nearer end.
    void Render(const QImage& from, const QImage& to, double t, QImage& out) const;

private:
    enum class TFamily : uint8_t
    {
        Dissolve,
        Mask,     // a pixel switches when the progress passes its order
        SoftMask, // the same with a blended band
        Slide,    // the target moves in over the source
        Push,     // both move
        Uncover,  // the source moves out, the target lies beneath
    };

    void BuildOrder(int family, int variant);

    int kind_ = 1;
    QSize size_;
    TFamily family_ = TFamily::Dissolve;
    int dx_ = 0, dy_ = 0; // direction of the moving families
    // Per-pixel order, 0..65535, for the mask families.
    std::vector<uint16_t> order_;
};
