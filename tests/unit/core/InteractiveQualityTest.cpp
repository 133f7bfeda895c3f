// The choice of the preview level while the user steers: a pure function of what frames cost
// and the budget, and the running estimates that feed it.
#include <gtest/gtest.h>

#include <vector>

#include "core/InteractiveQuality.h"

using namespace VantorEngine;

struct ChooseCase {
    const char* name;
    std::vector<double> predicted;
    double overhead;
    double budget;
    size_t expected;
};

TEST(InteractiveQuality, ChoosesTheBestLevelWhoseFrameFitsTheBudget) {
    const ChooseCase cases[] = {
        {"AllFit", {0.05, 0.02, 0.01}, 0.05, 0.15, 0},
        {"OnlyCheaperFit", {0.9, 0.3, 0.09, 0.04}, 0.05, 0.15, 2},
        {"ExactlyAtTheBudget", {0.125, 0.0625}, 0.0625, 0.1875, 0},
        {"OverheadAloneExceedsIt", {0.2, 0.1, 0.05}, 0.3, 0.15, 2},
        {"UnknownLevelsAreSkipped", {-1.0, -1.0, 0.02}, 0.05, 0.15, 2},
        {"NothingKnownTakesTheCheapest", {-1.0, -1.0}, 0.0, 0.15, 1},
        {"EmptyLadder", {}, 0.0, 0.15, 0},
    };
    for (const ChooseCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InteractiveQuality::chooseLevel(c.predicted, c.overhead, c.budget), c.expected);
    }
}

TEST(InteractiveQuality, LadderGetsCheaperStepByStepAndNeverIncludesTheFullFrame) {
    const std::vector<PreviewLevel>& ladder = InteractiveQuality::ladder();
    ASSERT_FALSE(ladder.empty());
    for (size_t i = 0; i < ladder.size(); ++i) {
        EXPECT_FALSE(ladder[i].full());
        if (i > 0) EXPECT_LT(ladder[i].relativeCost(), ladder[i - 1].relativeCost());
    }
}

// Where the estimate comes from: the last full frame, then the levels actually drawn.
TEST(InteractiveQuality, PredictionsComeFromTheFullFrameUntilALevelIsMeasured) {
    InteractiveQuality quality;
    const std::vector<PreviewLevel>& ladder = InteractiveQuality::ladder();
    for (double p : quality.predictVolumeSeconds()) EXPECT_LT(p, 0.0);

    quality.recordFrame(PreviewLevel{}, 3.8, 3.9);
    std::vector<double> predicted = quality.predictVolumeSeconds();
    for (size_t i = 0; i < ladder.size(); ++i) EXPECT_DOUBLE_EQ(predicted[i], 3.8 * ladder[i].relativeCost());

    // Level 2 turns out three times dearer than its share: it and its neighbours follow.
    const double measured = 3.0 * 3.8 * ladder[2].relativeCost();
    quality.recordFrame(ladder[2], measured, measured + 0.05);
    predicted = quality.predictVolumeSeconds();
    EXPECT_DOUBLE_EQ(predicted[2], measured);
    EXPECT_DOUBLE_EQ(predicted[3], measured * ladder[3].relativeCost() / ladder[2].relativeCost());
    EXPECT_DOUBLE_EQ(predicted[1], measured * ladder[1].relativeCost() / ladder[2].relativeCost());
}

// The whole cycle as the main loop drives it: full frames at rest, previews that fit the budget
// from the first input on (even right after a slow full frame), the full frame after the pause.
TEST(InteractiveQuality, PreviewsWhileSteeringAndTheFullFrameAtRest) {
    InteractiveQuality quality;
    EXPECT_TRUE(quality.levelFor(10.0).full());
    quality.recordFrame(PreviewLevel{}, 3.8, 3.9);  // a slow full frame at the defaults

    quality.noteInput(13.9);
    EXPECT_TRUE(quality.steering(14.0));
    const std::vector<double> predicted = quality.predictVolumeSeconds();
    const PreviewLevel first = quality.levelFor(14.0);
    ASSERT_FALSE(first.full());
    const std::vector<PreviewLevel>& ladder = InteractiveQuality::ladder();
    size_t index = 0;
    while (!(ladder[index] == first)) ++index;
    const double overhead = 0.1;  // 3.9 - 3.8, the frame outside the volume pass
    EXPECT_LE(overhead + predicted[index], quality._budget + 1e-12);
    if (index > 0) EXPECT_GT(overhead + predicted[index - 1], quality._budget);

    // A loaded machine: the level's frames take twice what was predicted, so a cheaper one follows.
    quality.recordFrame(first, 2.0 * predicted[index], 2.0 * predicted[index] + overhead);
    quality.recordFrame(first, 2.0 * predicted[index], 2.0 * predicted[index] + overhead);
    quality.noteInput(14.2);
    const PreviewLevel loaded = quality.levelFor(14.3);
    EXPECT_LT(loaded.relativeCost(), first.relativeCost());

    // Input stops: within the pause still a preview, after it the full frame.
    EXPECT_FALSE(quality.levelFor(14.2 + InteractiveQuality::restDelay * 0.9).full());
    EXPECT_TRUE(quality.levelFor(14.2 + InteractiveQuality::restDelay).full());
}

TEST(InteractiveQuality, AFrameWithoutATimerReadingCountsWhollyAsVolumeWork) {
    InteractiveQuality quality;
    quality.recordFrame(PreviewLevel{}, -1.0, 2.0);
    EXPECT_DOUBLE_EQ(quality.predictVolumeSeconds()[0], 2.0 * InteractiveQuality::ladder()[0].relativeCost());
}

struct RateCase {
    const char* name;
    float fullRate;
    PreviewLevel level;
    float rate;
    const char* title;
};

TEST(InteractiveQuality, PreviewRateAndTitle) {
    const RateCase cases[] = {
        {"FullFrame", 500.0f, {1, 1}, 500.0f, ""},
        {"HalfRate", 500.0f, {2, 1}, 250.0f, " | preview rate 250"},
        {"QuarterRateHalfSize", 500.0f, {4, 2}, 125.0f, " | preview rate 125, 1/2 size"},
        {"NotBelowTheMinimum", 500.0f, {32, 8}, PreviewLevel::minimumRate, " | preview rate 16, 1/8 size"},
        {"ALowFullRateStays", 10.0f, {8, 4}, 10.0f, " | preview rate 10, 1/4 size"},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(c.level.rate(c.fullRate), c.rate);
        EXPECT_EQ(previewTitle(c.level, c.fullRate), c.title);
    }
}
