#include "EditorTestKit.h"
#include "plugin/LoopFixtures.h"
#include "plugin/StateTestSupport.h"
#include "support/AddressSpaceLimit.h"

#include "editor/ExportControls.h"
#include "plugin/BounceLevel.h"
#include "plugin/MidiTools.h"
#include "plugin/WavWriter.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>

using LoopExport::Kind;

namespace
{
// The export group where the main editor puts it, inside a drag-and-drop container as the main
// editor is one.
struct Toolbar : EditorTestKit::LookCanvas
{
    explicit Toolbar (TolvoAudioProcessor& p) : LookCanvas (590, 160), controls (p)
    {
        addAndMakeVisible (controls);
        controls.setBounds (138, 110, 434, 40);
    }

    ExportControls controls;
};

class ExportTest : public EditorTestKit::ProcessorWithGroove
{
protected:
    ExportTest() { processor.setRateAndBufferSizeDetails (48000.0, 512); } // as a host does

    juce::File out (const juce::String& name) const { return tmp.folder.getChildFile (name); }

    juce::MemoryBlock referenceMidi()
    {
        const auto file = out ("reference.mid");
        EXPECT_TRUE (MidiTools::writeMidiFile (MidiTools::buildMidiFile (processor.analysisResult.hits, processor.noteMap,
                                                                         processor.analysisResult.bpm, processor.exportOptions),
                                               file));
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock bytes;
        f.loadFileAsData (bytes);
        return bytes;
    }

    // The WAV holds the 48 kHz bounce, 24-bit stereo, sample for sample within 24-bit rounding.
    void expectTheBounce (const juce::File& wav)
    {
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (wav), true));
        ASSERT_NE (reader, nullptr) << wav.getFullPathName();
        EXPECT_EQ (reader->sampleRate, 48000.0);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->numChannels, 2u);

        const auto bounce = processor.renderResynthAudio (48000.0);
        ASSERT_EQ (reader->lengthInSamples, bounce.getNumSamples());
        juce::AudioBuffer<float> read (2, bounce.getNumSamples());
        reader->read (&read, 0, bounce.getNumSamples(), 0, true, true);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < bounce.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (read.getSample (ch, i) - juce::jlimit (-1.0f, 1.0f, bounce.getSample (ch, i))));
        EXPECT_LT (worst, 1.0e-6f);
        EXPECT_GT (bounce.getMagnitude (0, bounce.getNumSamples()), 0.01f);
    }

    static void answer (ExportControls& controls, int result)
    {
        auto* window = controls.dialogs.latest();
        ASSERT_NE (window, nullptr);
        window->exitModalState (result);
        EditorTestKit::pumpMessages();
    }

    StateTest::TemporaryFolderVariable tmp { "TMPDIR", "tolvo-tmp" }; // drag files land in it
};

std::vector<juce::File> filesIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false);
    std::vector<juce::File> list (files.begin(), files.end());
    std::sort (list.begin(), list.end());
    return list;
}
} // namespace

//==============================================================================
// Placed at the main editor's rectangle, every control lands where the window's layout puts it;
// the handles are dimmed without hits. Snapshots kept as artefacts.
TEST_F (ExportTest, ControlsLayOutAtTheWindowPositionsAndDimWithoutHits)
{
    Toolbar toolbar (processor);
    auto& c = toolbar.controls;
    const auto at = [&] (juce::Component& w) { return toolbar.getLocalArea (&c, w.getBounds()); };
    EXPECT_EQ (at (c.exportMidiButton), juce::Rectangle<int> (138, 110, 110, 40));
    EXPECT_EQ (at (*c.midiDragHandle), juce::Rectangle<int> (254, 110, 90, 40));
    EXPECT_EQ (at (c.exportAudioButton), juce::Rectangle<int> (354, 110, 116, 40));
    EXPECT_EQ (at (*c.audioDragHandle), juce::Rectangle<int> (476, 110, 96, 40));

    EXPECT_EQ (c.exportMidiButton.getButtonText(), "EXPORT MIDI...");
    EXPECT_EQ (c.exportAudioButton.getButtonText(), "EXPORT AUDIO...");
    EXPECT_EQ (c.midiDragHandle->label, "DRAG MIDI");
    EXPECT_EQ (c.audioDragHandle->label, "DRAG AUDIO");
    EXPECT_EQ (c.exportMidiButton.getTooltip(), "Export the extracted MIDI to a file - always works, in every host.");
    EXPECT_TRUE (c.audioDragHandle->getTooltip().startsWith ("Drag the resynthesized loop, bounced as audio"));
    EXPECT_TRUE (c.midiDragHandle->isDraggable());

    const auto lit = EditorTestKit::snapshot (toolbar, "export-controls");
    processor.analysisResult.hits.clear();
    EXPECT_FALSE (c.midiDragHandle->isDraggable());
    EXPECT_FALSE (c.audioDragHandle->isDraggable());
    const auto dim = EditorTestKit::snapshot (toolbar, "export-controls-no-hits");

    // The handle's caption is drawn fainter; the buttons are unchanged.
    const auto brightness = [] (const juce::Image& img, juce::Rectangle<int> r)
    {
        float sum = 0.0f;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                sum += img.getPixelAt (x, y).getBrightness();
        return sum;
    };
    EXPECT_LT (brightness (dim, { 254, 110, 90, 40 }), brightness (lit, { 254, 110, 90, 40 }));
    EXPECT_EQ (brightness (dim, { 138, 110, 110, 40 }), brightness (lit, { 138, 110, 110, 40 }));
}

// What a save dialog's choice writes: the export's extension added when the name lacks it, the
// same bytes the MIDI writer gives, the 24-bit bounce for audio.
TEST_F (ExportTest, ExportAddsTheExtensionWhenMissing)
{
    ExportControls controls (processor);
    const auto midi = referenceMidi();

    const std::vector<std::tuple<Kind, const char*, const char*>> cases {
        { Kind::midi, "loop", "loop.mid" },           { Kind::midi, "loop.MID", "loop.MID" },
        { Kind::midi, "loop.midi", "loop.midi" },     { Kind::midi, "loop.v2", "loop.v2.mid" },
        { Kind::audio, "take", "take.wav" },          { Kind::audio, "take.WAV", "take.WAV" },
    };
    for (const auto& [kind, chosen, written] : cases)
    {
        controls.exportChosen (kind, out (chosen));
        ASSERT_TRUE (out (written).existsAsFile()) << chosen;
        EXPECT_EQ (controls.dialogs.numOpen(), 0) << chosen;
        if (kind == Kind::midi)
            EXPECT_EQ (bytesOf (out (written)), midi) << chosen;
    }
    expectTheBounce (out ("take.wav"));

    controls.exportChosen (Kind::midi, juce::File()); // cancel
    EXPECT_EQ (controls.dialogs.numOpen(), 0);
}

// With the Sub Bass Kit on a 120 BPM groove the bounce passes full scale: Export Audio and the
// dragged WAV are lowered as a whole until the peak sits just below it, so the writer clamps
// nothing, and the status line's notice says by how much. A bounce that fits is written exactly
// as bounced, byte for byte.
TEST_F (ExportTest, ABounceThatWouldClipIsLoweredInBothAudioExportsAndReported)
{
    ExportControls controls (processor);
    LoopFixtures::applySubBassKitAndGrooveAt120 (processor, "Techno Fill");
    const auto raw = processor.renderResynthAudio (48000.0);
    const float peak = raw.getMagnitude (0, raw.getNumSamples());
    ASSERT_GT (peak, 1.2f);
    const float gain = BounceLevel::kCeiling / peak;

    controls.exportChosen (Kind::audio, out ("loud"));
    const auto dragged = LoopExport::writeDragFile (processor, Kind::audio);
    for (const auto& file : { out ("loud.wav"), dragged })
    {
        SCOPED_TRACE (file.getFileName());
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->lengthInSamples, raw.getNumSamples());
        juce::AudioBuffer<float> read (2, raw.getNumSamples());
        reader->read (&read, 0, raw.getNumSamples(), 0, true, true);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < raw.getNumSamples(); ++i)
                worst = std::max (worst, std::abs (read.getSample (ch, i) - raw.getSample (ch, i) * gain));
        EXPECT_LT (worst, 1.0e-6f); // the bounce, lowered: no sample clamped
        EXPECT_NEAR (read.getMagnitude (0, raw.getNumSamples()), BounceLevel::kCeiling, 1.0e-6f);
    }
    EXPECT_EQ (processor.statusNotes(), "Bounce lowered by " + juce::String (20.0f * std::log10 (peak / BounceLevel::kCeiling), 1)
                                            + " dB to stay below full scale");

    LoopFixtures::applySubBassKitAndGrooveAt120 (processor, "Trap Fill");
    ASSERT_TRUE (writeWavFile (processor.renderResynthAudio (48000.0), 48000.0, out ("plain.wav")));
    controls.exportChosen (Kind::audio, out ("fits"));
    EXPECT_EQ (bytesOf (out ("fits.wav")), bytesOf (out ("plain.wav")));
    EXPECT_EQ (bytesOf (LoopExport::writeDragFile (processor, Kind::audio)), bytesOf (out ("plain.wav")));
    EXPECT_EQ (processor.statusNotes(), "");
}

// A name that only exists once the extension is added was not asked about by the dialog: the user
// is asked here; a failed write says so.
TEST_F (ExportTest, ExportAsksBeforeReplacingAndReportsAFailedWrite)
{
    ExportControls controls (processor);
    out ("song.mid").replaceWithText ("keep me");

    controls.exportChosen (Kind::midi, out ("song"));
    ASSERT_EQ (controls.dialogs.numOpen(), 1);
    EXPECT_EQ (controls.dialogs.latest()->getName(), "Replace File");
    answer (controls, 0);
    EXPECT_EQ (out ("song.mid").loadFileAsString(), "keep me");

    controls.exportChosen (Kind::midi, out ("song"));
    answer (controls, 1);
    EXPECT_EQ (bytesOf (out ("song.mid")), referenceMidi());

    // The dialog itself asked about a name it returned with the extension.
    controls.exportChosen (Kind::midi, out ("song.mid"));
    EXPECT_EQ (controls.dialogs.numOpen(), 0);

    // A folder that cannot exist: below a plain file.
    out ("plain").replaceWithText ("x");
    for (const auto kind : { Kind::midi, Kind::audio })
    {
        EXPECT_FALSE (controls.exportTo (kind, out ("plain").getChildFile ("x.mid")));
        ASSERT_EQ (controls.dialogs.numOpen(), 1);
        EXPECT_EQ (controls.dialogs.latest()->getName(), "Export Failed");
        answer (controls, 0);
    }
    EXPECT_EQ (controls.dialogs.numOpen(), 0);
}

// Drag files are named after the loop's file, never repeat, live in a private folder of the user's
// under the temporary folder and hold what the exports write.
TEST_F (ExportTest, DragFilesHaveNamesThatNeverRepeat)
{
    const auto source = out ("Funky Break 01.wav");
    source.replaceWithText ("not decoded here");
    processor.sourceFile = source;

    const auto m1 = LoopExport::writeDragFile (processor, Kind::midi);
    const auto m2 = LoopExport::writeDragFile (processor, Kind::midi);
    const auto a1 = LoopExport::writeDragFile (processor, Kind::audio);
    ASSERT_TRUE (m1.existsAsFile() && m2.existsAsFile() && a1.existsAsFile());
    EXPECT_NE (m1, m2);

    const auto folder = LoopExport::dragFolder();
    EXPECT_EQ (folder.getParentDirectory(), tmp.folder);
    EXPECT_EQ (m1.getParentDirectory(), folder);
    struct stat info {};
    ASSERT_EQ (::stat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);

    EXPECT_TRUE (m1.getFileName().startsWith ("Funky Break 01_")) << m1.getFileName();
    EXPECT_TRUE (m1.getFileName().endsWith (".mid"));
    EXPECT_TRUE (a1.getFileName().startsWith ("Funky Break 01 (resynth)_")) << a1.getFileName();
    EXPECT_TRUE (a1.getFileName().endsWith (".wav"));
    EXPECT_EQ (bytesOf (m1), referenceMidi());
    expectTheBounce (a1);

    // Names that never repeat, even for drags within one millisecond.
    std::set<juce::String> names;
    for (int i = 0; i < 20; ++i)
    {
        const auto f = LoopExport::newDragFile (folder, "x", Kind::midi);
        EXPECT_TRUE (names.insert (f.getFileName()).second) << f.getFileName();
        f.create();
    }

    // Characters no file name may hold are removed; without a loop file the stem is "TOLVO Export".
    const auto odd = out ("a:b?c.wav");
    odd.replaceWithText ("x");
    processor.sourceFile = odd;
    EXPECT_TRUE (LoopExport::writeDragFile (processor, Kind::midi).getFileName().startsWith ("abc_"));
    processor.applyGrooveData (processor.factoryGrooves.front());
    EXPECT_TRUE (LoopExport::writeDragFile (processor, Kind::audio).getFileName().startsWith ("TOLVO Export (resynth)_"));
}

// Someone else's folder or a link planted under the drag folder's name is not used; an existing
// folder of ours that others could write to is closed to them.
TEST_F (ExportTest, TheDragFolderIsPrivate)
{
    const auto expected = tmp.folder.getChildFile ("tolvo-drag-" + juce::String ((juce::int64) ::geteuid()));

    const auto elsewhere = out ("elsewhere");
    elsewhere.createDirectory();
    ASSERT_TRUE (elsewhere.createSymbolicLink (expected, true));
    EXPECT_EQ (LoopExport::dragFolder(), juce::File());
    EXPECT_EQ (LoopExport::writeDragFile (processor, Kind::midi), juce::File());
    EXPECT_TRUE (filesIn (elsewhere).empty());

    expected.deleteFile();
    expected.createDirectory();
    ::chmod (expected.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (LoopExport::dragFolder(), expected);
    struct stat info {};
    ::stat (expected.getFullPathName().toRawUTF8(), &info);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
}

// The handle writes its file on the first movement of a press and starts a drag; when nothing can
// take the drag (here: no window at all) it is not left locked. No file without a movement, without
// hits, or while a drag runs.
TEST_F (ExportTest, TheHandleWritesOnTheFirstMovementAndIsNotLeftLocked)
{
    Toolbar toolbar (processor);
    auto& handle = *toolbar.controls.midiDragHandle;
    const auto folder = LoopExport::dragFolder();
    const auto pressAndMove = [&] (bool moved)
    {
        const juce::Point<float> from { 10.0f, 10.0f }, to { 30.0f, 12.0f };
        handle.mouseDown (EditorTestKit::mouseEvent (handle, { from, from }));
        handle.mouseDrag (EditorTestKit::mouseEvent (handle, { to, from, juce::ModifierKeys::leftButtonModifier, 0, moved }));
        handle.mouseUp (EditorTestKit::mouseEvent (handle, { to, from, juce::ModifierKeys::leftButtonModifier, 0, moved }));
    };

    pressAndMove (false);
    EXPECT_TRUE (filesIn (folder).empty());

    pressAndMove (true);
    ASSERT_EQ (filesIn (folder).size(), 1u);
    EXPECT_FALSE (handle.dragStarted);
    pressAndMove (true);
    EXPECT_EQ (filesIn (folder).size(), 2u);

    handle.dragStarted = true; // a drag still running
    pressAndMove (true);
    EXPECT_EQ (filesIn (folder).size(), 2u);
    handle.dragStarted = false;

    processor.analysisResult.hits.clear();
    EXPECT_FALSE (handle.startDrag());
    toolbar.controls.audioDragHandle->startDrag();
    EXPECT_EQ (filesIn (folder).size(), 2u);

    // Outside any drag container nothing is dragged.
    processor.applyGrooveData (processor.factoryGrooves.front());
    DragHandle loose;
    loose.getFile = [&] { return LoopExport::writeDragFile (processor, Kind::midi); };
    EXPECT_FALSE (loose.startDrag());
    EXPECT_FALSE (loose.dragStarted);
}

// Without the memory to draw a file chooser (the framework cannot survive running out while it does),
// neither button opens one and the status line says so; with the memory back, the chooser opens and the
// note goes.
TEST_F (ExportTest, WithoutRoomForAFileChooserTheButtonsSaySo)
{
    if (TOLVO_TESTS_UNDER_SANITIZER)
        GTEST_SKIP() << "a sanitizer's runtime maps memory of its own under an address-space limit";

    ExportControls controls (processor);
    auto& desktop = juce::Desktop::getInstance();
    const auto windows = desktop.getNumComponents();
    for (auto* button : { &controls.exportMidiButton, &controls.exportAudioButton })
    {
        SCOPED_TRACE (button->getButtonText());
        {
            AddressSpaceLimit limit (32 << 20);
            ASSERT_TRUE (limit.isApplied());
            EditorTestKit::click (*button, { 10, 10 });
        }
        EXPECT_EQ (processor.statusNotes(), "Not enough memory to open the file chooser");
        EXPECT_EQ (desktop.getNumComponents(), windows);

        EditorTestKit::click (*button, { 10, 10 });
        EXPECT_EQ (processor.statusNotes(), "");
        EXPECT_EQ (desktop.getNumComponents(), windows + 1);
        controls.exportChooser.reset(); // closes it
        EditorTestKit::pumpMessages();
        EXPECT_EQ (desktop.getNumComponents(), windows);
    }
}

// A dialog left open when the controls go is closed with them.
TEST_F (ExportTest, DialogsCloseWithTheControls)
{
    auto controls = std::make_unique<ExportControls> (processor);
    out ("song.mid").replaceWithText ("keep me");
    controls->exportChosen (Kind::midi, out ("song"));
    juce::Component::SafePointer<juce::AlertWindow> window (controls->dialogs.latest());
    ASSERT_NE (window, nullptr);
    controls.reset();
    EXPECT_EQ (window, nullptr);
    EditorTestKit::pumpMessages();
    EXPECT_EQ (out ("song.mid").loadFileAsString(), "keep me");
}
