#pragma once

// Shared helpers of the editor tests: real mouse and wheel events delivered to a component, a
// message pump, PNG snapshots under build/test-output/editor/, and a processor with a groove loaded.

#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <chrono>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); // the framework's own message pump step
}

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

// Renders the component (and its children) as it would appear, writes it to
// build/test-output/editor/<name>.png and returns the image for colour checks.
inline juce::Image snapshot (juce::Component& c, const juce::String& name, float scale = 1.0f)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, scale);
    const auto file = outputDirectory().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    EXPECT_TRUE (out.openedOk() && png.writeImageToStream (image, out)) << file.getFullPathName();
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

    SkeuomorphicLookAndFeel lookAndFeel;
};
} // namespace EditorTestKit
