/*
 * Runs the tolvo-cli tool: commands add themselves to a static table through registerCommand, and
 * main passes argc/argv to dispatch, which picks the command named by the first argument. The
 * remaining words are parsed by parseArgs against that command's option list into positional words
 * and a name-to-text option map, which Args::integer, number and list read back as typed values.
 * The exit code is 0 for help, 2 for usage errors (no command, unknown command or option, missing
 * value), 1 from failure, and otherwise whatever the command's run returns.
 */
#include "Cli.h"

#include <iostream>
#include <vector>

namespace Cli
{
namespace
{
// Built on first call, so registering from another file's static initialiser never meets an
// unconstructed table.
std::vector<Command>& commands()
{
    static std::vector<Command> table;
    return table;
}

// Absent gives nullopt, so callers can tell "not given" apart from a given empty value.
std::optional<juce::String> optionValue (const juce::StringPairArray& options, const juce::String& name)
{
    if (! options.containsKey (name))
        return std::nullopt;
    return options[name];
}

void printUsage()
{
    std::cerr << "usage: tolvo-cli COMMAND [ARGS]\n\ncommands:\n";
    for (const auto& c : commands())
        std::cerr << "  " << c.name << " " << c.usage << "\n      " << c.summary << "\n";
}
} // namespace

// Allows only digits and one leading minus: "-12" passes, "1-2" fails because its last '-' is at
// index 1. An absent option gives nullopt with error left untouched, so callers check error to
// tell the two nullopt cases apart.
std::optional<int64_t> Args::integer (const juce::String& name, juce::String& error) const
{
    const auto text = optionValue (options, name);
    if (! text)
        return std::nullopt;
    const auto trimmed = text->trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("-0123456789") || trimmed.lastIndexOfChar ('-') > 0)
    {
        error = "--" + name + " needs a whole number, not '" + *text + "'";
        return std::nullopt;
    }
    return trimmed.getLargeIntValue();
}

// Same contract as integer, but the character filter also admits '+', '.', 'e' and 'E'; the
// conversion itself is left to getDoubleValue.
std::optional<double> Args::number (const juce::String& name, juce::String& error) const
{
    const auto text = optionValue (options, name);
    if (! text)
        return std::nullopt;
    const auto trimmed = text->trim();
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("-+.0123456789eE"))
    {
        error = "--" + name + " needs a number, not '" + *text + "'";
        return std::nullopt;
    }
    return trimmed.getDoubleValue();
}

// Splits the newline-joined values that parseArgs stores for "name..." options; an absent option
// gives an empty array.
juce::StringArray Args::list (const juce::String& name) const
{
    juce::StringArray words;
    if (options.containsKey (name))
        words.addTokens (options[name], "\n", {});
    return words;
}

// The known list marks option kinds by suffix: "name!" is a flag stored as "1", "name..." takes
// every following word up to the next "--" word, joined with newlines, and a bare "name" takes the
// next word whatever it is. Suffixed forms are checked first. With known {"files...", "rate"}, the
// words "a --files x y --rate 48000" give positional {a}, files "x\ny" and rate "48000". A
// repeated option overwrites its earlier value. Returns an empty string on success, else the first
// error.
juce::String parseArgs (const juce::StringArray& words, const juce::StringArray& known, Args& out)
{
    for (int i = 0; i < words.size(); ++i)
    {
        const auto& w = words[i];
        if (! w.startsWith ("--"))
        {
            out.positional.add (w);
            continue;
        }
        const auto name = w.substring (2);
        if (known.contains (name + "!"))
        {
            out.options.set (name, "1");
            continue;
        }
        if (known.contains (name + "..."))
        {
            juce::StringArray values;
            while (i + 1 < words.size() && ! words[i + 1].startsWith ("--"))
                values.add (words[++i]);
            out.options.set (name, values.joinIntoString ("\n"));
            continue;
        }
        if (! known.contains (name))
            return "unknown option '" + w + "'";
        if (i + 1 >= words.size())
            return "option '" + w + "' needs a value";
        out.options.set (name, words[++i]);
    }
    return {};
}

// Always returns true; the bool lets the call initialise a namespace-scope variable.
bool registerCommand (Command command)
{
    commands().push_back (std::move (command));
    return true;
}

void fail (const juce::String& message)
{
    std::cerr << "tolvo-cli: " << message << std::endl;
}

int usageError (const juce::String& message)
{
    fail (message);
    return 2;
}

int failure (const juce::String& message)
{
    fail (message);
    return 1;
}

void say (const juce::String& message)
{
    std::cout << message << std::endl;
}

// A bare invocation prints usage and exits 2, while an explicit help exits 0. The first command
// whose name matches wins, and a parse error prints only that command's usage line.
int dispatch (int argc, char** argv)
{
    if (argc < 2 || juce::String (argv[1]) == "--help" || juce::String (argv[1]) == "help")
    {
        printUsage();
        return argc < 2 ? 2 : 0;
    }
    const juce::String name (argv[1]);
    for (const auto& c : commands())
    {
        if (name != c.name)
            continue;
        juce::StringArray words;
        for (int i = 2; i < argc; ++i)
            words.add (juce::String::fromUTF8 (argv[i]));
        Args args;
        if (const auto error = parseArgs (words, c.options, args); error.isNotEmpty())
        {
            fail (error);
            std::cerr << "usage: tolvo-cli " << c.name << " " << c.usage << "\n";
            return 2;
        }
        return c.run (args);
    }
    fail ("unknown command '" + name + "'");
    printUsage();
    return 2;
}
} // namespace Cli

int main (int argc, char** argv)
{
    return Cli::dispatch (argc, argv);
}
