// The main window's rules that need no window: the transfer-rate counters and text, the tray
// animation's order, the message box's layout and the caption's registered sign.
#include <gtest/gtest.h>

#include <vector>

#include "MessageBoxLayout.h"
#include "RateCounter.h"
#include "TrayAnimation.h"
#include "WindowTexts.h"

namespace tvwindow {
namespace {

TEST(FormatKilobytes, ThreeSignificantDigitsAtMostOneDecimal)
{
    struct Case {
        double kilobytes;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0"},      {1.234, "1.2"},   {123.4, "123"},   {12.34, "12.3"},
        {1.0, "1"},      {2.5, "2.5"},     {10.0, "10"},     {999.4, "999"},
        {999.6, "1000"}, {1000.0, "1000"}, {1234.5, "1235"}, {54321.2, "54321"},
        {0.0123, "0"},   {0.25, "0.2"},    {0.5, "0.5"},     {9.96, "9.9"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatKilobytes(c.kilobytes), c.text) << c.kilobytes;
}

TEST(RateCounter, AveragesTheLastTenSamplesAndCarriesThemAcrossFiles)
{
    RateCounter counter;
    // Reports of one file: the sample is the bytes moved since the last report.
    counter.Report(1000);
    counter.Report(3000);
    EXPECT_EQ(counter.currentSample(), 3000u);
    EXPECT_EQ(counter.Tick(), 3000u);
    EXPECT_EQ(counter.currentSample(), 0u);
    // A new file starts at 0: nothing is counted for the restart itself.
    counter.Report(0);
    counter.Report(500);
    EXPECT_EQ(counter.Tick(), (3000u + 500u) / 2);
    // Ten more ticks of 100 bytes push the earlier samples out of the history.
    uint64_t average = 0;
    for (int i = 0; i < 10; ++i) {
        counter.Report(500 + 100 * (i + 1));
        average = counter.Tick();
    }
    EXPECT_EQ(average, 100u);
    EXPECT_EQ(counter.samplesTaken(), 12u);
}

TEST(RateCounter, TextOfOneTick)
{
    RateCounter counter;
    counter.Report(34100);  // 34100 bytes in 333 ms: 102402 bytes/s, 100.0 KB/s
    EXPECT_EQ(FormatTransferRate(counter, "KB/s"), "100 KB/s");
    // An idle tick averages with the previous one.
    EXPECT_EQ(FormatTransferRate(counter, "KB/s"), "50 KB/s");
    RateCounter idle;
    EXPECT_EQ(FormatTransferRate(idle, "KB/s"), "0 KB/s");
    EXPECT_EQ(BytesPerSecond(333), 1000u);
}

TEST(TrayAnimation, FramesRunBackAndForth)
{
    TrayAnimation animation;
    std::vector<int> frames;
    for (int i = 0; i < 14; ++i) frames.push_back(animation.NextFrame());
    EXPECT_EQ(frames, (std::vector<int>{0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3}));
    animation.Restart();
    EXPECT_EQ(animation.NextFrame(), 0);
}

MessageBoxGeometry Designed()
{
    MessageBoxGeometry g;
    g.mainText = {69, 38, 382, 53};
    g.detailText = {69, 72, 382, 102};
    g.separator = {7, 110, 382, 111};
    g.buttons[0] = {25, 120, 141, 141};
    g.buttons[1] = {154, 120, 277, 141};
    g.buttons[2] = {292, 120, 382, 141};
    g.clientHeight = 150;
    return g;
}

TEST(LayOutMessageBox, TextAreasFollowTheirLinesAndTheRestMovesBelow)
{
    struct Case {
        int mainLines;
        int detailLines;
        int mainBottom;
        int detailTop;
        int detailBottom;
        int shift;
    };
    // Line height 13; the gap between the designed areas is 19; their span is 64.
    const Case cases[] = {
        // Short texts: the detail area takes the rest of the designed span.
        {1, 0, 38 + 21, 38 + 21 + 19, 102, 0},
        {1, 1, 38 + 21, 38 + 21 + 19, 102, 0},
        // Long texts grow the box.
        {4, 0, 38 + 60, 38 + 60 + 19, 38 + 60 + 19, 117 - 102},
        {3, 3, 38 + 47, 38 + 47 + 19, 38 + 47 + 19 + 47, 38 + 47 + 19 + 47 - 102},
    };
    for (const Case& c : cases) {
        const MessageBoxGeometry laid =
            LayOutMessageBox(Designed(), 13, c.mainLines, c.detailLines);
        SCOPED_TRACE(testing::Message() << c.mainLines << "/" << c.detailLines);
        EXPECT_EQ(laid.mainText.top, 38);
        EXPECT_EQ(laid.mainText.bottom, c.mainBottom);
        EXPECT_EQ(laid.detailText.top, c.detailTop);
        EXPECT_EQ(laid.detailText.bottom, c.detailBottom);
        EXPECT_EQ(laid.separator.top, 110 + c.shift);
        for (int i = 0; i < kBoxButtonCount; ++i) {
            EXPECT_EQ(laid.buttons[i].top, Designed().buttons[i].top + c.shift);
            EXPECT_EQ(laid.buttons[i].height(), Designed().buttons[i].height());
        }
        EXPECT_EQ(laid.clientHeight, 150 + c.shift);
    }
}

TEST(WindowTexts, RegisteredSignReplacesEveryMark)
{
    EXPECT_EQ(WithRegisteredSign("Tavro(R) Updater (R)"), "Tavro\xAE Updater \xAE");
    EXPECT_EQ(WithRegisteredSign("no mark (R"), "no mark (R");
    EXPECT_EQ(WithRegisteredSign(""), "");
    EXPECT_EQ(WindowTextOf(nullptr, kTextRateUnit), "KB/s");
}

}  // namespace
}  // namespace tvwindow
