// The window's zoom: the first percent from the user area of the screen, and the wrapper that scales
// a fixed canvas to the window.

#include "EditorTestKit.h"

#include "editor/EditorZoom.h"
#include "editor/ZoomableEditor.h"
#include "look/Theme.h"

#include <climits>
#include <optional>

namespace
{
// One row of the first-percent table: the user area (none when no display is known), the saved
// percent, the default, the percent expected, and the canvas size, which defaults to the main
// editor's 1280 x 860.
struct ZoomCase
{
    const char* what;
    std::optional<juce::Rectangle<int>> userArea;
    int saved, defaultPercent, expected;
    int baseWidth = 1280, baseHeight = 860;
};

// A user area with its corner at the origin, so each case gives only a width and a height.
juce::Rectangle<int> area (int w, int h) { return { 0, 0, w, h }; }
} // namespace

TEST (EditorZoom, FirstPercentFromTheUserArea)
{
    // Worked: on 1920 x 1055 with nothing saved, 1055 - 110 leaves 945 of height; 860 x 1.05 = 903
    // fits and 860 x 1.10 = 946 does not, so 105, which the default of 80 then caps. For the saved
    // 150 on 1440 x 875, 875 - 40 leaves 835; 860 x 0.95 = 817 fits and 860 x 1.00 does not, so
    // 95. In the just-fits case, 964 x 474 holds 704 x 473 at 55 %, while 60 % would need 516 of
    // height.
    const ZoomCase cases[] = {
        // Nothing saved: a margin of 260 x 110, never above the default.
        { "laptop screen, default 80: fits 105 %", area (1920, 1055), 0, 80, 80 },
        { "large screen: fits 200 %, default 100", area (5120, 2880), 0, 100, 100 },
        { "large screen, default above the maximum", area (5120, 2880), 0, 250, 200 },
        { "just fits 55 %", area (964 + 260, 474 + 110), 0, 80, 55 },
        { "too small for 40 %", area (600, 400), 0, 80, 40 },
        { "no display: the default", std::nullopt, 0, 80, 80 },
        { "no display, default below the minimum (the set-up clamps it)", std::nullopt, 0, 30, 30 },
        { "an empty user area counts as none", area (0, 1000), -5, 80, 80 },
        // Something saved: honoured up to what fits in the user area less 40 px of height.
        { "saved 150 on a 1440 x 875 area: fits 95 %", area (1440, 875), 150, 80, 95 },
        { "saved 90 fits", area (1920, 1055), 90, 80, 90 },
        { "saved 30 is raised to 40", area (1920, 1055), 30, 80, 40 },
        { "saved, too small an area", area (500, 300), 150, 80, 40 },
        { "saved 30, no display", std::nullopt, 30, 80, 40 },
        { "saved 250, no display", std::nullopt, 250, 80, 200 },
        { "saved 120 on an area of int's largest size", area (INT_MAX, INT_MAX), 120, 80, 120 },
        // A canvas of no size counts as 1 x 1.
        { "empty canvas", area (1920, 1055), 0, 80, 80, 0, 0 },
        { "empty canvas, saved", area (1920, 1055), 130, 80, 130, 0, -3 },
    };

    // The case's text is streamed into the failure message, so a failing row names itself.
    for (const auto& c : cases)
        EXPECT_EQ (EditorZoom::initialPercentForUserArea (c.userArea, c.saved, c.defaultPercent, c.baseWidth,
                                                          c.baseHeight),
                   c.expected)
            << c.what;
}

TEST (EditorZoom, Steps)
{
    // The steps are not evenly spaced: 75, 125 and 175 sit between the tens.
    EXPECT_EQ (EditorZoom::steps(), (std::vector<int> { 50, 60, 70, 75, 80, 90, 100, 110, 125, 150, 175, 200 }));
    // The same address on both calls shows that steps() hands back a reference to one stored
    // vector.
    EXPECT_EQ (&EditorZoom::steps(), &EditorZoom::steps());
}

TEST (EditorZoom, StepsThatFitTheUserArea)
{
    // The 1280 x 860 canvas at a step, plus 8 x 40 for the window's frame, must fit the area.
    const std::vector<int> all = EditorZoom::steps();
    const std::vector<int> upTo80 { 50, 60, 70, 75, 80 };
    const std::vector<int> upTo110 { 50, 60, 70, 75, 80, 90, 100, 110 };

    // Like ZoomCase, with the current percent and the whole expected list of steps in ascending
    // order.
    struct Case
    {
        const char* what;
        std::optional<juce::Rectangle<int>> userArea;
        int current;
        std::vector<int> expected;
        int baseWidth = 1280, baseHeight = 860;
    };
    // Worked: on 1920 x 1080, 110 % makes the canvas 1408 x 946, 1416 x 986 with the frame, which
    // fits; 125 % needs 1075 + 40 = 1115 of height. On 1366 x 728, 80 % gives 1024 + 8 = 1032 wide
    // and 688 + 40 = 728 high, exactly the area. A current percent that is a step is kept even
    // when it does not fit; one that is no step is never added.
    const Case cases[] = {
        { "1920 x 1080: 125 % is 1075 high, 35 short", area (1920, 1080), 80, upTo110 },
        { "1920 x 1080 at 125 % (a host or a larger display chose it): kept", area (1920, 1080), 125,
          { 50, 60, 70, 75, 80, 90, 100, 110, 125 } },
        { "a percent that is no step adds nothing", area (1920, 1080), 78, upTo110 },
        { "2560 x 1440: up to 150 %", area (2560, 1440), 100, { 50, 60, 70, 75, 80, 90, 100, 110, 125, 150 } },
        { "3840 x 2160: every step", area (3840, 2160), 100, all },
        { "1366 x 728: 80 % fits to the pixel", area (1366, 728), 80, upTo80 },
        { "1366 x 727: 80 % is a pixel too high, but current", area (1366, 727), 80, upTo80 },
        { "1366 x 727 at 60 %", area (1366, 727), 60, { 50, 60, 70, 75 } },
        { "portrait 1031 x 2000: the width decides, 80 % is a pixel too wide", area (1031, 2000), 50,
          { 50, 60, 70, 75 } },
        { "portrait 1032 x 2000", area (1032, 2000), 50, upTo80 },
        { "too small for any step: only the current one", area (640, 480), 80, { 80 } },
        { "too small, current no step: nothing", area (640, 480), 45, {} },
        { "no display: every step", std::nullopt, 80, all },
        { "an empty user area counts as none", area (1920, 0), 80, all },
        { "an area of int's largest size", area (INT_MAX, INT_MAX), 80, all },
        { "a canvas of no size counts as 1 x 1", area (1920, 1080), 80, all, 0, -4 },
        { "a canvas of int's largest width", area (1920, 1080), 80, { 80 }, INT_MAX, 860 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EditorZoom::stepsThatFit (c.userArea, c.current, c.baseWidth, c.baseHeight), c.expected) << c.what;
}

// Only the position changes, never the size; a window larger than the area is pinned to the area's
// top-left corner.
TEST (EditorZoom, WindowKeptOnTheDisplay)
{
    using R = juce::Rectangle<int>;
    // A second display to the right of the main one, below a 27-pixel panel.
    const R second (1920, 27, 1280, 997);

    struct Case
    {
        const char* what;
        R window, userArea, expected;
    };
    // Worked for the second display, spanning x 1920 to 3200 and y 27 to 1024: a 600-wide window
    // at x 2900 would end at 3500, so it moves to 3200 - 600 = 2600; at y 500 it would end at
    // 1100, so it moves to 1024 - 600 = 424. On the main area, 182 + 980 = 1162 passes 1080, so y
    // becomes 100.
    const Case cases[] = {
        { "inside: not moved", { 100, 100, 1032, 722 }, area (1920, 1080), { 100, 100, 1032, 722 } },
        { "filling the area: not moved", area (1920, 1080), area (1920, 1080), area (1920, 1080) },
        { "grown past the right and bottom edges", { 447, 182, 1416, 980 }, area (1920, 1080), { 447, 100, 1416, 980 } },
        { "past the left and top edges", { -50, -10, 800, 600 }, area (1920, 1080), { 0, 0, 800, 600 } },
        { "larger than the area: its corner at the area's", { 300, 200, 2568, 1760 }, area (1920, 1080),
          { 0, 0, 2568, 1760 } },
        { "second display, past its right edge", { 2900, 500, 600, 600 }, second, { 2600, 424, 600, 600 } },
        { "second display, under its panel", { 2000, 0, 600, 600 }, second, { 2000, 27, 600, 600 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (EditorZoom::keptOnDisplay (c.window, c.userArea), c.expected) << c.what;
}

//==============================================================================================
namespace
{
// A canvas of the main editor's size that records what it is told.
struct TestCanvas : ZoomableEditor::Content
{
    // The size set here is what the editor takes as the base canvas; the saved percent is what it
    // reads back as the stored zoom.
    TestCanvas (int w, int h, int saved) : savedPercent (saved) { setSize (w, h); }

    int getSavedZoomPercent() override { return savedPercent; }
    // Each call is appended, so a test sees how often it was told and whether each call asked for
    // the percent to be stored.
    void zoomChanged (int percent, bool persist) override { told.push_back ({ percent, persist }); }
    // A fill distinct from the editor's background, so a snapshot can tell canvas pixels from the
    // space around it.
    void paint (juce::Graphics& g) override { g.fillAll (Theme::panelLight); }

    int savedPercent;
    std::vector<std::pair<int, bool>> told;
};

struct Wrapped
{
    explicit Wrapped (int w = 1280, int h = 860, int saved = 0)
    {
        auto c = std::make_unique<TestCanvas> (w, h, saved);
        // The raw pointer is taken before the move, as the editor owns the canvas afterwards.
        canvas = c.get();
        editor = std::make_unique<ZoomableEditor> (processor, std::move (c));
    }

    // Declared before editor, so by the language's reverse order of destruction the editor is
    // destroyed first, while the processor it was built with still exists.
    TolvoAudioProcessor processor;
    TestCanvas* canvas = nullptr;
    std::unique_ptr<ZoomableEditor> editor;
};
} // namespace

TEST (ZoomableEditor, OpensAtTheFirstPercentWithinTheLimitsAtTheCanvasAspect)
{
    Wrapped w (1280, 860, 45);
    auto& e = *w.editor;

    // With 45 saved and a default of 100, the first percent is kept within 40 to 200, the same
    // limits the constrainer below enforces.
    const int expected = juce::jlimit (40, 200, EditorZoom::initialPercent (45, 100, 1280, 860));
    EXPECT_EQ (e.getWidth(), 1280 * expected / 100);
    EXPECT_EQ (e.getHeight(), 860 * expected / 100);
    EXPECT_EQ (e.baseWidth, 1280);
    EXPECT_EQ (e.baseHeight, 860);

    // Told during the set-up, never to store it; the last told is the percent shown.
    ASSERT_FALSE (w.canvas->told.empty());
    for (const auto& [percent, persist] : w.canvas->told)
        EXPECT_FALSE (persist) << percent;
    EXPECT_EQ (w.canvas->told.back().first, expected);

    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The limits are the canvas at 40 % and 200 %: 1280 x 0.4 = 512, 860 x 0.4 = 344, 1280 x 2 =
    // 2560, 860 x 2 = 1720.
    EXPECT_EQ (constrainer->getMinimumWidth(), 512);
    EXPECT_EQ (constrainer->getMinimumHeight(), 344);
    EXPECT_EQ (constrainer->getMaximumWidth(), 2560);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1720);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1280.0 / 860.0);
    EXPECT_TRUE (e.isResizable());
    EXPECT_TRUE (e.isOpaque());

    // The canvas keeps its size and its corner at the window's origin.
    EXPECT_EQ (w.canvas->getBounds(), juce::Rectangle<int> (0, 0, 1280, 860));
    EXPECT_EQ (w.canvas->getParentComponent(), &e);
    EXPECT_TRUE (w.canvas->isVisible());
}

TEST (ZoomableEditor, ScalesTheCanvasToTheWindowAndTellsEachNewPercentOnce)
{
    Wrapped w;
    auto& told = w.canvas->told;

    struct Case
    {
        int width, height;
        float scale;
        std::optional<int> told; // none: the percent did not change
    };
    // The scale is the smaller of width / 1280 and height / 860: 1000 / 1280 = 0.78125 against 1,
    // giving 78. 1001 x 860 still gives 78, so nothing is told. For 3000 x 2016, the height's
    // scale 2016 / 860 would make the width 3000.56, within half a pixel of 3000, so the larger
    // scale wins and 234 is told though it is above 200.
    const Case cases[] = {
        { 1000, 860, 0.78125f, 78 },              // another shape: the smaller scale, background around
        { 1001, 860, 1001.0f / 1280.0f, std::nullopt },
        { 1281, 861, 861.0f / 860.0f, 100 },      // half a pixel apart on the longer side: the larger scale
        { 1280, 860, 1.0f, std::nullopt },        // still 100 %
        { 1600, 1075, 1.25f, 125 },
        { 2560, 1720, 2.0f, 200 },
        { 3000, 2016, 2016.0f / 860.0f, 234 },   // a host that ignores the limits: told unclamped
    };

    for (const auto& c : cases)
    {
        // Cleared before each resize, so the comparison sees only the calls that resize caused; a
        // resize's call always asks for the percent to be stored.
        told.clear();
        w.editor->setSize (c.width, c.height);
        const auto t = w.canvas->getTransform();
        EXPECT_FLOAT_EQ (t.mat00, c.scale) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (t.mat11, c.scale);
        // No translation: the canvas is scaled about the window's top-left corner, so leftover
        // space lies at the right or bottom.
        EXPECT_EQ (t.mat02, 0.0f);
        EXPECT_EQ (t.mat12, 0.0f);
        if (c.told)
            EXPECT_EQ (told, (std::vector<std::pair<int, bool>> { { *c.told, true } })) << c.width;
        else
            EXPECT_TRUE (told.empty()) << c.width;
    }

    // The window not covered by the scaled canvas shows the background.
    w.editor->setSize (1000, 860);
    const auto image = EditorTestKit::snapshot (*w.editor, "zoomable-editor-1000x860");
    // At 0.78125 the canvas covers 1000 x 672 of the 1000 x 860 window: (500, 300) lies on it and
    // (500, 800) below it.
    EXPECT_EQ (image.getPixelAt (500, 300), Theme::panelLight);
    EXPECT_EQ (image.getPixelAt (500, 800), Theme::background);
}

TEST (ZoomableEditor, CanvasOfNoSizeCountsAsOnePixel)
{
    Wrapped w (0, 0);
    EXPECT_EQ (w.editor->baseWidth, 1);
    EXPECT_EQ (w.editor->baseHeight, 1);

    w.canvas->told.clear();
    w.editor->setSize (3, 3);
    // On a 1 x 1 base, a 3 x 3 window is a scale of 3, told once as 300 % and stored.
    EXPECT_EQ (w.canvas->told, (std::vector<std::pair<int, bool>> { { 300, true } }));
}
