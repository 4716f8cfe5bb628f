/*
 * Builds the export group and routes each export. A button runs launchChooser, which opens an
 * async save dialog; its choice goes through exportChosen either to a replace question or straight
 * to exportTo. Each handle writes its file through LoopExport::writeDragFile only when a drag
 * starts. Callbacks that can arrive after a click hold a SafePointer, so a component deleted while
 * a dialog is open ignores the late answer.
 */
#include "editor/ExportControls.h"

#include "editor/FileChooserRoom.h"

using LoopExport::Kind;

ExportControls::ExportControls (TolvoAudioProcessor& p)
    : processor (p)
{
    // One check shared by both handles' canDrag; it captures this, and the handles it serves are
    // owned by this component. The hit list is read under processor.stateLock.
    const auto hasHits = [this] {
        const juce::ScopedLock lock (processor.stateLock);
        return ! processor.analysisResult.hits.empty();
    };

    exportMidiButton.setTooltip ("Export the extracted MIDI to a file - always works, in every host.");
    exportMidiButton.onClick = [this] { exportMidiClicked(); };
    addAndMakeVisible (exportMidiButton);

    midiDragHandle = std::make_unique<DragHandle>();
    midiDragHandle->label = "DRAG MIDI";
    midiDragHandle->setTooltip ("Drag the extracted MIDI onto a track. If your host doesn't accept a drag from a "
                                "plugin window, use EXPORT MIDI... and drag the saved file from Finder/Explorer "
                                "instead.");
    // The file is written when the drag starts, so it holds the hit list as it is then.
    midiDragHandle->getFile = [this] { return LoopExport::writeDragFile (processor, Kind::midi); };
    midiDragHandle->canDrag = hasHits;
    addAndMakeVisible (*midiDragHandle);

    exportAudioButton.setTooltip ("Bounce the resynthesized loop (Sample/Synth/Hybrid, exactly as configured) to a "
                                  "WAV file.");
    exportAudioButton.onClick = [this] { exportAudioClicked(); };
    addAndMakeVisible (exportAudioButton);

    audioDragHandle = std::make_unique<DragHandle>();
    audioDragHandle->label = "DRAG AUDIO";
    audioDragHandle->setTooltip ("Drag the resynthesized loop, bounced as audio, onto a track. Same host-dependent "
                                 "caveat as MIDI drag - EXPORT AUDIO... always works.");
    audioDragHandle->getFile = [this] { return LoopExport::writeDragFile (processor, Kind::audio); };
    audioDragHandle->canDrag = hasHits;
    addAndMakeVisible (*audioDragHandle);
}

ExportControls::~ExportControls() = default;

bool ExportControls::refreshDragHandles()
{
    // Kept as two statements so that both handles refresh; a single || would skip the audio handle
    // whenever the MIDI one repaints.
    const bool midi = midiDragHandle->refreshLook();
    const bool audio = audioDragHandle->refreshLook();
    return midi || audio;
}

void ExportControls::resized()
{
    auto area = getLocalBounds();
    // The widths and gaps, 110 + 6 + 90 + 10 + 116 + 6 + 96, add up to 434, the full width the
    // group is given.
    exportMidiButton.setBounds (area.removeFromLeft (110));
    area.removeFromLeft (6);
    midiDragHandle->setBounds (area.removeFromLeft (90));
    area.removeFromLeft (10);
    exportAudioButton.setBounds (area.removeFromLeft (116));
    area.removeFromLeft (6);
    audioDragHandle->setBounds (area.removeFromLeft (96));
}

void ExportControls::exportMidiClicked()
{
    launchChooser ("Export MIDI...", "*.mid", Kind::midi);
}

void ExportControls::exportAudioClicked()
{
    launchChooser ("Export Audio...", "*.wav", Kind::audio);
}

void ExportControls::launchChooser (const juce::String& title, const juce::String& pattern, Kind kind)
{
    // When mayOpen says no, no dialog opens and exportChooser keeps whatever it held.
    if (! FileChooserRoom::mayOpen (processor)) // said on the loop panel's status line
        return;

    // Assigning to exportChooser destroys any chooser it held before, so only the newest dialog is
    // kept.
    exportChooser = std::make_unique<juce::FileChooser> (title, juce::File(), pattern);
    SafePointer<ExportControls> safe (this);
    exportChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe, kind] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr)
                                        safe->exportChosen (kind, chooser.getResult());
                                });
}

void ExportControls::exportChosen (Kind kind, const juce::File& chosen)
{
    // A cancelled dialog returns the empty file, and nothing is exported.
    if (chosen.getFullPathName().isEmpty())
        return;

    const auto target = LoopExport::withExtension (chosen, kind);

    // The dialog asked about the name it returned, not about the one with the extension added.
    if (target != chosen && target.exists())
        askBeforeReplacing (kind, target);
    else
        exportTo (kind, target);
}

void ExportControls::askBeforeReplacing (Kind kind, const juce::File& target)
{
    // target is captured by value, because the answer comes after this call returns.
    SafePointer<ExportControls> safe (this);
    dialogs.ask (*this, "Replace File", AlertDialogs::quoted (target.getFileName()) + " already exists. Replace it?",
                 "Replace",
                 [safe, kind, target]
                 {
                     if (safe != nullptr)
                         safe->exportTo (kind, target);
                 });
}

bool ExportControls::exportTo (Kind kind, const juce::File& target)
{
    if (LoopExport::write (kind, processor, target))
        return true;

    // Names the kind of file and its full path in the warning, so a failed write can be traced to
    // its place.
    const auto what = kind == Kind::midi ? juce::String ("MIDI file") : juce::String ("audio file");
    dialogs.showWarning (*this, "Export Failed", "Could not write the " + what + " " + AlertDialogs::quoted (target.getFullPathName()) + ".");
    return false;
}
