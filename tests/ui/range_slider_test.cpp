// The sector range slider: normalising, keyboard steps and drags over 64-bit
// sector values, and painting without dividing by a zero span or width.

#include "ui/range_slider.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

constexpr quint64 kTop = std::numeric_limits<quint64>::max();

// A slider whose inner width is exactly 100 pixels: height 20 gives arrows
// of 15 pixels, so 130 - 2 x 15 = 100.
struct SliderFixture {
    CRangeSlider slider;
    QSignalSpy spy { &slider, &CRangeSlider::rangeChanged };

    SliderFixture(quint64 min, quint64 max, quint64 left, quint64 right)
    {
        slider.resize(130, 20);
        slider.SetMinMax(min, max);
        slider.SetRange(left, right);
        spy.clear();
    }

    std::vector<int> Changes()
    {
        std::vector<int> changes;
        for (const QList<QVariant>& args : spy)
            changes.push_back(args.at(0).toInt());
        spy.clear();
        return changes;
    }

    void Mouse(QEvent::Type type, int x, Qt::MouseButtons buttons)
    {
        const QPointF point(x, 10);
        QMouseEvent event(type, point, slider.mapToGlobal(point), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&slider, &event);
    }
    void Press(int x) { Mouse(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void Move(int x) { Mouse(QEvent::MouseMove, x, Qt::LeftButton); }
    void Release(int x) { Mouse(QEvent::MouseButtonRelease, x, Qt::NoButton); }
};

}

TEST(RangeSlider, SetMinMaxSwapsReversedLimits)
{
    CRangeSlider slider;
    slider.SetMinMax(100, 0);
    EXPECT_EQ(slider.Min(), 0u);
    EXPECT_EQ(slider.Max(), 100u);
}

TEST(RangeSlider, NormaliseCorrectsAndNotifiesEachCorrection)
{
    struct Case {
        quint64 left, right;
        quint64 wantLeft, wantRight;
        std::vector<int> changes;
    } cases[] = {
        { 5, 50, 10, 50, { 0 } },         // below min: left raised
        { 80, 200, 80, 100, { 1 } },      // above max: right lowered
        { 60, 40, 60, 60, { 1 } },        // crossed: right raised to left
        { 5, 300, 10, 100, { 0, 1 } },    // both outside
        { 200, 300, 100, 100, { 1, 0 } }, // wholly above: right lowered, then left
        { 20, 30, 20, 30, {} },           // valid values are not notified
    };
    for (const Case& c : cases) {
        SliderFixture f(10, 100, 10, 100);
        f.slider.SetRange(c.left, c.right);
        EXPECT_EQ(f.slider.Left(), c.wantLeft) << c.left << ".." << c.right;
        EXPECT_EQ(f.slider.Right(), c.wantRight) << c.left << ".." << c.right;
        EXPECT_EQ(f.Changes(), c.changes) << c.left << ".." << c.right;
    }

    // Narrowing the limits pulls the range in.
    SliderFixture f(0, 100, 10, 90);
    f.slider.SetMinMax(50, 70);
    EXPECT_EQ(f.slider.Left(), 50u);
    EXPECT_EQ(f.slider.Right(), 70u);
    EXPECT_EQ(f.Changes(), (std::vector<int> { 0, 1 }));
}

TEST(RangeSlider, ArrowKeysStepOnePixel)
{
    struct Case {
        quint64 max, left, right;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint64 wantLeft, wantRight;
        std::vector<int> changes;
    } cases[] = {
        { 100, 10, 20, Qt::Key_Right, Qt::NoModifier, 11, 21, { 2 } },
        { 100, 10, 20, Qt::Key_Right, Qt::ShiftModifier, 10, 21, { 0 } },
        { 100, 10, 20, Qt::Key_Left, Qt::NoModifier, 9, 19, { 2 } },
        { 100, 10, 20, Qt::Key_Left, Qt::ShiftModifier, 10, 19, { 0 } },
        { 100, 80, 100, Qt::Key_Right, Qt::NoModifier, 80, 100, {} },   // right end at the last pixel
        { 100, 0, 20, Qt::Key_Left, Qt::NoModifier, 0, 20, {} },        // left end at the first pixel
        { 100, 10, 20, Qt::Key_Right, Qt::ControlModifier, 10, 20, {} }, // Ctrl: keys do nothing
        { 100, 10, 20, Qt::Key_Up, Qt::NoModifier, 10, 20, {} },         // not this orientation's keys
        { 100, 10, 10, Qt::Key_Left, Qt::ShiftModifier, 10, 10, {} },    // right end never passes the left
        // 10,000 sectors to the pixel: a step is a pixel's worth.
        { 1000000, 0, 10000, Qt::Key_Right, Qt::NoModifier, 10000, 20000, { 2 } },
        // Half a sector to the pixel: the ends still move, by one sector.
        { 50, 10, 20, Qt::Key_Right, Qt::NoModifier, 11, 21, { 2 } },
        { 50, 10, 20, Qt::Key_Left, Qt::ShiftModifier, 10, 19, { 0 } },
    };
    for (const Case& c : cases) {
        SliderFixture f(0, c.max, c.left, c.right);
        ASSERT_EQ(f.slider.InnerWidth(), 100);
        QTest::keyClick(&f.slider, Qt::Key(c.key), c.modifiers);
        const std::string label = std::to_string(c.left) + ".." + std::to_string(c.right) + " of " + std::to_string(c.max)
            + " key " + std::to_string(c.key) + " mods " + std::to_string(int(c.modifiers));
        EXPECT_EQ(f.slider.Left(), c.wantLeft) << label;
        EXPECT_EQ(f.slider.Right(), c.wantRight) << label;
        EXPECT_EQ(f.Changes(), c.changes) << label;
    }
}

TEST(RangeSlider, HeldKeyNeverStallsWhereAPixelHoldsFewSectors)
{
    // 1.1 sectors to the pixel: mapping back to whole sectors alone would
    // land on the same sector again after a few steps.
    SliderFixture f(0, 110, 0, 10);
    for (int i = 0; i < 50; ++i) {
        const quint64 before = f.slider.Right();
        QTest::keyClick(&f.slider, Qt::Key_Right);
        ASSERT_GT(f.slider.Right(), before) << "step " << i;
        ASSERT_LE(f.slider.Left(), f.slider.Right());
    }
    for (int i = 0; i < 200 && f.slider.Left() > 0; ++i) {
        const quint64 before = f.slider.Left();
        QTest::keyClick(&f.slider, Qt::Key_Left);
        ASSERT_LT(f.slider.Left(), before) << "step " << i;
    }
    EXPECT_EQ(f.slider.Left(), 0u);
}

TEST(RangeSlider, DraggingTheArrows)
{
    // Range 10..90 of 0..100: the left arrow spans x 10..24 (centre 17),
    // the right arrow x 105..119 (centre 112).
    SliderFixture f(0, 100, 10, 90);
    EXPECT_EQ(f.slider.LeftArrowRect(), QRect(10, 0, 15, 20));
    EXPECT_EQ(f.slider.RightArrowRect(), QRect(105, 0, 15, 20));

    f.Press(17);
    EXPECT_TRUE(f.slider.Tracking());
    f.Move(37);
    EXPECT_EQ(f.slider.Left(), 30u);
    f.Move(500); // stops at the right end
    EXPECT_EQ(f.slider.Left(), 90u);
    f.Move(-500);
    EXPECT_EQ(f.slider.Left(), 0u);
    f.Release(-500);
    EXPECT_FALSE(f.slider.Tracking());
    EXPECT_EQ(f.Changes(), (std::vector<int> { 0, 0, 0 }));

    // Moves after the release drag nothing.
    f.Move(60);
    EXPECT_EQ(f.slider.Left(), 0u);

    f.Press(112);
    f.Move(100);
    EXPECT_EQ(f.slider.Right(), 78u);
    f.Move(-500); // stops at the left end
    EXPECT_EQ(f.slider.Right(), 0u);
    f.Move(-400); // no change: the right end is reported unchanged
    f.Move(1000);
    EXPECT_EQ(f.slider.Right(), 100u);
    f.Release(1000);
    EXPECT_EQ(f.Changes(), (std::vector<int> { 1, 1, 0, 1 }));
}

TEST(RangeSlider, DraggingTheBarKeepsItsWidthAgainstTheLimits)
{
    SliderFixture f(0, 100, 60, 90);
    // The bar lies between x 75 and 104; its centre is at 90.
    f.Press(90);
    ASSERT_TRUE(f.slider.Tracking());
    f.Move(1000);
    EXPECT_EQ(f.slider.Left(), 70u);
    EXPECT_EQ(f.slider.Right(), 100u);
    f.Move(-1000);
    EXPECT_EQ(f.slider.Left(), 0u);
    EXPECT_EQ(f.slider.Right(), 30u);
    f.Move(70); // centre pixel 55 of the inner width
    EXPECT_EQ(f.slider.Left(), 40u);
    EXPECT_EQ(f.slider.Right(), 70u);
    f.Release(70);
    EXPECT_EQ(f.Changes(), (std::vector<int> { 2, 2, 2 }));

    // A press outside every part starts no drag.
    SliderFixture g(0, 100, 0, 50);
    g.Press(120);
    EXPECT_FALSE(g.slider.Tracking());
}

TEST(RangeSlider, FullSixtyFourBitRangeMapsWithoutOverflow)
{
    SliderFixture f(0, kTop, quint64(1) << 63, kTop);
    // Half-way and the far end, exact despite values near 2^64.
    EXPECT_EQ(f.slider.LeftArrowRect().left(), 50);
    EXPECT_EQ(f.slider.RightArrowRect().left(), 100 + 15);

    QTest::keyClick(&f.slider, Qt::Key_Left);
    EXPECT_LT(f.slider.Left(), quint64(1) << 63);
    EXPECT_LT(f.slider.Right(), kTop);
    EXPECT_GT(f.slider.Right(), kTop - kTop / 50);

    f.Press(f.slider.RightArrowRect().center().x());
    f.Move(5000);
    EXPECT_EQ(f.slider.Right(), kTop);
    f.Release(5000);

    // A range with min near the top as well.
    SliderFixture g(kTop - 1000, kTop, kTop - 500, kTop);
    EXPECT_EQ(g.slider.LeftArrowRect().left(), 50);
    g.Press(g.slider.LeftArrowRect().center().x());
    g.Move(-5000);
    EXPECT_EQ(g.slider.Left(), kTop - 1000);
}

TEST(RangeSlider, ZeroSpanAndZeroWidthAreSafe)
{
    // A disk of no sectors: everything maps to the first pixel.
    SliderFixture empty(0, 0, 0, 0);
    QTest::keyClick(&empty.slider, Qt::Key_Right);
    empty.Press(5);
    empty.Move(100);
    empty.Release(100);
    EXPECT_EQ(empty.slider.Left(), 0u);
    EXPECT_EQ(empty.slider.Right(), 0u);
    EXPECT_FALSE(empty.slider.grab().isNull());

    // A slider narrower than its two arrows.
    SliderFixture narrow(0, 1000, 100, 900);
    narrow.slider.resize(20, 20);
    QTest::keyClick(&narrow.slider, Qt::Key_Right);
    EXPECT_EQ(narrow.slider.InnerWidth(), 0);
    EXPECT_EQ(narrow.slider.Left(), 100u);
    narrow.Press(10);
    narrow.Move(50);
    narrow.Release(50);
    EXPECT_LE(narrow.slider.Left(), narrow.slider.Right());
    EXPECT_FALSE(narrow.slider.grab().isNull());
}

TEST(RangeSlider, PaintsEveryStateInsideItsArea)
{
    SliderFixture f(0, 1000, 100, 600);
    f.slider.resize(400, 24);
    f.slider.SetVisualMinMax(50, 300);
    f.slider.SetVisualMode(true);
    const QImage image = f.slider.grab().toImage();
    ASSERT_FALSE(image.isNull());
    // The bar is white, the highlight's overlap with the range yellowish,
    // and outside the range the slider is grey.
    const int inner = f.slider.InnerWidth();
    const int aw = f.slider.ArrowWidth();
    auto xOf = [&](quint64 v) { return aw + int(inner * v / 1000); };
    EXPECT_EQ(image.pixelColor(xOf(450), 12), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(xOf(200), 12), QColor(255, 255, 150));
    EXPECT_EQ(image.pixelColor(xOf(800) + aw, 12), QColor(192, 192, 192));

    // While an arrow is dragged, and with the highlight outside the range.
    f.Press(f.slider.RightArrowRect().center().x());
    f.slider.SetVisualMinMax(700, 900);
    EXPECT_FALSE(f.slider.grab().isNull());
    f.Release(0);
}
