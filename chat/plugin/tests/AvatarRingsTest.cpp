// The avatars' ring picture: the ring's gradient turned so it runs from the lower left to the
// upper right, the disc over it, the offline ring's opacity, and the sizes it keeps to.
#include "plugin/AvatarRings.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// A red to blue ring around a green disc.
QImage picture(QSize aSize, qreal aRingOpacity = 1, QColor aRingStart = Qt::red, QColor aRingEnd = Qt::blue)
{
    return AvatarRings::paint(aSize, aRingStart, aRingEnd, Qt::green, aRingOpacity);
}

TEST(AvatarRingsTest, TheTurnedRingRunsFromLowerLeftToUpperRightAroundTheDisc)
{
    const QImage image = picture(QSize(50, 50));
    ASSERT_EQ(image.size(), QSize(50, 50));
    EXPECT_EQ(image.pixelColor(25, 25), QColor(Qt::green)) << "the disc fills the middle";
    EXPECT_EQ(image.pixelColor(3, 25), QColor(Qt::green)) << "the ring is 2 wide";
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the circle";
    EXPECT_EQ(image.pixelColor(49, 49).alpha(), 0);

    // Halfway through the ring, 24 from the centre: towards the lower left the gradient's start,
    // towards the upper right its end, and at the top mostly its end (an upright gradient would
    // start there).
    const QColor lowerLeft = image.pixelColor(6, 40);
    const QColor upperRight = image.pixelColor(43, 9);
    const QColor top = image.pixelColor(25, 1);
    EXPECT_GT(lowerLeft.red(), 240);
    EXPECT_LT(lowerLeft.blue(), 15);
    EXPECT_EQ(lowerLeft.alpha(), 255);
    EXPECT_GT(upperRight.blue(), 240);
    EXPECT_LT(upperRight.red(), 15);
    EXPECT_GT(top.blue(), top.red());
}

TEST(AvatarRingsTest, TheRingTakesItsOpacityAndTheDiscStaysOpaque)
{
    const QImage offline = picture(QSize(50, 50), 0.15);
    EXPECT_NEAR(offline.pixelColor(6, 40).alpha(), 38, 2);
    EXPECT_EQ(offline.pixelColor(25, 25), QColor(Qt::green));
    // A colour with an alpha of its own keeps it.
    const QImage translucent = picture(QSize(50, 50), 1, QColor(255, 0, 0, 128), QColor(0, 0, 255, 128));
    EXPECT_NEAR(translucent.pixelColor(6, 40).alpha(), 128, 2);
}

TEST(AvatarRingsTest, SizesAreKeptBetweenOneAndTheLargestSide)
{
    const struct {
        QSize asked;
        QSize made;
    } cases[] = {
        {QSize(42, 42), QSize(42, 42)},
        {QSize(0, 0), QSize(1, 1)},
        {QSize(-5, 30), QSize(1, 30)},
        {QSize(5000, 20), QSize(AvatarRings::maximumSide, 20)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture(c.asked).size(), c.made) << c.asked.width() << "x" << c.asked.height();
}

} // namespace
