#pragma once

// tolvo-cli: a small bench tool. Each command lives in its own file and registers
// itself with TOLVO_CLI_COMMAND; main() only dispatches on the first argument.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace Cli
{
// Arguments after the command name, split into positionals and "--name value" options.
struct Args
{
    juce::StringArray positional;
    juce::StringPairArray options;

    // Value of --name, or nullopt when absent. Sets `error` when present but not a number.
    std::optional<int64_t> integer (const juce::String& name, juce::String& error) const;
    std::optional<double> number (const juce::String& name, juce::String& error) const;

    bool flag (const juce::String& name) const { return options.containsKey (name); }

    // The words of a list option, in order; empty when absent.
    juce::StringArray list (const juce::String& name) const;
};

// Parses the words after the command. Options must be followed by a value; every
// option name must be in `known`. A known name ending in "!" is a flag without a value
// ("no-separate!"); one ending in "..." takes every word up to the next option
// ("stems..."). Returns an error text, empty on success.
juce::String parseArgs (const juce::StringArray& words, const juce::StringArray& known, Args& out);

struct Command
{
    const char* name;
    const char* usage;   // one line: arguments after the command name
    const char* summary; // one line: what it does
    juce::StringArray options; // accepted "--name" options, without the dashes
    std::function<int (const Args&)> run; // exit status
};

// Adds a command to the table main() dispatches on; returns true so it can
// initialise a static registrar.
bool registerCommand (Command command);

// Error output: "tolvo-cli: <message>" on stderr.
void fail (const juce::String& message);
void say (const juce::String& message);

// Exit statuses: 2 for bad arguments, 1 for a failure while working.
int usageError (const juce::String& message);
int failure (const juce::String& message);

} // namespace Cli

#define TOLVO_CLI_JOIN2(a, b) a##b
#define TOLVO_CLI_JOIN(a, b) TOLVO_CLI_JOIN2 (a, b)
#define TOLVO_CLI_COMMAND(...) \
    static const bool TOLVO_CLI_JOIN (tolvoCliRegistered_, __LINE__) = Cli::registerCommand (Cli::Command { __VA_ARGS__ })
