/*
 * Turns chooser results and dropped paths into files for the decoder: the extension checks decide
 * what a drag may show, toFiles turns paths into files, select keeps readable regular files up to
 * a limit and counts the rest, and describeLeftOut words those counts for the user.
 */
#include "editor/AudioFileSelection.h"

#include "decode/FileChecks.h"
#include "decode/SampleDecode.h"

namespace AudioFileSelection
{
juce::String chooserPattern()
{
    juce::StringArray patterns;
    for (const auto& extension : Engine::audioFileExtensions())
        patterns.add ("*" + extension);
    return patterns.joinIntoString (";");
}

bool hasAudioExtension (const juce::String& path)
{
    return Engine::hasAudioFileExtension (juce::File::createFileWithoutCheckingPath (path));
}

bool anyHasAudioExtension (const juce::StringArray& paths)
{
    for (const auto& p : paths)
        if (hasAudioExtension (p))
            return true;
    return false;
}

std::vector<juce::File> toFiles (const juce::StringArray& paths)
{
    std::vector<juce::File> files;
    for (const auto& p : paths)
        files.push_back (juce::File::isAbsolutePath (p) ? juce::File (p) : juce::File());
    return files;
}

std::vector<juce::File> toFiles (const juce::Array<juce::File>& files)
{
    return { files.begin(), files.end() };
}

Selection select (const std::vector<juce::File>& candidates, int limit)
{
    Selection s;

    for (const auto& f : candidates)
    {
        // A path that is not a readable regular file is counted whatever the limit. Once `limit`
        // files are kept, each further readable one only adds to overLimit: with a limit of 2 and
        // three readable files, two are kept and overLimit is 1.
        if (! FileChecks::isRegularReadableFile (f))
            s.notFiles.add (f.getFileName());
        else if ((int) s.files.size() < limit)
            s.files.push_back (f);
        else
            ++s.overLimit;
    }

    return s;
}

juce::String describeLeftOut (const Selection& selection, int limit, const juce::String& limitNoun)
{
    juce::StringArray parts;

    const int notFiles = selection.notFiles.size();
    if (notFiles == 1)
        parts.add (selection.notFiles[0].quoted() + " (not a readable file)");
    else if (notFiles > 1)
        parts.add (juce::String (notFiles) + " items that are not readable files");

    if (selection.overLimit > 0)
        parts.add (juce::String (selection.overLimit) + (selection.overLimit == 1 ? " file" : " files")
                   + " beyond the limit of " + juce::String (limit) + " " + limitNoun);

    // With two non-files and one file over a limit of 8 "stems" this gives "Left out 2 items that
    // are not readable files and 1 file beyond the limit of 8 stems".
    return parts.isEmpty() ? juce::String() : "Left out " + parts.joinIntoString (" and ");
}
} // namespace AudioFileSelection
