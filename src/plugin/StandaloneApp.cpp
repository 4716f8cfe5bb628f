// The Standalone application: the framework's plug-in window and settings file, with a shutdown that
// saves the plug-in state first, so the session survives every way out (the close button, the
// desktop's Quit, SIGTERM, SIGINT or SIGHUP from outside, and the display server ending), and a
// save a moment after each change, so that an end with no way out (SIGKILL, a crash) loses little.

#include "editor/EditorZoom.h"
#include "plugin/DisplayLoss.h"
#include "plugin/QuitSignals.h"
#include "plugin/SessionAutosave.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>
#include <memory>

namespace
{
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
        quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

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

    // Every way out ends here: the plug-in state is saved before the window (and the processor in it)
    // goes, then the settings file is written.
    void shutdown() override
    {
        autosave = nullptr;

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        mainWindow = nullptr; // stores the window's position and the audio set-up
        appProperties.saveIfNeeded();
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

    // What shutdown() saves, when the display has gone and the process is about to end inside Xlib:
    // nothing here may touch a window or the display, so the window's position is the one it last
    // had. Once shutdown() destroys the window, mainWindow is null and the plug-in state is saved:
    // only the settings file is left to write.
    void saveWithoutDisplay()
    {
        if (mainWindow != nullptr)
        {
            auto& holder = *mainWindow->pluginHolder;
            holder.savePluginState();
            holder.saveAudioDeviceState();

            if (auto* settings = holder.settings.get())
            {
                settings->setValue ("windowX", mainWindow->getX());
                settings->setValue ("windowY", mainWindow->getY());
            }
        }

        const bool saved = appProperties.saveIfNeeded();
        std::fputs (saved ? "TOLVO: the connection to the display was lost; the session is saved.\n"
                          : "TOLVO: the connection to the display was lost; the session could not be saved.\n",
                    stderr);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<SessionAutosave> autosave; // reads the window's processor: made after it, gone before it
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
