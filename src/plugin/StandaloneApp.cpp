// The Standalone application: the framework's plug-in window and settings file, with a shutdown that
// saves the plug-in state first, so the session survives every way out (the close button, the
// desktop's Quit, and SIGTERM, SIGINT or SIGHUP from outside).

#include "editor/EditorZoom.h"
#include "plugin/QuitSignals.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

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
    }

    // Every way out ends here: the plug-in state is saved before the window (and the processor in it)
    // goes, then the settings file is written.
    void shutdown() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        mainWindow = nullptr; // stores the window's position and the audio set-up
        appProperties.saveIfNeeded();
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
    juce::ApplicationProperties appProperties;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<StandaloneWindow> mainWindow;
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
