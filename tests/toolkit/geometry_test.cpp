#include "toolkit/geometry.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <vector>

using namespace toolkit;
using Side = OuterGeometry::Side;

namespace {

// A frame as a window manager draws one (thin sides, a title bar), and a menu bar.
const QMargins kFrame(1, 20, 1, 5);
constexpr int kMenuBar = 19;

// 1280x1024 at a scale factor of 2, with and without a panel at the bottom.
const std::vector<ScreenArea> kScaled = {{QRect(0, 0, 640, 512), QRect(0, 0, 640, 512)}};
const std::vector<ScreenArea> kScaledWithPanel = {{QRect(0, 0, 640, 512), QRect(0, 0, 640, 488)}};
const std::vector<ScreenArea> kLarge = {{QRect(0, 0, 800, 800), QRect(0, 0, 800, 800)}};
// 800x600 at the origin, 1024x768 to its right.
const std::vector<ScreenArea> kTwo = {{QRect(0, 0, 800, 600), QRect(0, 0, 800, 600)},
                                      {QRect(800, 0, 1024, 768), QRect(800, 0, 1024, 768)}};

// Larkspur's editor as built: 8295 x 6615 twips at 1155, 1440. Outer: 555 x 485 at 76, 57.
const QRect kDesigned(77, 96, 553, 441);

struct RestoreCase {
    const char* name;
    std::vector<ScreenArea> screens;
    QRect designed;
    // Outer height, width, top, left as a size file holds them; set in that
    // order, up to the first that is refused.
    std::vector<int> restored;
    QRect expected;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreTable : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreTable, KeepsTheDesignOnScreenAndRefusesUnshowableSizes) {
    const RestoreCase& c = GetParam();
    OuterGeometry geometry;
    geometry.design(c.designed);
    const Side order[] = {Side::Height, Side::Width, Side::Top, Side::Left};
    const QRect unused;  // the designed area stands in for the window's own
    for (std::size_t i = 0; i < c.restored.size(); ++i) {
        const QRect now = geometry.outer(unused, kMenuBar, kFrame, c.screens);
        const QRect asked = OuterGeometry::withSide(now, order[i], c.restored[i]);
        if (!OuterGeometry::showable(order[i], asked, kFrame, c.screens)) {
            break;
        }
        geometry.ask(order[i], c.restored[i]);
    }
    EXPECT_EQ(geometry.outer(unused, kMenuBar, kFrame, c.screens), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Geometries, RestoreTable,
    ::testing::Values(
        RestoreCase{"DesignedInsideStays", kLarge, kDesigned, {}, QRect(76, 57, 555, 485)},
        RestoreCase{
            "DesignedPastTheBottomMovesUp", kScaled, kDesigned, {}, QRect(76, 27, 555, 485)},
        RestoreCase{
            "DesignedStaysAboveAPanel", kScaledWithPanel, kDesigned, {}, QRect(76, 3, 555, 485)},
        RestoreCase{"DesignedPastTheRightMovesLeft",
                    kScaled,
                    QRect(200, 40, 553, 441),
                    {},
                    QRect(85, 1, 555, 485)},
        RestoreCase{"DesignedAboveAndLeftMovesDownAndRight",
                    kLarge,
                    QRect(-50, 10, 553, 441),
                    {},
                    QRect(0, 0, 555, 485)},
        RestoreCase{"DesignedTallerThanTheScreenStays",
                    kScaled,
                    QRect(77, 96, 553, 600),
                    {},
                    QRect(76, 57, 555, 644)},
        RestoreCase{"DesignedOnTheSecondScreenStaysOnIt",
                    kTwo,
                    QRect(1000, 400, 553, 441),
                    {},
                    QRect(999, 283, 555, 485)},
        RestoreCase{"RestoredPositionPartlyOffStays",
                    kScaled,
                    kDesigned,
                    {400, 500, 300, 200},
                    QRect(200, 300, 500, 400)},
        RestoreCase{
            "RestoredSizeAloneMovesInside", kScaled, kDesigned, {500}, QRect(76, 12, 555, 500)},
        RestoreCase{
            "ZeroSizeKeepsTheDesign", kLarge, kDesigned, {0, 0, 0, 0}, QRect(76, 57, 555, 485)},
        RestoreCase{"ZeroWidthKeepsTheDesignedWidth",
                    kLarge,
                    kDesigned,
                    {300, 0, 0, 0},
                    QRect(76, 57, 555, 300)},
        RestoreCase{"NothingInsideTheFrameKeepsTheDesign",
                    kLarge,
                    kDesigned,
                    {25, 2, 0, 0},
                    QRect(76, 57, 555, 485)},
        RestoreCase{"SizeBeyondEveryScreenKeepsTheDesign",
                    kScaled,
                    kDesigned,
                    {666667, 666667, -133, -148},
                    QRect(76, 27, 555, 485)},
        RestoreCase{"HeightThatOnlyTheTallerScreenHolds",
                    kTwo,
                    kDesigned,
                    {700, 500, 10, 900},
                    QRect(900, 10, 500, 700)},
        RestoreCase{"HeightBeyondBothScreens",
                    kTwo,
                    kDesigned,
                    {769, 500, 10, 900},
                    QRect(76, 57, 555, 485)},
        RestoreCase{"PositionOnNoScreenKeepsTheDesignedPlace",
                    kScaled,
                    kDesigned,
                    {300, 400, 2000, 10},
                    QRect(76, 57, 400, 300)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OuterGeometryTest, PendingUntilSettledAndTheWindowsOwnRectangleOtherwise) {
    OuterGeometry geometry;
    EXPECT_FALSE(geometry.pending());
    const QRect inner(100, 120, 400, 200);
    EXPECT_EQ(geometry.outer(inner, kMenuBar, kFrame, kLarge), QRect(99, 100, 402, 225));

    geometry.ask(Side::Width, 300);
    EXPECT_TRUE(geometry.pending());
    // A side asked for wins over the window's own; a position asked for is not moved.
    geometry.ask(Side::Left, 700);
    EXPECT_EQ(geometry.outer(inner, kMenuBar, kFrame, kLarge), QRect(700, 100, 300, 225));

    geometry.design(kDesigned);
    EXPECT_EQ(geometry.outer(inner, kMenuBar, kFrame, kLarge), QRect(76, 57, 555, 485));
    geometry.settle(QRect(76, 57, 555, 485), kFrame);
    EXPECT_FALSE(geometry.pending());
    EXPECT_EQ(geometry.frame(), kFrame);
    EXPECT_EQ(geometry.outer(inner, kMenuBar, kFrame, kLarge), QRect(99, 100, 402, 225));
}

// Leaving the maximized state, the window still reports the maximized frame
// (no sides, a title bar) for a moment.
TEST(OuterGeometryTest, SettledOverAFrameThatThenChangesIsAppliedAgainOnce) {
    const QRect restored(200, 100, 600, 500);
    const QMargins maximizedFrame(0, 19, 0, 0);
    OuterGeometry geometry;
    EXPECT_FALSE(geometry.resettle(kFrame));  // nothing settled
    geometry.settle(restored, maximizedFrame);
    EXPECT_FALSE(geometry.resettle(maximizedFrame));
    EXPECT_EQ(geometry.resettle(kFrame), restored);
    EXPECT_FALSE(geometry.resettle(QMargins(3, 3, 3, 3)));  // once only
}

// A 1280x1024 screen as Qt reports it at a scale factor: its size in pixels
// is rounded, so 1024 / 2.1 = 487.6 device pixels read as 488 pixels.
struct ScaledCase {
    const char* name;
    double ratio;
    QSize available;
    QRect outer;
    QRect expected;
};

TEST(OuterGeometryTest, AtAScaleFactorAWindowKeptInsideStaysClearOfTheRoundedEdges) {
    const ScaledCase cases[] = {
        // Larkspur's editor with the frame as it reads at 2.1 (0, 10, 0, 2).
        {"Whole pixels: up to the edges", 1, {610, 488}, {77, 67, 553, 472}, {57, 16, 553, 472}},
        {"2.1", 2.1, {610, 488}, {77, 67, 553, 472}, {55, 14, 553, 472}},
        {"2: sizes exact but for an odd number of device pixels",
         2,
         {640, 512},
         {77, 67, 553, 472},
         {77, 39, 553, 472}},
        // Penwick's window at 2.5: 1024 / 2.5 = 409.6 reads as 410.
        {"2.5", 2.5, {512, 410}, {97, 37, 401, 406}, {97, 2, 401, 406}},
        {"Above and left", 2.1, {610, 488}, {-30, -5, 300, 200}, {2, 2, 300, 200}},
        {"Too little room to keep clear", 2.1, {610, 488}, {90, 10, 607, 488}, {2, 0, 607, 488}},
        {"Larger than the area: left alone", 2.1, {610, 488}, {0, 0, 611, 400}, {0, 0, 611, 400}},
    };
    for (const ScaledCase& c : cases) {
        const std::vector<ScreenArea> screens = {
            {QRect(QPoint(0, 0), c.available), QRect(QPoint(0, 0), c.available), c.ratio}};
        EXPECT_EQ(OuterGeometry::keptInside(c.outer, screens), c.expected) << c.name;
    }
}

TEST(OuterGeometryTest, WithNoScreenToJudgeByAnythingGoes) {
    EXPECT_TRUE(OuterGeometry::showable(Side::Height, QRect(0, 0, 10, 0), kFrame, {}));
    EXPECT_EQ(OuterGeometry::keptInside(QRect(-50, -50, 10, 10), {}), QRect(-50, -50, 10, 10));
}

}  // namespace
