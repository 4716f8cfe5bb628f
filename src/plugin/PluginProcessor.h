#pragma once

#include "plugin/AtomicSnapshot.h"
#include "plugin/LoopQuantize.h"
#include "plugin/MidiTools.h"
#include "plugin/NoteMap.h"
#include "plugin/PreviewClock.h"
#include "plugin/Parameters.h"
#include "analysis/AnalysisTypes.h"
#include "content/Grooves.h"
#include "content/Presets.h"
#include "sound/Instruments.h"
#include "sound/VidiEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct KnnClassifier;

// The host-facing processor: host parameters, the drum engine, the loop state, the analysis worker
// and the snapshots that carry loop data to the audio thread. Every member is public: the editor
// reads and edits them on the message thread, holding stateLock around the loop state, and then
// calls the refresh and notify operations.
class TolvoAudioProcessor : public juce::AudioProcessor,
                            private juce::Timer
{
public:
    // The editor's change interface; called on the message thread only.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void tolvOStateChanged() = 0;
    };

    // One lane note to start at a sample offset of the span being rendered.
    struct Trigger
    {
        int32_t offset = 0;
        Inst inst = kick;
        float velocity = 0.0f;
        uint32_t seq = 0; // seeds the synth voice
    };

    // One hit of the loop as the audio thread plays it: always a playable lane 0..18.
    struct PreviewHit
    {
        double beat = 0.0;
        Inst inst = kick;
        float velocity = 0.0f;
    };

    // The loop's hits, immutable once published.
    struct PreviewSet
    {
        double loopBeats = 4.0;
        double bpm = 120.0;
        std::vector<PreviewHit> hits;
    };

    // The analysed loop audio (mono, 44.1 kHz), immutable once published.
    struct PreviewAudioSet
    {
        double loopBeats = 4.0;
        double bpm = 120.0;
        std::vector<float> audio;
    };

    TolvoAudioProcessor();
    ~TolvoAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock; // the double-precision one keeps the framework's default
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Host parameters.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    // Message thread: pushes lane `inst`'s eight engine settings into its parameters, so that the
    // next block, which copies the parameters into the engine, keeps them.
    void syncApvtsFromEngineSlot (Inst inst);
    // Message thread: sets lane `inst`'s eight host parameters to the given values (telling the host)
    // and the engine to the values the parameters took. Everything that applies per-lane settings
    // (kits, user kits, saved states) goes through here: writing the engine first and reading it
    // back would let a block in between restore the old values into the engine, and then into the
    // parameters.
    void setLaneParameters (Inst inst, const Parameters::LaneSettings& values);

    // Saved state: the engine element (also the content of a user kit file).
    std::unique_ptr<juce::XmlElement> engineStateToXml() const;
    void engineStateFromXml (const juce::XmlElement& xml);

    // User kit and groove folders (created when missing) and the names of the files in them.
    juce::File getUserGroovesDirectory() const;
    juce::File getUserPresetsDirectory() const;
    std::vector<juce::String> getUserGrooveNames() const;
    std::vector<juce::String> getUserPresetNames() const;

    // Loading and analysis (ProcessorAnalysis.cpp), message thread. One worker at a time: every
    // start cancels and joins the previous one; a cancelled worker ends within milliseconds, even
    // while it builds the built-in classifier. The loop's file travels with the analysis:
    // sourceFile changes only when the timer installs the result of the file's analysis.
    void loadLoopAndAnalyse (const juce::File& file);
    void loadStemsAndAnalyse (const std::vector<juce::File>& files, const std::vector<Inst>& hints);
    void startAnalysisThread();
    void stopAnalysisThread();     // cancels a running worker and waits for it; any thread
    void takeOverAnalysisResult(); // the timer's work: installs a finished result, tells the editor
    // Names a file that did not decode, and why ("name: reason"), in loadFailure; changes nothing
    // else (statusText stays the running analysis' progress). Needs no memory: without any, the
    // reason alone is named.
    void reportLoadFailure (const juce::File& file, const juce::String& reason);
    void reportLoadFailure (const juce::String& name, const juce::String& reason);
    // A load that ran out of memory and so changed nothing: reportLoadFailure with the decoder's
    // text, then the listeners are told. Loops, stems, reference one-shots, slot samples, kits and
    // grooves all report it so.
    void reportOutOfMemory (const juce::File& file);
    void reportOutOfMemory (const juce::String& name);

    // What went wrong or was changed on the way, for the loop panel's status line.
    juce::String loadFailure;     // stateLock: why the last load gave nothing or less than asked; cleared by the next load
    juce::String analysisFailure; // statusLock: why the last analysis gave nothing; cleared by the next start or load
    juce::String exportNotice;    // stateLock: how much the last audio export was lowered; cleared by the next export or load
    juce::String chooserNotice;   // stateLock: that a file chooser could not open for want of memory (any of them: said
                                  // once); cleared once one opens, or by the next load
    // Message thread: why the Standalone app could not write its session, set by the app until a write
    // succeeds (a host keeps its projects itself). The status line shows it first, beside the rest.
    juce::String sessionNotice;
    // Message thread: whether anything plays what the processor renders, set by the Standalone app,
    // whose audio device may be missing or have failed to open; unset in a host, which always plays.
    std::function<bool()> hasAudioOutput;
    // The notes above that are set, joined for one line; takes stateLock, then statusLock.
    juce::String statusNotes() const;

    // Offline bounce (ProcessorBounce.cpp), message thread.
    static constexpr double kMaxBounceSeconds = 600.0;
    static double bounceSeconds (double duration); // the bounce length a loop duration gives
    void copySoundSourceConfig (const Engine::SoundSource& from, Engine::SoundSource& to) const;
    juce::AudioBuffer<float> renderResynthAudio (double sampleRate) const;
    // The bounce as an audio file gets it (Export Audio and the dragged WAV): one whose peak would
    // pass full scale is lowered until the peak sits just below it, and exportNotice says by how
    // much; one that fits is left exactly as rendered.
    juce::AudioBuffer<float> renderBounceForFile (double sampleRate);

    // The loop state that the host's state calls share with the message thread: analysisInput,
    // analysisResult, sourceFile, exportOptions, autoQuantize, laneVisible, viewZoom, viewStart,
    // nextHitId, hitsEdited and the non-parameter properties of apvts.state ("uiScale"). A host may
    // save or restore on a thread of its own, so every reader and writer of these, on any thread,
    // holds this lock, and only briefly: around the reads and edits themselves, not around file
    // work or calls of operations that stop the analysis. The processor's operations take it
    // themselves (the same thread may hold it again). The state calls never wait for the message
    // thread.
    mutable juce::CriticalSection stateLock;

    juce::AudioProcessorValueTreeState apvts;
    Parameters::LaneValues laneParameters;

    bool autoQuantize = false;
    int kitGenreIndex = 0;
    juce::String kitName;
    int grooveGenreIndex = 0;
    juce::String grooveName;

    Engine::VidiEngine engine;
    NoteMap noteMap;
    Analysis::Settings analysisSettings;
    Analysis::Input analysisInput;
    Analysis::Result analysisResult;
    std::vector<Analysis::Learned> learned;
    std::shared_ptr<const KnnClassifier> classifier; // filled on the first analysis
    juce::File sourceFile;   // the file of the installed hits; empty for stems, grooves and none
    MidiTools::ExportOptions exportOptions;
    std::vector<FactoryKit> factoryKits;
    std::vector<GroovePreset> factoryGrooves;

    double viewZoom = 1.0;  // 1 = whole loop visible
    double viewStart = 0.0; // seconds
    std::array<bool, kNumInst> laneVisible {};
    juce::uint32 laneVisibleMask() const; // bit i = lane i visible; takes stateLock

    std::thread analysisThread;
    std::atomic<bool> analysing { false };
    std::atomic<bool> cancelAnalysis { false };
    std::atomic<float> progress { 0.0f };
    juce::String statusText; // guarded by statusLock: the worker's last progress text; failures are notes (above)
    mutable juce::CriticalSection statusLock; // held briefly; stateLock is never taken while it is held
    std::atomic<bool> resultReady { false };
    Analysis::Result pendingResult;  // guarded by handOverLock while a worker may run
    juce::File pendingSourceFile;    // the file pendingResult was analysed from (empty for stems)

    uint32_t triggerSeq = 0; // wraps
    int nextHitId = 1;

    AtomicSnapshot<PreviewSet> previewHits;
    AtomicSnapshot<PreviewAudioSet> previewAudio;

    std::atomic<bool> playing { false };
    std::atomic<int> previewMode { 1 }; // 0 resynthesised hits, 1 the loaded loop audio
    std::atomic<float> playheadFraction { 0.0f };
    double playBeat = 0.0;
    double audioReadPos = 0.0;
    double lastHostBeat = 0.0;
    bool hostLocked = false;
    std::atomic<bool> restartRequested { false };

    juce::ListenerList<Listener> listeners; // message thread only

    //==========================================================================================
    // Loop state operations (ProcessorLoopState.cpp), message thread. Every change of the hit
    // list ends with refreshPreviewHits, then notifyListeners.
    void refreshPreviewHits();
    void refreshPreviewAudio();
    void updateLaneVisibilityFromHits();
    void quantizeAllHits();
    void addHitAt (double seconds, Inst lane);
    void deleteHitsWithId (int id); // republishes and notifies also when no hit has the id (no edit then)
    void setHitVelocity (int id, float velocity); // a hand edit of one hit, limited to 0..1; none without the id
    bool applyGrooveData (const GroovePreset& groove); // false when it did not fit in memory: nothing changed
    // Tells every listener, on the message thread: called on any other thread, it posts the call
    // there instead.
    void notifyListeners();

    // Set once the user changes the hit list (adds, deletes, reassigns, moves, re-velocities or
    // quantises hits); cleared when an analysis result or a groove is installed. The groove browser
    // asks before replacing such a list. Editor code that edits hits in place calls markHitsEdited;
    // quantizeAllHits and addHitAt set it themselves.
    bool hitsEdited = false;
    void markHitsEdited() noexcept { hitsEdited = true; }

    //==========================================================================================
    // The audio callback (ProcessorAudio.cpp).

    // Renders `numSamples` samples of the engine into the buffer (adding), starting every trigger
    // on its own sample with its lane's rules. Sorts the triggers by offset, stably.
    static void renderInSegments (Engine::VidiEngine& engine, juce::AudioBuffer<float>& buffer, int numSamples,
                                  std::vector<Trigger>& triggers);

    // Triggers one block can hold; the list is reserved once, so the callback never grows it, and
    // further triggers within the same block are dropped.
    static constexpr size_t kMaxTriggersPerBlock = 4096;

    // Audio thread: the triggers the last block started, in the order they were started.
    std::vector<Trigger> blockTriggers = reservedTriggerList();
    // Audio thread: playBeat is exactly where the last window of resynthesised hits ended.
    bool resynthContinuous = false;
    // Audio thread: hits that played just before a re-lock moved the position back.
    PreviewClock::SkipWindow skipWindow;

private:
    void timerCallback() override;

    // Saved state (ProcessorState.cpp).
    struct SourceAudio; // the saved loop's audio, decoded before stateLock is taken
    void restoreLoop (const juce::XmlElement& hits, SourceAudio& source, bool analysisStopped);

    // Analysis (ProcessorAnalysis.cpp).
    struct AnalysisJob;
    void runAnalysis (const AnalysisJob& job); // the worker's body
    void stopWorkerLocked();                   // workerLock held
    bool dropPendingResult(); // true when a finished result was waiting
    void setStatus (const juce::String& text);
    void reportAnalysisFailure (const juce::String& text); // in analysisFailure; any thread
    void clearLoadNotes();                                 // stateLock held: a new loop is in
    void replaceAnalysisInput (juce::AudioBuffer<float> mix, double sampleRate, std::vector<Analysis::Stem> stems,
                               const juce::File& file);

    // Loop state (ProcessorLoopState.cpp), stateLock held.
    void quantizeHitsLocked();
    void quantizeHits (Analysis::Result& result) const;
    void installResultLocked (Analysis::Result result, const juce::File& file);
    // What the audio thread plays of a loop: made apart from publishing, so that an operation can
    // have everything it needs before it changes anything.
    static std::shared_ptr<const PreviewSet> makePreviewHits (const Analysis::Result& result);
    static std::shared_ptr<const PreviewAudioSet> makePreviewAudio (const Analysis::Result& result);

    // Guards the worker's thread object: a host thread and the message thread may stop or start
    // the worker at once. stateLock is never taken while it is held.
    std::mutex workerLock;
    // Guards the worker's hand-over (pendingResult, pendingSourceFile): the worker parks its
    // result under it, the timer takes it under stateLock and then this one.
    std::mutex handOverLock;
    // The file the analysis input's mix came from; it goes with every analysis of that input.
    juce::File inputFile;

    // Carries notifications made off the message thread over to it.
    struct ListenerNotifier : juce::AsyncUpdater
    {
        explicit ListenerNotifier (TolvoAudioProcessor& p) : processor (p) {}
        ~ListenerNotifier() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { processor.notifyListeners(); }
        TolvoAudioProcessor& processor;
    };
    ListenerNotifier listenerNotifier { *this };

    LoopQuantize::Grid quantizeGrid() const;

    // The transport of one block, as the host or the play switch gives it.
    struct BlockTransport
    {
        bool stopped = true;
        bool sync = false;
        double hostBpm = 0.0;   // 0: no usable tempo from the host
        bool hasHostPosition = false;
        double ppq = 0.0;
    };

    BlockTransport readTransport (bool sync) const;
    static std::vector<Trigger> reservedTriggerList();
    bool addTrigger (int offset, Inst inst, float velocity);
    void collectMidiTriggers (const juce::MidiBuffer& midi, int numSamples);
    void runPreview (juce::AudioBuffer<float>& buffer, int numSamples, double sr, const BlockTransport& transport);
    void playOriginal (const PreviewAudioSet* audio, juce::AudioBuffer<float>& buffer, int numSamples, double sr);
    void playResynth (const PreviewSet* set, int numSamples, double sr, double hostBpm, bool relocked,
                      double beatBeforeLock, bool wasContinuous);

    // Raw values of the two global parameters, looked up once.
    std::atomic<float>* masterGainDbValue = apvts.getRawParameterValue (ParamIDs::masterGainDb);
    std::atomic<float>* syncToHostValue = apvts.getRawParameterValue (ParamIDs::syncToHost);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TolvoAudioProcessor)
};
