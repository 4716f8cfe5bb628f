// The Standalone application: the framework's plug-in window and settings file, with a shutdown that
// saves the plug-in state first, so the session survives every way out (the close button, the
// desktop's Quit, SIGTERM, SIGINT or SIGHUP from outside, and the display server ending), and a
// save a moment after each change, so that an end with no way out (SIGKILL, a crash) loses little.
// A save that fails says why: on the status line until a save succeeds, in a question before a quit
// the user asked for, and on the standard error on the other ways out; the question and an exit status
// of 1 are kept for a session that is not on disk (a window position that could not be stored is one
// line on the standard error). One app runs a session per settings file: a second start brings the
// running app's window to the front, or says that it runs, and ends without writing anything.

#include "editor/AlertDialogs.h"
#include "editor/EditorZoom.h"
#include "editor/FileChooserRoom.h"
#include "editor/ZoomableEditor.h"
#include "look/SkeuomorphicLookAndFeel.h"
#include "plugin/standalone/DisplayLoss.h"
#include "plugin/standalone/FrontRequests.h"
#include "plugin/PluginProcessor.h"
#include "plugin/standalone/QuitSignals.h"
#include "plugin/standalone/SessionAutosave.h"
#include "plugin/standalone/SettingsFile.h"
#include "plugin/standalone/SettingsLock.h"
#include "plugin/standalone/SpareMemory.h"
#include "plugin/standalone/X11Window.h"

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

// How long a second start waits for the running app to listen (an app that hangs with the settings'
// lock never does), and then for its answer that its window is in front: the running app answers on
// its message thread once its window is shown, which an app that has just started builds first.
constexpr int kFrontListenMs = 10000;
constexpr int kFrontAnswerMs = 30000;

const juce::String notSavedText { "The session could not be saved: " };
const juce::String restNotSavedText { "The window's position and the audio set-up could not be saved: " };
// Made when the program loads: saying that memory ran out must not need any.
const juce::String noMemoryReason { std::strerror (ENOMEM) };
const juce::String lockedOutReason { "Another TOLVO is running and saves the session" };
// Where the framework keeps the plug-in state (the user's session) in the settings.
const juce::String pluginStateKey { "filterState" };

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

    // The Options menu, as the framework's, whose two file choosers open only where there is room for
    // them, as every other chooser does; otherwise the status line says so.
    void buttonClicked (juce::Button*) override
    {
        juce::PopupMenu menu;
        menu.addItem (audioSettingsOption, TRANS ("Audio/MIDI Settings..."));
        menu.addSeparator();
        menu.addItem (saveStateOption, TRANS ("Save current state..."));
        menu.addItem (loadStateOption, TRANS ("Load a saved state..."));
        menu.addSeparator();
        menu.addItem (resetOption, TRANS ("Reset to default state"));
        menu.showMenuAsync ({}, juce::ModalCallbackFunction::forComponent (optionChosen, this));
    }

private:
    // The framework's numbers for the menu's items (handleMenuResult takes them).
    enum Option
    {
        audioSettingsOption = 1,
        saveStateOption,
        loadStateOption,
        resetOption
    };

    static void optionChosen (int option, StandaloneWindow* window)
    {
        if (window == nullptr || option == 0)
            return;
        if ((option == saveStateOption || option == loadStateOption) && ! window->roomForChooser())
            return;
        window->handleMenuResult (option);
    }

    bool roomForChooser()
    {
        if (auto* processor = dynamic_cast<TolvoAudioProcessor*> (getAudioProcessor()))
            return FileChooserRoom::mayOpen (*processor);
        return FileChooserRoom::isThere();
    }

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

        // One session per settings file: a second start hands over to the running app, writing nothing.
        // Requests are heard from here on and answered once the window shows: a second start of a
        // double click waits for the first one's window (and for it to listen, a moment after the lock).
        // The settings are read only once the lock is held: an app that was ending may have saved a
        // moment ago.
        settingsLock = std::make_unique<SettingsLock> (appProperties.getStorageParameters().getDefaultFile());
        if (settingsLock->tryToHold() == SettingsLock::Outcome::heldElsewhere && handedOverToRunningApp())
            return;
        listenForFrontRequests();

        // Before anything writes the settings: what writes cut short left beside them.
        SettingsFile::removeLeftovers (settingsLock->guardedFile(), startedAt);

        mainWindow = std::make_unique<StandaloneWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            &settings(), false);
        mainWindow->setVisible (true);
        if (auto* p = processor())
            p->hasAudioOutput = [&devices = mainWindow->pluginHolder->deviceManager]
            {
                auto* device = devices.getCurrentAudioDevice();
                return device != nullptr && device->isPlaying() && ! device->getActiveOutputChannels().isZero();
            };

        // After the window: the framework installs its own handler for a lost display when it connects.
        displayLoss = std::make_unique<DisplayLoss> ([this] { saveWithoutDisplay(); });

        // After the window, whose plug-in holder has restored the last session: that one is on disk.
        pluginStateOnDisk = restoredPluginState();
        autosave = std::make_unique<SessionAutosave> ([this] { return currentPluginState(); },
                                                      [this]
                                                      {
                                                          mainWindow->pluginHolder->savePluginState();
                                                          return writeSettings() || pluginStateIsOnDisk();
                                                      },
                                                      [] { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); });
    }

    // Every way out ends here: the session is saved while the window (and the processor in it) is
    // still there, so the settings file is written before anything is torn down. A session that could
    // not be saved is named on the standard error, and the exit status is 1.
    void shutdown() override
    {
        dialogs.closeAll(); // a question still open: its look belongs to the editor
        if (mainWindow == nullptr)
        {
            frontRequests = nullptr;
            quitSignals = nullptr;
            return; // a second start: no session of its own
        }

        autosave = nullptr;
        frontRequests = nullptr;
        prepareWayOut();
        const bool stored = storeSession();
        writeSettings();
        mainWindow = nullptr; // stores the window's position and the audio set-up once more
        const bool written = writeSettings();
        reportWayOut (sessionFailureOf (stored, written), written);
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

        quitSession();
    }

private:
    // The app ends from here on: a second start made now must not be told that the window is in front
    // (it is about to go), but waits for the lock, which the app holds until its last save is done.
    void quitSession()
    {
        ending = true;
        frontRequests = nullptr;
        quit();
    }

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
    // failure leaves the last one as it was). saveFailure holds the system's reason when it could not,
    // and the status line shows it while the session is not on disk.
    bool writeSettings() noexcept
    {
        try
        {
            saveFailure = maySave() ? SettingsFile::saveIfNeeded (settings(), settingsLock->guardedFile()).getErrorMessage()
                                    : lockedOutReason;
            if (saveFailure.isEmpty())
                pluginStateOnDisk = settings().getValue (pluginStateKey);
        }
        catch (...)
        {
            saveFailure = noMemoryReason;
        }

        if (auto* p = processor())
            attempt ([p, this]
            {
                const bool unsaved = saveFailure.isNotEmpty() && ! pluginStateIsOnDisk();
                p->sessionNotice = unsaved ? notSavedText + saveFailure : juce::String();
                return true;
            });
        return saveFailure.isEmpty();
    }

    // Whether this app may write the settings: it holds their lock, or no lock can be had there (where
    // no write can succeed either, until one can: the lock is tried again first).
    bool maySave()
    {
        if (settingsLock->isHeld())
            return true;
        switch (settingsLock->tryToHold())
        {
            case SettingsLock::Outcome::held:
                if (autosave != nullptr) // the session runs: not on the way out
                    listenForFrontRequests();
                return true;
            case SettingsLock::Outcome::heldElsewhere: return false;
            case SettingsLock::Outcome::unavailable: return true;
        }
        return true;
    }

    // The plug-in state as the settings hold it now is the one in the file.
    bool pluginStateIsOnDisk() { return settings().getValue (pluginStateKey) == pluginStateOnDisk; }

    // What the plug-in state in the file stands for: the state it restored, as it is stored (which
    // need not be the file's text byte for byte); nothing when the file held none.
    juce::String restoredPluginState()
    {
        if (! settings().containsKey (pluginStateKey))
            return {};
        try
        {
            return currentPluginState().toBase64Encoding();
        }
        catch (...)
        {
            return settings().getValue (pluginStateKey);
        }
    }

    // Why the user's session (the plug-in state) is not in the file: the write's reason, or the memory
    // that storing it lacked; empty when it is, though the rest of the settings may not be.
    juce::String sessionFailureOf (bool stored, bool written)
    {
        if (! written && ! pluginStateIsOnDisk())
            return saveFailure;
        return stored ? juce::String() : noMemoryReason;
    }

    // storeSession, then writeSettings: empty when the session is in the file, else why not.
    juce::String saveSession() noexcept
    {
        const bool stored = storeSession();
        return sessionFailureOf (stored, writeSettings());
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
                     [this] { quitSession(); },
                     [this]
                     {
                         if (autosave != nullptr)
                             autosave->writeAgain (juce::Time::getMillisecondCounter());
                     });
    }

    // What the way out could not save, where no one may see the status line (a signal, a lost display,
    // or a quit the user confirmed): a session that is not on disk makes the exit status 1; the rest
    // of the settings not saved is only said.
    void reportWayOut (const juce::String& sessionFailure, bool written) noexcept
    {
        if (sessionFailure.isNotEmpty())
        {
            std::fprintf (stderr, "TOLVO: %s%s\n", notSavedText.toRawUTF8(), sessionFailure.toRawUTF8());
            setApplicationReturnValue (1);
        }
        else if (! written)
        {
            std::fprintf (stderr, "TOLVO: %s%s\n", restNotSavedText.toRawUTF8(), saveFailure.toRawUTF8());
        }
    }

    // When the display has gone and the process is about to end inside Xlib.
    void saveWithoutDisplay()
    {
        prepareWayOut();
        const bool stored = storeSession();
        const bool written = writeSettings();
        const auto failure = sessionFailureOf (stored, written);
        std::fputs (failure.isEmpty() ? "TOLVO: the connection to the display was lost; the session is saved.\n"
                                      : "TOLVO: the connection to the display was lost.\n",
                    stderr);
        reportWayOut (failure, written);
    }

    // The name under which the app that holds the settings' lock listens for a second start.
    juce::String frontRequestName() const { return "TOLVO " + settingsLock->identity(); }

    void listenForFrontRequests()
    {
        if (frontRequests == nullptr && settingsLock->isHeld() && ! ending)
            frontRequests = std::make_unique<FrontRequests> (frontRequestName(), [this] { return bringWindowToFront(); },
                                                             [this] { return windowIsShown(); });
    }

    // A second start asks for the window: it comes forward, and the questions it waits on stay above it.
    // False while there is no window yet.
    bool bringWindowToFront()
    {
        if (mainWindow == nullptr)
            return false;
        if (mainWindow->isMinimised())
            mainWindow->setMinimised (false);
        bringForward (*mainWindow);

        auto& modal = *juce::ModalComponentManager::getInstance();
        for (int i = modal.getNumModalComponents(); --i >= 0;) // the topmost last
            if (auto* window = modal.getModalComponent (i); window != nullptr && window->isOnDesktop())
                bringForward (*window);
        return true;
    }

    // The window is on the screen: not minimised, and mapped by the display (a window manager
    // un-minimises it a moment after it is asked to).
    bool windowIsShown() const
    {
        return mainWindow != nullptr && mainWindow->isShowing() && X11Window::isViewable (mainWindow->getWindowHandle());
    }

    static void bringForward (juce::Component& window)
    {
        window.toFront (true);
        if (auto* peer = window.getPeer())
            X11Window::raise (peer->getNativeHandle());
    }

    // A second start: the running app brings its window to the front, or the user is told that it
    // runs; then this one ends (status 0) once the message is dismissed. False where the app that held
    // the lock ended meanwhile: this one holds it now, and starts as a first start.
    bool handedOverToRunningApp()
    {
        const auto answer = FrontRequests::ask (frontRequestName(), kFrontListenMs, kFrontAnswerMs,
                                                [this] { return settingsLock->tryToHold() == SettingsLock::Outcome::held; });
        if (answer == FrontRequests::Answer::tookOver)
            return false;

        if (answer == FrontRequests::Answer::broughtToFront)
        {
            std::fputs ("TOLVO: TOLVO is already running; its window is brought to the front.\n", stderr);
            quit();
            return true;
        }

        std::fputs ("TOLVO: TOLVO is already running.\n", stderr);
        alertLook = std::make_unique<SkeuomorphicLookAndFeel>();
        auto window = std::make_unique<juce::AlertWindow> (
            "TOLVO Is Already Running",
            "TOLVO is already running, and its window could not be brought to the front. Switch to it from the desktop.",
            juce::MessageBoxIconType::WarningIcon);
        window->setLookAndFeel (alertLook.get());
        window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
        dialogs.show (std::move (window), [] (int, juce::AlertWindow&) { quit(); });
        return true;
    }

    SpareMemory spare { kSpareBytes };
    const juce::Time startedAt = juce::Time::getCurrentTime();
    juce::ApplicationProperties appProperties;
    juce::String saveFailure; // why the last write of the settings file failed; empty when it succeeded
    juce::String pluginStateOnDisk; // the plug-in state as stored in the settings when it was last written
    std::unique_ptr<SettingsLock> settingsLock;
    std::unique_ptr<SkeuomorphicLookAndFeel> alertLook; // a second start's message: outlives the dialogs
    AlertDialogs dialogs;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
    std::unique_ptr<StandaloneWindow> mainWindow;
    std::unique_ptr<SessionAutosave> autosave; // reads the window's processor: made after it, gone before it
    std::unique_ptr<FrontRequests> frontRequests; // brings the window forward: gone before it
    bool ending = false; // quit() was called: no second start is answered any more
};
} // namespace

START_JUCE_APPLICATION (StandaloneApp)
