#pragma once

// Shared helpers of the editor tests: real mouse and wheel events delivered to a component, a
// message pump, PNG snapshots under build/test-output/editor/, and a processor with a groove loaded.

#include "plugin/PluginProcessor.h"
#include "support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

namespace EditorTestKit
{
struct Mouse
{
    juce::Point<float> position;
    juce::Point<float> downPosition; // defaults to `position`
    juce::ModifierKeys::Flags buttons = juce::ModifierKeys::leftButtonModifier;
    int extraModifiers = 0; // shift, ctrl, alt, command flags
    bool dragged = false;   // "dragged since mouse down"
    int clicks = 1;
};

inline juce::MouseEvent mouseEvent (juce::Component& target, const Mouse& m)
{
    const auto now = juce::Time::getCurrentTime();
    const auto down = m.downPosition.isOrigin() && ! m.dragged ? m.position : m.downPosition;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), m.position,
                             juce::ModifierKeys (m.buttons | m.extraModifiers), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, down, now, m.clicks, m.dragged);
}

// A left click at a point: mouseDown then mouseUp, not dragged.
inline void click (juce::Component& target, juce::Point<float> at, int extraModifiers = 0)
{
    const Mouse m { at, at, juce::ModifierKeys::leftButtonModifier, extraModifiers };
    target.mouseDown (mouseEvent (target, m));
    target.mouseUp (mouseEvent (target, m));
}

inline void rightClick (juce::Component& target, juce::Point<float> at)
{
    const Mouse m { at, at, juce::ModifierKeys::rightButtonModifier };
    target.mouseDown (mouseEvent (target, m));
    target.mouseUp (mouseEvent (target, m));
}

// A left-button drag from one point to another in `steps` moves, then the release.
inline void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 4)
{
    target.mouseDown (mouseEvent (target, { from, from }));
    for (int i = 1; i <= steps; ++i)
    {
        const auto p = from + (to - from) * ((float) i / (float) steps);
        target.mouseDrag (mouseEvent (target, { p, from, juce::ModifierKeys::leftButtonModifier, 0, true }));
    }
    target.mouseUp (mouseEvent (target, { to, from, juce::ModifierKeys::leftButtonModifier, 0, true }));
}

inline juce::MouseWheelDetails wheel (float deltaY, float deltaX = 0.0f)
{
    juce::MouseWheelDetails w {};
    w.deltaX = deltaX;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

inline void wheelAt (juce::Component& target, juce::Point<float> at, float deltaY, int extraModifiers = 0)
{
    const Mouse m { at, at, juce::ModifierKeys::noModifiers, extraModifiers };
    target.mouseWheelMove (mouseEvent (target, m), wheel (deltaY));
}

// Runs the message loop until nothing is pending or `maxMs` has passed: callAsync, asynchronous
// button clicks and repaints are delivered.
inline void pumpMessages (int maxMs = 50)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (maxMs);
    while (std::chrono::steady_clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            break;
}

inline juce::File outputDirectory()
{
    auto dir = juce::File (TOLVO_TEST_OUTPUT_DIR).getChildFile ("editor");
    dir.createDirectory();
    return dir;
}

// Writes the image to build/test-output/editor/<name>.png.
inline void writePng (const juce::Image& image, const juce::String& name)
{
    const auto file = outputDirectory().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
}

// Renders the component (and its children) as it would appear, writes it to
// build/test-output/editor/<name>.png and returns the image for colour checks.
inline juce::Image snapshot (juce::Component& c, const juce::String& name, float scale = 1.0f)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    writePng (image, name);
    return image;
}

// A fresh processor, prepared, with a factory groove applied (the hit list, tempo and lanes set).
struct ProcessorWithGroove : ::testing::Test
{
    ProcessorWithGroove()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.applyGrooveData (processor.factoryGrooves.at (grooveIndex));
    }

    static constexpr size_t grooveIndex = 0;
    TolvoAudioProcessor processor;
};

// The first component of type T under `root` (depth first, `root` excluded) that `match` accepts;
// null when there is none. Finds a panel's private controls by what the user sees of them.
template <typename T, typename Match>
T* findChild (juce::Component& root, Match&& match)
{
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && match (*t))
            return t;
        if (auto* deeper = findChild<T> (*child, match))
            return deeper;
    }
    return nullptr;
}

// A button by its text.
template <typename T = juce::Button>
T* findButton (juce::Component& root, const juce::String& text)
{
    return findChild<T> (root, [&text] (juce::Button& b) { return b.getButtonText() == text; });
}

// Runs `body (processor, withGroove)` on a fresh processor with a factory groove applied, then on
// one with nothing loaded: the two states every panel is photographed in.
template <typename Body>
void withGrooveAndWithout (Body&& body)
{
    for (const bool withGroove : { true, false })
    {
        TolvoAudioProcessor processor;
        if (withGroove)
            processor.applyGrooveData (processor.factoryGrooves.at (ProcessorWithGroove::grooveIndex));
        body (processor, withGroove);
    }
}
} // namespace EditorTestKit

//==============================================================================
#include "look/SkeuomorphicLookAndFeel.h"
#include "look/Theme.h"

namespace EditorTestKit
{
// A canvas in the editor's look and feel on the window background, and a drag-and-drop container
// as the main editor is one: components under test sit in it where the window would put them.
struct LookCanvas : juce::Component, juce::DragAndDropContainer
{
    LookCanvas (int width, int height)
    {
        setLookAndFeel (&lookAndFeel);
        setBounds (0, 0, width, height);
    }
    ~LookCanvas() override { setLookAndFeel (nullptr); }
    void paint (juce::Graphics& g) override { g.fillAll (Theme::background); }

    // The editor sets its look and feel after its children exist, so every control is told of it
    // (sliders and combo boxes remake their text boxes in its colours then); do the same for
    // components added here later.
    void childrenChanged() override { sendLookAndFeelChange(); }

    SkeuomorphicLookAndFeel lookAndFeel;
};
} // namespace EditorTestKit

namespace EditorTestKit
{
// A software renderer that also records what is drawn through it: every glyph with the font and
// colour it is drawn in, and the number of filled paths. Use it as `juce::Graphics g (recorder);`.
// The embedded typefaces number their glyphs by character, so `text()` spells what was drawn
// (spaces are not drawn, so they do not appear).
struct RecordingContext : juce::LowLevelGraphicsSoftwareRenderer
{
    struct Glyph
    {
        juce::juce_wchar character;
        juce::Font font;
        juce::Colour colour;
    };

    explicit RecordingContext (const juce::Image& image) : juce::LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        glyphs.push_back ({ (juce::juce_wchar) glyphNumber, getFont(), stack->fillType.colour });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        ++filledPaths;
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    juce::String text() const
    {
        juce::String s;
        for (const auto& g : glyphs)
            s += juce::String::charToString (g.character);
        return s;
    }

    std::vector<Glyph> glyphs;
    int filledPaths = 0;
};
} // namespace EditorTestKit

//==============================================================================
namespace EditorTestKit
{
// Whether two images have the same size, format and pixels.
inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}

// Two pixels that the eye tells apart: more than 20 levels apart over the four channels.
inline bool coloursDiffer (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha())
           > 20;
}
} // namespace EditorTestKit

//==============================================================================
namespace EditorTestKit
{
// Learns whether a component asked to be repainted: the framework tells a component's cached image
// of every repaint() of it, before anything reaches a window. Draws the component as usual. The
// component owns the probe (until setCachedComponentImage (nullptr) or its end), so `install` makes
// one and returns it by reference.
struct RepaintProbe : juce::CachedComponentImage
{
    static RepaintProbe& install (juce::Component& c)
    {
        auto* probe = new RepaintProbe (c);
        c.setCachedComponentImage (probe);
        probe->repaints = 0; // the framework repaints on the change of cached image itself
        return *probe;
    }

    void paint (juce::Graphics& g) override { component.paintEntireComponent (g, false); }
    bool invalidateAll() override { ++repaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
    void releaseResources() override {}

    juce::Component& component;
    int repaints = 0;

private:
    explicit RepaintProbe (juce::Component& c) : component (c) {}
};
} // namespace EditorTestKit
