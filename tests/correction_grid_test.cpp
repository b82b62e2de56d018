// The pieces the `.dff` grid families share: the bilinear sums and the removal of a correction by
// fixed-point iteration or by two lookups. The families' own tests check them on real containers.
#include "datums/dff_grid/correction_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "datums/dff_grid/invert_correction.h"

namespace datumshift {
namespace {

TEST(BilinearSumTest, EverySumGivesTheNodesAtTheCornersAndThePlaneInside) {
    const CellValues v{1.0, 2.0, 4.0, 8.0};  // (row, col), (row, col + 1), (row + 1, col), (row + 1, col + 1)
    using Blend = double (*)(const CellValues&, double, double);
    for (const Blend blend : {&BlendRowsFirst, &BlendColumnsFirst, &BlendNodes, &BlendNodesLeftToRight}) {
        EXPECT_EQ(blend(v, 0.0, 0.0), 1.0);
        EXPECT_EQ(blend(v, 0.0, 1.0), 2.0);  // s weighs the second column
        EXPECT_EQ(blend(v, 1.0, 0.0), 4.0);  // t weighs the second row
        EXPECT_EQ(blend(v, 1.0, 1.0), 8.0);
        // t = 0.25, s = 0.75: 0.1875 × 1 + 0.5625 × 2 + 0.0625 × 4 + 0.1875 × 8.
        EXPECT_NEAR(blend(v, 0.25, 0.75), 3.0625, 1e-15);
        // Beyond the cell the sums extrapolate the same surface: t = 1.5, s = −0.5.
        EXPECT_NEAR(blend(v, 1.5, -0.5), -0.75 * 1.0 + 0.25 * 2.0 + 2.25 * 4.0 - 0.75 * 8.0, 1e-14);
    }
}

// A correction of 0.1 + 0.01 p, subtracted: forward(p) = p − (0.1 + 0.01 p).
bool Subtracted(const GridPoint<1>& p, GridPoint<1>& image) {
    image = {p[0] - (0.1 + 0.01 * p[0])};
    return true;
}

TEST(InvertCorrectionTest, ErrorCorrectingStepsConvergeOnThePointTheCorrectionTakesToTheTarget) {
    GridPoint<1> point{50.0};
    ASSERT_TRUE(InvertCorrection(point, 20, {1e-12}, ErrorCorrectingStep<1>(&Subtracted)));
    // p − 0.1 − 0.01 p = 50 gives p = 50.1 / 0.99.
    EXPECT_NEAR(point[0], 50.1 / 0.99, 1e-11);
}

TEST(InvertCorrectionTest, StopsAfterTheLimitOrAtAFailedStepAndLeavesThePointAlone) {
    int steps = 0;
    const auto neverConverges = [&](const GridPoint<2>&, GridPoint<2>& estimate, GridPoint<2>& change) {
        ++steps;
        estimate[0] += 1.0;
        change = {0.0, 1.0};  // the first coordinate converged, the second never does
        return true;
    };
    GridPoint<2> point{1.0, 2.0};
    EXPECT_FALSE(InvertCorrection(point, 20, {1e-9, 1e-9}, neverConverges));
    EXPECT_EQ(steps, 20);
    EXPECT_EQ(point, (GridPoint<2>{1.0, 2.0}));

    steps = 0;
    const auto failsAtTheThird = [&](const GridPoint<2>&, GridPoint<2>& estimate, GridPoint<2>& change) {
        estimate[1] -= 0.5;
        change = {1.0, 1.0};
        return ++steps < 3;
    };
    EXPECT_FALSE(InvertCorrection(point, 20, {1e-9, 1e-9}, failsAtTheThird));
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(point, (GridPoint<2>{1.0, 2.0}));

    // Every coordinate below its own tolerance ends the iteration with the moved estimate.
    steps = 0;
    const auto convergesAtTheSecond = [&](const GridPoint<2>& target, GridPoint<2>& estimate, GridPoint<2>& change) {
        ++steps;
        estimate = {target[0] + steps, target[1] - steps};
        change = steps < 2 ? GridPoint<2>{0.5, 0.5} : GridPoint<2>{0.05, 0.4};
        return true;
    };
    ASSERT_TRUE(InvertCorrection(point, 20, {0.1, 0.5}, convergesAtTheSecond));
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(point, (GridPoint<2>{3.0, 0.0}));
}

TEST(LookUpTwiceTest, LooksUpAtThePointAndThenWhereTheFirstCorrectionMovesIt) {
    std::vector<GridPoint<2>> lookedUp;
    const auto lookup = [&](const GridPoint<2>& p, GridPoint<2>& d) {
        lookedUp.push_back(p);
        d = {0.25 * p[0], -0.5 * p[1]};
        return std::fabs(p[1]) < 10.0;
    };
    GridPoint<2> correction{7.0, 7.0};
    ASSERT_TRUE(LookUpTwice(GridPoint<2>{8.0, 2.0}, correction, lookup));
    ASSERT_EQ(lookedUp.size(), 2u);
    EXPECT_EQ(lookedUp[0], (GridPoint<2>{8.0, 2.0}));
    EXPECT_EQ(lookedUp[1], (GridPoint<2>{6.0, 3.0}));  // 8 − 2, 2 − (−1)
    EXPECT_EQ(correction, (GridPoint<2>{1.5, -1.5}));   // the second lookup only

    // A failed lookup, first or second (the point moves from 8 to 12), leaves the correction alone.
    for (const GridPoint<2> p : {GridPoint<2>{0.0, 20.0}, GridPoint<2>{0.0, 8.0}}) {
        correction = {7.0, 7.0};
        EXPECT_FALSE(LookUpTwice(p, correction, lookup));
        EXPECT_EQ(correction, (GridPoint<2>{7.0, 7.0}));
    }
}

}  // namespace
}  // namespace datumshift
