#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// What the loop panel and the slot rows accept from a file chooser or a drop: audio extensions to
// offer, and which of the given paths actually go to the decoder.
namespace AudioFileSelection
{
// The choosers' pattern: every extension the decoder takes ("*.wav;*.wave;...").
juce::String chooserPattern();

// The path's extension is one the decoder takes, in any letter case: what a drag must show to be accepted.
bool hasAudioExtension (const juce::String& path);
bool anyHasAudioExtension (const juce::StringArray& paths);

std::vector<juce::File> toFiles (const juce::StringArray& paths);
std::vector<juce::File> toFiles (const juce::Array<juce::File>& files);

// The files that may be decoded, in their given order: readable regular files, at most `limit` of
// them. Everything else is left out and counted, so the interface can say so.
struct Selection
{
    std::vector<juce::File> files;
    juce::StringArray notFiles; // names of the paths that are no readable regular file
    int overLimit = 0;          // readable files beyond the limit
};

Selection select (const std::vector<juce::File>& candidates, int limit);

// "Left out ..." naming what a selection dropped, `limitNoun` being what the limit counts
// ("stems"); empty when nothing was left out.
juce::String describeLeftOut (const Selection& selection, int limit, const juce::String& limitNoun);
} // namespace AudioFileSelection
