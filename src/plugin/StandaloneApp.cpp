// The Standalone application: the framework's plug-in window and settings file, with a shutdown that
// saves the plug-in state first, so the session survives every way out (the close button, the
// desktop's Quit, SIGTERM, SIGINT or SIGHUP from outside, and the display server ending), and a
// save a moment after each change, so that an end with no way out (SIGKILL, a crash) loses little.
// A save that fails says why: on the status line until a save succeeds, in a question before a quit
// the user asked for, and on the standard error on the other ways out.

#include "editor/AlertDialogs.h"
#include "editor/EditorZoom.h"
#include "editor/ZoomableEditor.h"
#include "plugin/DisplayLoss.h"
#include "plugin/PluginProcessor.h"
#include "plugin/QuitSignals.h"
#include "plugin/SessionAutosave.h"
#include "plugin/SettingsFile.h"
#include "plugin/SpareMemory.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
// Set aside for saving the session on the way out, when memory may have run out: a session's plug-in
// state, audio set-up and settings file need far less.
constexpr std::size_t kSpareBytes = std::size_t { 8 } << 20;

const juce::String notSavedText { "The session could not be saved: " };
// Made when the program loads: saying that memory ran out must not need any.
const juce::String noMemoryReason { std::strerror (ENOMEM) };

// The framework's window, kept on its display: choosing a larger size in the editor grows the
// window to the right and down, which could put part of it off the screen.
class StandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void resized() override
    {
        StandaloneFilterWindow::resized();
        keepOnDisplay();
    }

    // The desktop's Quit: the application saves, and asks first when it cannot.
    void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }

private:
    void keepOnDisplay()
    {
        if (! isOnDesktop())
            return;

        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
        if (display == nullptr)
            return;

        const auto kept = EditorZoom::keptOnDisplay (getBounds(), display->userArea);
        if (kept != getBounds())
            setTopLeftPosition (kept.getPosition());
    }
};

class StandaloneApp : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
       #if defined(__GLIBC__)
        // One heap for every thread. The C library would otherwise reserve 64 MB of address space for
        // each thread that allocates while another does (the analysis runs on several), and under an
        // address-space limit that reserve leaves the interface no room to draw in.
        mallopt (M_ARENA_MAX, 1);
       #endif

        // The framework's own application keeps its settings here; existing users keep their session.
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
       #if JUCE_LINUX || JUCE_BSD
        options.folderName = "~/.config";
       #endif
        options.doNotSave = true; // SettingsFile writes it, and says why when it cannot
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // First, so that a signal while the window is being built still ends through shutdown().
        quitSignals = std::make_unique<QuitSignals> ([this]
        {
            spare.release(); // the quit itself needs a little memory
            requestQuit (false);
        });

        // Before anything writes the settings: what writes cut short left beside them.
        SettingsFile::removeLeftovers (settings().getFile(), startedAt);

        mainWindow = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            &settings(), false);
        mainWindow->setVisible (true);

        // After the window: the framework installs its own handler for a lost display when it connects.
        displayLoss = std::make_unique<DisplayLoss> ([this] { saveWithoutDisplay(); });

        // After the window, whose plug-in holder has restored the last session: that one is written.
        autosave = std::make_unique<SessionAutosave> ([this] { return currentPluginState(); },
                                                      [this]
                                                      {
                                                          mainWindow->pluginHolder->savePluginState();
                                                          return writeSettings();
                                                      },
                                                      [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }

    // Every way out ends here: the session is saved while the window (and the processor in it) is
    // still there, so the settings file is written before anything is torn down. A session that could
    // not be saved is named on the standard error, and the exit status is 1.
    void shutdown() override
    {
        dialogs.closeAll(); // a question still open: its look belongs to the editor
        autosave = nullptr;
        prepareWayOut();
        const bool stored = storeSession();
        writeSettings();
        mainWindow = nullptr; // stores the window's position and the audio set-up once more
        if (const auto failure = failureOf (stored, writeSettings()); failure.isNotEmpty())
            reportUnsaved (failure);
        displayLoss = nullptr;
        quitSignals = nullptr;
    }

    // The desktop's Quit and the window's close button.
    void systemRequestedQuit() override { requestQuit (true); }

    // askWhenUnsaved: saves first, and asks whether to quit anyway when that fails; a signal does
    // not ask (no one may be there to answer) and saves in shutdown().
    void requestQuit (bool askWhenUnsaved)
    {
        // Open dialogs and menus are closed first; the quit is tried again once they are gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, [askWhenUnsaved]
            {
                if (auto* app = dynamic_cast<StandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
                    app->requestQuit (askWhenUnsaved);
            });
            return;
        }

        if (askWhenUnsaved && mainWindow != nullptr)
        {
            if (const auto failure = saveSession(); failure.isNotEmpty())
            {
                askToQuitAnyway (failure);
                return;
            }
        }

        quit();
    }

private:
    juce::MemoryBlock currentPluginState() const
    {
        juce::MemoryBlock state;
        if (auto* p = mainWindow->pluginHolder->processor.get())
            p->getStateInformation (state);
        return state;
    }

    juce::PropertiesFile& settings() { return *appProperties.getUserSettings(); }

    TolvoAudioProcessor* processor() const
    {
        return mainWindow != nullptr ? dynamic_cast<TolvoAudioProcessor*> (mainWindow->pluginHolder->processor.get())
                                     : nullptr;
    }

    // Runs one step of saving; false when it threw (out of memory), which must not end the process.
    template <typename Step>
    static bool attempt (Step&& step) noexcept
    {
        try
        {
            return step();
        }
        catch (...)
        {
            return false;
        }
    }

    // Memory may have run out on the way out: the spare block is given back and the analysis stopped,
    // which frees what it held.
    void prepareWayOut() noexcept
    {
        spare.release();
        if (auto* p = processor())
            p->stopAnalysisThread();
    }

    // The plug-in state, the audio set-up and the window's last position into the settings (the file
    // is written apart); touches no window or the display, so it serves a lost display as well. A step
    // that throws leaves its part as it was; false when the plug-in state is not stored. Once
    // shutdown() destroys the window, there is nothing left to store.
    bool storeSession() noexcept
    {
        if (mainWindow == nullptr)
            return true;

        auto& holder = *mainWindow->pluginHolder;
        const bool stored = attempt ([&holder] { holder.savePluginState(); return true; });
        attempt ([&holder] { holder.saveAudioDeviceState(); return true; });
        attempt ([this, &holder]
        {
            if (auto* props = holder.settings.get())
            {
                props->setValue ("windowX", mainWindow->getX());
                props->setValue ("windowY", mainWindow->getY());
            }
            return true;
        });
        return stored;
    }

    // Writes the settings file when something in it changed (replaced whole or not at all, so a
    // failure leaves the last one as it was). saveFailure holds the system's reason when it could not
    // and the status line shows it, until a write succeeds.
    bool writeSettings() noexcept
    {
        try
        {
            saveFailure = SettingsFile::saveIfNeeded (settings()).getErrorMessage();
        }
        catch (...)
        {
            saveFailure = noMemoryReason;
        }

        if (auto* p = processor())
            attempt ([p, this]
            {
                p->sessionNotice = saveFailure.isEmpty() ? juce::String() : notSavedText + saveFailure;
                return true;
            });
        return saveFailure.isEmpty();
    }

    // Why the session is not in the file: the write's reason, or the memory that storing it lacked.
    juce::String failureOf (bool stored, bool written) const
    {
        return ! written ? saveFailure : ! stored ? noMemoryReason : juce::String();
    }

    // storeSession, then writeSettings: empty when the session is in the file, else why not.
    juce::String saveSession() noexcept
    {
        const bool stored = storeSession();
        return failureOf (stored, writeSettings());
    }

    // A quit the user asked for whose save failed: Quit, or Cancel and go on (the autosave keeps
    // trying, as for a change).
    void askToQuitAnyway (const juce::String& reason)
    {
        juce::Component* owner = mainWindow.get();
        if (auto* p = processor())
            if (auto* editor = dynamic_cast<ZoomableEditor*> (p->getActiveEditor()))
                owner = &editor->getContent(); // which carries the look

        dialogs.ask (*owner, "Session Not Saved", notSavedText + reason + "\n\nQuit anyway?", "Quit",
                     [] { quit(); },
                     [this]
                     {
                         if (autosave != nullptr)
                             autosave->writeAgain (juce::Time::getMillisecondCounter());
                     });
    }

    // Where no one may see the status line: a signal, a lost display, or a quit the user confirmed.
    void reportUnsaved (const juce::String& reason) noexcept
    {
        std::fprintf (stderr, "TOLVO: %s%s\n", notSavedText.toRawUTF8(), reason.toRawUTF8());
        setApplicationReturnValue (1);
    }

    // When the display has gone and the process is about to end inside Xlib.
    void saveWithoutDisplay()
    {
        prepareWayOut();
        const auto failure = saveSession();
        if (failure.isEmpty())
        {
            std::fputs ("TOLVO: the connection to the display was lost; the session is saved.\n", stderr);
            return;
        }
        std::fputs ("TOLVO: the connection to the display was lost.\n", stderr);
        reportUnsaved (failure);
    }

    SpareMemory spare { kSpareBytes };
    const juce::Time startedAt = juce::Time::getCurrentTime();
    juce::ApplicationProperties appProperties;
    juce::String saveFailure; // why the last write of the settings file failed; empty when it succeeded
    AlertDialogs dialogs;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<SessionAutosave> autosave; // reads the window's processor: made after it, gone before it
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
