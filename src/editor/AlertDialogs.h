#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The alert windows one component opens: each is shown modally without blocking and deletes itself
// when dismissed. The owner can close them all at once (and does, when it goes), and a result only
// reaches the owner while the window still exists, so a dialog that outlives its owner does nothing.
class AlertDialogs
{
public:
    AlertDialogs() = default;
    ~AlertDialogs();

    // A window in the owner's look and feel, centred on `owner`'s window.
    static std::unique_ptr<juce::AlertWindow> make (juce::Component& owner, const juce::String& title,
                                                    const juce::String& message, juce::MessageBoxIconType icon);

    // A name as dialog messages show it: in straight double quotation marks.
    static juce::String quoted (const juce::String& name);

    // Adds the two usual buttons: `confirm` (result 1, return key) and "Cancel" (result 0, escape key).
    static void addConfirmAndCancel (juce::AlertWindow& window, const juce::String& confirm);

    // Shows the window; `onResult` gets the button's result and the window (still alive then). A window
    // made by make() with a text field opens with the field taking the keys, its text selected.
    void show (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> onResult);

    // A question with a question icon and the buttons `confirm` and "Cancel"; `onConfirm` or
    // `onCancel` runs unless the dialogs were closed first. Callers capture a SafePointer of theirs.
    void ask (juce::Component& owner, const juce::String& title, const juce::String& message,
              const juce::String& confirm, std::function<void()> onConfirm, std::function<void()> onCancel = nullptr);

    // A one-button message ("OK") with a warning icon.
    void showWarning (juce::Component& owner, const juce::String& title, const juce::String& message);

    // Deletes every open window without running its result.
    void closeAll();

    int numOpen() const;
    // The most recently opened window still open, or null.
    juce::AlertWindow* latest() const;

private:
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> windows;

    JUCE_DECLARE_NON_COPYABLE (AlertDialogs)
};
