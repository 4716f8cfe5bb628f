#pragma once

#include "editor/AlertDialogs.h"
#include "editor/DragHandle.h"
#include "editor/LoopExport.h"
#include "plugin/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The toolbar's export group: "EXPORT MIDI..." and "EXPORT AUDIO..." write the hit list as a MIDI
// file and the resynthesised loop as a WAV file chosen in a save dialog; the "DRAG MIDI" and
// "DRAG AUDIO" handles write the same files into the drag folder and drag them onto a host track.
//
// The main editor gives it the bounds (138, 110, 434, 40), which put the MIDI button at x 138, the
// MIDI handle at 254, the audio button at 354 and the audio handle at 476 (widths 110, 90, 116, 96,
// all 40 high). The handles need a juce::DragAndDropContainer among the parents (the main editor).
// No callback to set. The dialogs close with the component.
class ExportControls : public juce::Component
{
public:
    explicit ExportControls (TolvoAudioProcessor& processor);
    ~ExportControls() override;

    void resized() override;

    // The buttons' save dialogs; without the memory to draw one, the status line says so instead.
    void exportMidiClicked();
    void exportAudioClicked();

    // What a save dialog's choice does: the export's extension is added when the name lacks it;
    // when that names an existing file (which the dialog did not ask about) the user is asked before
    // it is replaced; then the file is written. An empty choice (cancel) does nothing.
    void exportChosen (LoopExport::Kind kind, const juce::File& chosen);
    // Writes the export; a failed write says so in a message. True when written.
    bool exportTo (LoopExport::Kind kind, const juce::File& target);

    void closeDialogs() { dialogs.closeAll(); }

    // The handles are dimmed while the hit list is empty: the owner calls this whenever the hit
    // list may have changed. Returns whether a handle asked for a repaint.
    bool refreshDragHandles();

    juce::TextButton exportMidiButton { "EXPORT MIDI..." };
    std::unique_ptr<DragHandle> midiDragHandle;
    juce::TextButton exportAudioButton { "EXPORT AUDIO..." };
    std::unique_ptr<DragHandle> audioDragHandle;
    std::unique_ptr<juce::FileChooser> exportChooser; // one at a time; a new dialog replaces it
    AlertDialogs dialogs;

private:
    void launchChooser (const juce::String& title, const juce::String& pattern, LoopExport::Kind kind);
    void askBeforeReplacing (LoopExport::Kind kind, const juce::File& target);

    TolvoAudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportControls)
};
