#include "editor/AlertDialogs.h"

namespace
{
// The window's text field, if it has one: what the user came to type into.
juce::TextEditor* textField (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* field = dynamic_cast<juce::TextEditor*> (child); field != nullptr && ! field->isReadOnly())
            return field;
    return nullptr;
}

// Gives the field the keys (the framework selects its text then, so typing replaces it), unless
// something in the window has them already: a click there stays where it went.
void focusTextField (juce::Component& window)
{
    if (auto* field = textField (window); field != nullptr && ! window.hasKeyboardFocus (true))
        field->grabKeyboardFocus();
}

// Under a window manager the window is not on screen yet when it is shown, so it cannot take the keys
// then: it takes them once it is (the framework tells it it was brought to the front), whether or not
// the manager gives it the focus.
class FocusingAlertWindow final : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    void broughtToFront() override
    {
        juce::AlertWindow::broughtToFront();
        if (isCurrentlyModal (false))
            focusTextField (*this);
    }
};
} // namespace

AlertDialogs::~AlertDialogs()
{
    closeAll();
}

std::unique_ptr<juce::AlertWindow> AlertDialogs::make (juce::Component& owner, const juce::String& title,
                                                       const juce::String& message, juce::MessageBoxIconType icon)
{
    auto window = std::make_unique<FocusingAlertWindow> (title, message, icon, owner.getTopLevelComponent());
    window->setLookAndFeel (&owner.getLookAndFeel());
    return window;
}

juce::String AlertDialogs::quoted (const juce::String& name)
{
    return "\"" + name + "\"";
}

void AlertDialogs::addConfirmAndCancel (juce::AlertWindow& window, const juce::String& confirm)
{
    window.addButton (confirm, 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
}

void AlertDialogs::show (std::unique_ptr<juce::AlertWindow> window,
                         std::function<void (int, juce::AlertWindow&)> onResult)
{
    windows.removeIf ([] (const auto& w) { return w == nullptr; });

    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window.get());
    windows.add (safeWindow);

    // The window's buttons come first in its focus order: its text field joins them and, being above
    // them, comes before them, so that the focus the window takes goes to the field.
    if (auto* field = textField (*window))
        field->setExplicitFocusOrder (1);

    // The manager runs the callback before it deletes the window; a window closed by closeAll is
    // already gone by then, and so is its owner's interest in the result.
    auto* w = window.release();
    w->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, onResult] (int result)
                        {
                            if (auto* alive = safeWindow.getComponent(); alive != nullptr && onResult != nullptr)
                                onResult (result, *alive);
                        }),
                        true);
}

void AlertDialogs::ask (juce::Component& owner, const juce::String& title, const juce::String& message,
                        const juce::String& confirm, std::function<void()> onConfirm, std::function<void()> onCancel)
{
    auto window = make (owner, title, message, juce::MessageBoxIconType::QuestionIcon);
    addConfirmAndCancel (*window, confirm);
    show (std::move (window), [onConfirm, onCancel] (int result, juce::AlertWindow&)
          {
              const auto& action = result == 1 ? onConfirm : onCancel;
              if (action != nullptr)
                  action();
          });
}

void AlertDialogs::showWarning (juce::Component& owner, const juce::String& title, const juce::String& message)
{
    auto window = make (owner, title, message, juce::MessageBoxIconType::WarningIcon);
    window->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    show (std::move (window), nullptr);
}

void AlertDialogs::closeAll()
{
    // Deleting a modal window cancels its modal state; the manager then neither deletes it again
    // nor finds it alive for the result.
    for (auto& w : windows)
    {
        if (auto* window = w.getComponent())
        {
            window->setLookAndFeel (nullptr);
            delete window;
        }
    }
    windows.clear();
}

int AlertDialogs::numOpen() const
{
    int n = 0;
    for (const auto& w : windows)
        n += w != nullptr ? 1 : 0;
    return n;
}

juce::AlertWindow* AlertDialogs::latest() const
{
    for (int i = windows.size(); --i >= 0;)
        if (auto* w = windows.getReference (i).getComponent())
            return w;
    return nullptr;
}
