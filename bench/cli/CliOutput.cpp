/*
 * Writes a byte block to a path in one of two ways. Special files are streamed to in place.
 * Anything else must sit in an existing folder and is written through a temporary file that then
 * replaces the target, so a failed write keeps the old contents.
 */
#include "CliOutput.h"

#include "decode/FileChecks.h"

#include <fstream>

namespace Cli
{
juce::String writeOutputFile (const juce::File& target, const juce::MemoryBlock& bytes)
{
    const auto cannotWrite = "cannot write '" + target.getFullPathName() + "'";

    // No folder checks here: a device or pipe is opened and written directly, and any stream error
    // gives the generic message.
    if (FileChecks::isSpecialFile (target))
    {
        std::ofstream out (target.getFullPathName().toStdString(), std::ios::binary);
        out.write (static_cast<const char*> (bytes.getData()), (std::streamsize) bytes.getSize());
        out.flush();
        return out.good() ? juce::String() : cannotWrite;
    }

    if (target.isDirectory())
        return "'" + target.getFullPathName() + "' is a folder";
    // A missing parent folder is reported rather than created.
    if (! target.getParentDirectory().isDirectory())
        return "folder '" + target.getParentDirectory().getFullPathName() + "' does not exist";

    // TemporaryFile creates its file next to the target, so the final replacement is a rename
    // within one folder.
    juce::TemporaryFile temp (target);
    if (! temp.getFile().replaceWithData (bytes.getData(), bytes.getSize()))
        return cannotWrite;
    if (! temp.overwriteTargetFileWithTemporary())
        return "cannot replace '" + target.getFullPathName() + "'";
    return {};
}
} // namespace Cli
