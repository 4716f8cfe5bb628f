// The Standalone application: the framework's plug-in window and settings file, with a shutdown that
// saves the plug-in state first, so the session survives every way out (the close button, the
// desktop's Quit, SIGTERM, SIGINT or SIGHUP from outside, and the display server ending), and a
// save a moment after each change, so that an end with no way out (SIGKILL, a crash) loses little.

#include "editor/EditorZoom.h"
#include "plugin/DisplayLoss.h"
#include "plugin/PluginProcessor.h"
#include "plugin/QuitSignals.h"
#include "plugin/SessionAutosave.h"
#include "plugin/SpareMemory.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

#if defined(__GLIBC__)
 #include <malloc.h>
#endif

namespace
{
// Set aside for saving the session on the way out, when memory may have run out: a session's plug-in
// state, audio set-up and settings file need far less.
constexpr std::size_t kSpareBytes = std::size_t { 8 } << 20;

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
            systemRequestedQuit();
        });

        mainWindow = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(), false);
        mainWindow->setVisible (true);

        // After the window: the framework installs its own handler for a lost display when it connects.
        displayLoss = std::make_unique<DisplayLoss> ([this] { saveWithoutDisplay(); });

        // After the window, whose plug-in holder has restored the last session: that one is written.
        autosave = std::make_unique<SessionAutosave> ([this] { return currentPluginState(); },
                                                      [this] { return saveSession(); },
                                                      [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }

    // Every way out ends here: the session is saved while the window (and the processor in it) is
    // still there, so the settings file is written before anything is torn down.
    void shutdown() override
    {
        autosave = nullptr;
        saveOnTheWayOut();
        mainWindow = nullptr; // stores the window's position and the audio set-up once more
        attempt ([this] { return appProperties.saveIfNeeded(); });
        displayLoss = nullptr;
        quitSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        // Open dialogs and menus are closed first; the quit is tried again once they are gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    juce::MemoryBlock currentPluginState() const
    {
        juce::MemoryBlock state;
        if (auto* processor = mainWindow->pluginHolder->processor.get())
            processor->getStateInformation (state);
        return state;
    }

    // The plug-in state into the settings file, which is replaced whole, as on quit.
    bool saveSession()
    {
        mainWindow->pluginHolder->savePluginState();
        return appProperties.saveIfNeeded();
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

    // The plug-in state, the audio set-up and the window's last position, then the settings file;
    // touches no window or the display, so it serves a lost display as well. Memory may have run out:
    // the spare block is given back and the analysis stopped first, which frees what it held, and a
    // step that still fails leaves the settings as they were (the file is replaced whole or not at
    // all). Once shutdown() destroys the window, mainWindow is null: only the settings file is left.
    bool saveOnTheWayOut() noexcept
    {
        spare.release();
        bool saved = true;

        if (mainWindow != nullptr)
        {
            auto& holder = *mainWindow->pluginHolder;
            if (auto* processor = dynamic_cast<TolvoAudioProcessor*> (holder.processor.get()))
                processor->stopAnalysisThread();

            saved = attempt ([&holder] { holder.savePluginState(); return true; });
            attempt ([&holder] { holder.saveAudioDeviceState(); return true; });
            attempt ([this, &holder]
            {
                if (auto* settings = holder.settings.get())
                {
                    settings->setValue ("windowX", mainWindow->getX());
                    settings->setValue ("windowY", mainWindow->getY());
                }
                return true;
            });
        }

        return attempt ([this] { return appProperties.saveIfNeeded(); }) && saved;
    }

    // When the display has gone and the process is about to end inside Xlib.
    void saveWithoutDisplay()
    {
        const bool saved = saveOnTheWayOut();
        std::fputs (saved ? "TOLVO: the connection to the display was lost; the session is saved.\n"
                          : "TOLVO: the connection to the display was lost; the session could not be saved.\n",
                    stderr);
    }

    SpareMemory spare { kSpareBytes };
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<SessionAutosave> autosave; // reads the window's processor: made after it, gone before it
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
