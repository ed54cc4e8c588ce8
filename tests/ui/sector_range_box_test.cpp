// The sector range box: the four fields follow the slider, edits of the two
// middle fields move the slider within the limits, and the help button
// shows its message.

#include "ui/range_slider.h"
#include "ui/sector_range_box.h"
#include "ui_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

// Every test builds a fresh fixture. Members initialise in declaration order, so the spy and the
// `findChild` lookups run before the constructor body. That means the `SetLimits` and `SetRange`
// calls below are already counted by the spy, and the tests expect them to add nothing.
struct BoxFixture {
    SectorRangeBox box;
    QSignalSpy spy { &box, &SectorRangeBox::rangeChanged };
    QLineEdit* minEdit = box.findChild<QLineEdit*>("minEdit");
    QLineEdit* startEdit = box.findChild<QLineEdit*>("startEdit");
    QLineEdit* endEdit = box.findChild<QLineEdit*>("endEdit");
    QLineEdit* maxEdit = box.findChild<QLineEdit*>("maxEdit");
    CRangeSlider* slider = box.findChild<CRangeSlider*>("rangeSlider");

    BoxFixture()
    {
        // The box is shown so that the focus and key events sent through `QTest` reach its fields
        // and slider.
        box.resize(600, 120);
        box.show();
        // Limits go in first, so the range 100..500 fits inside 0..1000. That gives the starting
        // fields 0, 100, 500, 1000 that every test relies on.
        box.SetLimits(0, 1000);
        box.SetRange(100, 500);
    }

    // The order is Min, Start, End, Max, the same order the expected lists use.
    QStringList Fields() const
    {
        return { minEdit->text(), startEdit->text(), endEdit->text(), maxEdit->text() };
    }

    // Types into a field as the user does: select all, type, Enter.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->setFocus();
        edit->selectAll();
        // Delete removes the selected text, so an empty `text` leaves the field empty. Return then
        // commits whatever was typed.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }
};

}

TEST(SectorRangeBox, ControlsAndProgrammaticRanges)
{
    BoxFixture f;
    ASSERT_TRUE(f.minEdit && f.startEdit && f.endEdit && f.maxEdit && f.slider);
    const std::pair<const char*, const char*> labels[] = {
        { "minLabel", "Min" },
        { "startLabel", "Start Sector" },
        { "endLabel", "End Sector" },
        { "maxLabel", "Max" },
        { "rangeLabel", "You can change the range of sectors by moving the edges of slider:" },
    };
    for (const auto& [name, text] : labels) {
        auto* label = f.box.findChild<QLabel*>(name);
        ASSERT_TRUE(label) << name;
        EXPECT_EQ(label->text(), QString(text));
    }
    EXPECT_TRUE(f.minEdit->isReadOnly());
    EXPECT_TRUE(f.maxEdit->isReadOnly());
    EXPECT_FALSE(f.startEdit->isReadOnly());
    EXPECT_FALSE(f.endEdit->isReadOnly());

    // The fixture's limits and range, seen both in the four fields and at the slider's two ends.
    EXPECT_EQ(f.Fields(), (QStringList { "0", "100", "500", "1000" }));
    EXPECT_EQ(f.slider->Left(), 100u);
    EXPECT_EQ(f.slider->Right(), 500u);

    // Out of the limits: kept inside them. Neither call is a user change.
    f.box.SetRange(2000, 3000);
    // Both ends of 2000..3000 lie above Max 1000, so both land on 1000.
    EXPECT_EQ(f.Fields(), (QStringList { "0", "1000", "1000", "1000" }));
    // The limits are given high first. The box still reports Min 10 and Max 5000, and the range is
    // expected to span 10..5000.
    f.box.SetLimits(5000, 10);
    EXPECT_EQ(f.Fields(), (QStringList { "10", "10", "5000", "5000" }));
    EXPECT_EQ(f.box.Min(), 10u);
    EXPECT_EQ(f.box.Max(), 5000u);
    // None of the programmatic calls above, including the constructor's, emits `rangeChanged`.
    EXPECT_EQ(f.spy.count(), 0);

    // An empty disk.
    f.box.SetLimits(0, 0);
    // Zero limits put every field at "0".
    EXPECT_EQ(f.Fields(), (QStringList { "0", "0", "0", "0" }));
}

TEST(SectorRangeBox, SliderMovesShowInTheFields)
{
    BoxFixture f;
    f.slider->setFocus();
    // Shift+Right is expected to move only the slider's right end. Start stays 100 and the signal
    // fires once.
    QTest::keyClick(f.slider, Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_EQ(f.spy.count(), 1);
    EXPECT_EQ(f.startEdit->text(), "100");
    EXPECT_GT(f.box.End(), 500u);
    EXPECT_EQ(f.endEdit->text(), QString::number(f.slider->Right()));
    // The signal carries the start and end as its first and second arguments.
    EXPECT_EQ(f.spy.at(0).at(0).toULongLong(), 100u);
    EXPECT_EQ(f.spy.at(0).at(1).toULongLong(), f.slider->Right());
}

TEST(SectorRangeBox, EditsMoveTheSliderWithinTheLimits)
{
    struct Case {
        const char* field;
        const char* typed;
        quint64 wantStart, wantEnd;
        bool signalled;
    } cases[] = {
        { "startEdit", "200", 200, 500, true },
        { "endEdit", "900", 100, 900, true },
        { "endEdit", "5000", 100, 1000, true },                // beyond Max
        { "endEdit", "99999999999999999999", 100, 1000, true }, // beyond 64 bits
        { "startEdit", "800", 800, 800, true },                // past the end: the end follows
        { "startEdit", "100", 100, 500, false },               // unchanged
    };
    // A fresh fixture per case restarts the range at 100..500 with an empty spy. That is why the
    // last case, typing "100" into Start, counts as unchanged and emits nothing.
    for (const Case& c : cases) {
        BoxFixture f;
        auto* edit = f.box.findChild<QLineEdit*>(c.field);
        BoxFixture::Type(edit, c.typed);
        EXPECT_EQ(f.box.Start(), c.wantStart) << c.field << " " << c.typed;
        EXPECT_EQ(f.box.End(), c.wantEnd) << c.field << " " << c.typed;
        EXPECT_EQ(f.slider->Left(), c.wantStart) << c.field << " " << c.typed;
        EXPECT_EQ(f.slider->Right(), c.wantEnd) << c.field << " " << c.typed;
        EXPECT_EQ(f.spy.count(), c.signalled ? 1 : 0) << c.field << " " << c.typed;
    }

    // Only digits are accepted.
    BoxFixture f;
    // "-5x" keeps only its digit, so Start becomes 5. That is inside 0..1000, and the slider's
    // left end follows it.
    BoxFixture::Type(f.startEdit, "-5x");
    EXPECT_EQ(f.startEdit->text(), "5");
    EXPECT_EQ(f.slider->Left(), 5u);
}

TEST(SectorRangeBox, AnEmptiedFieldStaysEmpty)
{
    BoxFixture f;
    BoxFixture::Type(f.startEdit, "");
    // An emptied field reports no start, and `Start()` falls back to 0. The slider keeps its left
    // end at 100 and nothing is signalled.
    EXPECT_FALSE(f.box.HasStart());
    EXPECT_EQ(f.box.Start(), 0u);
    EXPECT_EQ(f.slider->Left(), 100u);
    EXPECT_EQ(f.spy.count(), 0);

    // Editing the other field keeps it empty and the slider's left end.
    BoxFixture::Type(f.endEdit, "700");
    EXPECT_EQ(f.startEdit->text(), "");
    EXPECT_EQ(f.slider->Left(), 100u);
    EXPECT_EQ(f.slider->Right(), 700u);
    EXPECT_TRUE(f.box.HasEnd());
    EXPECT_EQ(f.box.End(), 700u);

    // A slider move fills it again.
    QTest::keyClick(f.slider, Qt::Key_Left);
    EXPECT_TRUE(f.box.HasStart());
    EXPECT_EQ(f.box.Start(), f.slider->Left());
}

TEST(SectorRangeBox, HelpButtonShowsTheSectorRangeHelp)
{
    BoxFixture f;
    // The answerer lives across the click, so its timer answers the message box the button opens,
    // with Ok by default.
    uitest::MessageBoxAnswerer answerer;
    auto* help = f.box.findChild<QToolButton*>("rangeHelpButton");
    ASSERT_TRUE(help);
    help->click();
    ASSERT_EQ(answerer.Count(), 1);
    EXPECT_EQ(answerer.captions.at(0), "Message");
    EXPECT_EQ(answerer.icons.at(0), QMessageBox::Question);
    EXPECT_EQ(answerer.texts.at(0), SectorRangeBox::HelpText());
    EXPECT_TRUE(answerer.texts.at(0).startsWith(QString::fromUtf8("‘Sector Range’ option provides facility")));
}
