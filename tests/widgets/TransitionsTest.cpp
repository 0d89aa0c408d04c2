// The transition effects: each of the kinds is its own effect, starts on the source and ends on the
// target exactly.
#include "widgets/Transitions.h"

#include <QCryptographicHash>
#include <QHash>
#include <gtest/gtest.h>

namespace {

// Two pictures with structure in both directions, so that moving and masking effects differ.
QImage Pattern(int w, int h, int seed)
{
    // Format_RGB32 stores each pixel as a 32-bit word, so each scan line can be written as QRgb
    // values.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Red follows x, green follows y and blue mixes both. The seed shifts every channel, so
        // seeds 1 and 2 give different pictures.
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + seed * 40) & 255, (y * 255 / h + seed * 90) & 255,
                           ((x * 7 + y * 13) * (seed + 1)) & 255);
    }
    return image;
}

// The raw pixel bytes are hashed, so middle frames can be kept as keys while kinds are compared.
QByteArray Digest(const QImage& image)
{
    return QCryptographicHash::hash(QByteArrayView(image.constBits(), image.sizeInBytes()),
                                    QCryptographicHash::Sha1);
}

TEST(TransitionsTest, EveryKindStartsOnTheSourceEndsOnTheTargetAndHasItsOwnMiddle)
{
    // Not square, and not a multiple of the block and cell sizes: the edges count too.
    const QSize size(322, 198);
    const QImage from = Pattern(size.width(), size.height(), 1);
    const QImage to = Pattern(size.width(), size.height(), 2);
    QHash<QByteArray, int> middles;
    QImage frame;
    // Kinds are numbered from 1 to TransitionCount.
    for (int kind = 1; kind <= TransitionCount; ++kind) {
        SCOPED_TRACE(kind);
        const TTransition transition(kind, size);
        EXPECT_EQ(transition.Kind(), kind);
        transition.Render(from, to, 0.0, frame);
        EXPECT_EQ(frame, from);
        transition.Render(from, to, 1.0, frame);
        EXPECT_EQ(frame, to);
        transition.Render(from, to, 0.5, frame);
        EXPECT_NE(frame, from);
        EXPECT_NE(frame, to);
        // Two kinds with identical middle frames would share a digest, and the message names the
        // earlier kind.
        const QByteArray digest = Digest(frame);
        EXPECT_FALSE(middles.contains(digest))
            << "kind " << kind << " has the middle frame of kind " << middles.value(digest);
        middles.insert(digest, kind);
    }
}

TEST(TransitionsTest, CrossDissolveBlendsEveryPixelAndUnknownKindsDissolve)
{
    const QSize size(8, 4);
    QImage from(size, QImage::Format_RGB32), to(size, QImage::Format_RGB32), frame;
    from.fill(qRgb(0, 100, 200));
    to.fill(qRgb(200, 0, 100));
    // Kind 1 is expected to be the cross-dissolve. 0, a negative kind and one past the last are
    // unknown and must give the same frame.
    for (const int kind : {1, 0, -3, TransitionCount + 1}) {
        SCOPED_TRACE(kind);
        TTransition(kind, size).Render(from, to, 0.5, frame);
        // Halfway between (0, 100, 200) and (200, 0, 100), each channel is the mean: 100, 50, 150.
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                EXPECT_EQ(frame.pixel(x, y), qRgb(100, 50, 150));
    }
}

TEST(TransitionsTest, PicturesOfAnotherSizeGiveTheNearerEndInsteadOfReadingPastThem)
{
    // The transition is made for 64 by 64 but given 10 by 10 pictures. At 0.3 the frame must be
    // the source, and at 0.7 the target.
    const TTransition transition(50, QSize(64, 64));
    const QImage small = Pattern(10, 10, 1), other = Pattern(10, 10, 2);
    QImage frame;
    transition.Render(small, other, 0.3, frame);
    EXPECT_EQ(frame, small);
    transition.Render(small, other, 0.7, frame);
    EXPECT_EQ(frame, other);
}

} // namespace
