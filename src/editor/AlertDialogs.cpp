#include "editor/AlertDialogs.h"

AlertDialogs::~AlertDialogs()
{
    closeAll();
}

std::unique_ptr<juce::AlertWindow> AlertDialogs::make (juce::Component& owner, const juce::String& title,
                                                       const juce::String& message, juce::MessageBoxIconType icon)
{
    auto window = std::make_unique<juce::AlertWindow> (title, message, icon, owner.getTopLevelComponent());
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
