// The Standalone app writes its settings file itself: in the framework's format, replaced whole or not
// at all, keeping the file's mode and a symbolic link to it, and with the system's reason when it
// cannot. At start it removes the temporary files that writes cut short left beside it, and only
// those: none that a write still holds.

#include "plugin/standalone/SettingsFile.h"
#include "plugin/standalone/SettingsLock.h"

#include "../core/TestAudioFiles.h"
#include "FileFaults.h"
#include "support/ModeBeforeFchmod.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::unique_ptr<juce::PropertiesFile> settingsAt (const juce::File& file, bool frameworkWrites = false)
{
    juce::PropertiesFile::Options options;
    options.doNotSave = ! frameworkWrites;
    options.millisecondsBeforeSaving = -1;
    return std::make_unique<juce::PropertiesFile> (file, options);
}

// A save as the app makes it, to the file that the settings' path leads to now.
juce::Result save (juce::PropertiesFile& settings)
{
    return SettingsFile::saveIfNeeded (settings, SettingsFile::writtenFile (settings.getFile()));
}

// What a session holds: a long base64 block, an XML value (the audio set-up), numbers and text that
// needs escaping.
void fillSession (juce::PropertySet& settings, int stateBytes = 30000)
{
    juce::MemoryBlock state;
    for (int i = 0; i < stateBytes; ++i)
        state.append (&i, 1);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"default &amp; more\"/>");
    settings.setValue ("windowX", 447);
    settings.setValue ("lastStateFile", "/home/a \"b\" <c>/state.bin");
}

mode_t modeOf (const juce::File& file)
{
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The folder as the system names it, with no symbolic link in its path (the temp folder may be under one).
juce::File realFolder (const juce::File& folder)
{
    const std::unique_ptr<char, decltype (&std::free)> path (::realpath (folder.getFullPathName().toRawUTF8(), nullptr), &std::free);
    return path != nullptr ? juce::File (path.get()) : folder;
}
} // namespace

// For the checks' messages.
inline void PrintTo (SettingsLock::Outcome outcome, std::ostream* out)
{
    *out << (outcome == SettingsLock::Outcome::held ? "held" : outcome == SettingsLock::Outcome::heldElsewhere ? "held elsewhere" : "unavailable");
}

// Byte for byte what the framework writes, so the framework reads it back as it was.
TEST (SettingsFile, WritesTheFrameworksFormatAndOnlyWhenSomethingChanged)
{
    TestAudio::ScratchDir dir;
    const auto byFramework = dir.file ("framework/TOLVO.settings");
    const auto ours = dir.file ("ours/not yet made/TOLVO.settings");

    auto framework = settingsAt (byFramework, true);
    fillSession (*framework);
    ASSERT_TRUE (framework->save());

    auto settings = settingsAt (ours);
    fillSession (*settings);
    ASSERT_TRUE (settings->needsToBeSaved());
    EXPECT_EQ (save (*settings).getErrorMessage(), "");
    EXPECT_FALSE (settings->needsToBeSaved());
    EXPECT_EQ (ours.loadFileAsString(), byFramework.loadFileAsString());
    EXPECT_EQ (settingsAt (ours)->getAllProperties(), settings->getAllProperties());
    EXPECT_EQ (FileFaults::namesIn (ours.getParentDirectory()), juce::StringArray ("TOLVO.settings"));

    // Nothing changed: nothing written.
    ASSERT_TRUE (ours.deleteFile());
    settings->setValue ("windowX", 447);
    EXPECT_TRUE (save (*settings).wasOk());
    EXPECT_FALSE (ours.exists());
}

// A write that fails says why as the system does, leaves the last file as it was and no temporary
// file beside it, and is made again by the next call.
TEST (SettingsFile, FailedWriteGivesTheSystemsReasonAndKeepsTheLastFile)
{
    TestAudio::ScratchDir dir;
    const auto folder = dir.file ("config");
    const auto file = folder.getChildFile ("TOLVO.settings");
    auto settings = settingsAt (file);
    fillSession (*settings);
    ASSERT_TRUE (save (*settings).wasOk());
    const auto last = file.loadFileAsString();
    const auto size = (rlim_t) last.getNumBytesAsUTF8();

    const struct
    {
        const char* name;
        int error;
        std::function<std::unique_ptr<FileFaults::FileSizeLimit>()> fault; // undone when its result goes
    } cases[] {
        // The disk fills up at the first bytes, half-way, and one byte before the end (where a write
        // falls short without an error of its own).
        { "full at the start", EFBIG, [] { return std::make_unique<FileFaults::FileSizeLimit> (1); } },
        { "full half-way", EFBIG, [size] { return std::make_unique<FileFaults::FileSizeLimit> (size / 2); } },
        { "full one byte short", EFBIG, [size] { return std::make_unique<FileFaults::FileSizeLimit> (size - 1); } },
        { "a folder without write permission", EACCES, [&folder]
          {
              ::chmod (folder.getFullPathName().toRawUTF8(), 0555);
              return nullptr;
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.error == EACCES && ::geteuid() == 0)
            continue; // root writes anyway

        settings->setValue ("windowX", juce::Random::getSystemRandom().nextInt (1000) + 1000);
        {
            const auto fault = c.fault();
            EXPECT_EQ (save (*settings).getErrorMessage(), std::strerror (c.error));
        }
        ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        EXPECT_TRUE (settings->needsToBeSaved());
        EXPECT_EQ (file.loadFileAsString(), last);
        EXPECT_EQ (FileFaults::namesIn (folder), juce::StringArray ("TOLVO.settings"));
    }

    // A plain file where the folder should be.
    const auto blocked = settingsAt (dir.file ("plain/TOLVO.settings"));
    ASSERT_TRUE (dir.file ("plain").replaceWithText ("not a folder"));
    blocked->setValue ("windowX", 1);
    EXPECT_EQ (save (*blocked).getErrorMessage(), std::strerror (ENOTDIR));

    EXPECT_TRUE (save (*settings).wasOk());
    EXPECT_EQ (settingsAt (file)->getAllProperties(), settings->getAllProperties());
}

// A replaced file keeps its permissions (a new one gets the usual ones), and the file that replaces it
// is made with no rights for others: one who opened it before it had the kept mode could read on.
TEST (SettingsFile, KeepsTheFilesModeAndShowsItsReplacementToNoOneElse)
{
    TestAudio::ScratchDir dir;
    const auto file = dir.file ("config/TOLVO.settings");
    auto settings = settingsAt (file);
    fillSession (*settings);
    const auto saveChange = [&settings]
    {
        settings->setValue ("windowX", juce::Random::getSystemRandom().nextInt (1000) + 1000);
        return save (*settings).getErrorMessage();
    };

    const auto umaskBefore = ::umask (022); // the usual one, which gives a new file rights for others
    ASSERT_EQ (saveChange(), "");
    const auto usual = modeOf (file);
    EXPECT_EQ (usual, 0644u);
    for (const mode_t mode : { 0600u, 0640u, 0444u })
    {
        SCOPED_TRACE (juce::String::formatted ("mode %o", (unsigned) mode));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        ModeBeforeFchmod::Watch watch;
        EXPECT_EQ (saveChange(), "");
        EXPECT_EQ (modeOf (file), mode);
        ASSERT_FALSE (watch.modes().empty());
        EXPECT_EQ (watch.modes().front() & 077u, 0u) << "the replacement was made with mode " << std::oct << watch.modes().front();
    }
    ::umask (umaskBefore);
}

// A symbolic link stays one, and the file that the system finds through it is replaced, in its own
// folder: through a chain of links, relative or not, also where the settings' folder is itself a link
// (a relative link's ".." is then taken from the folder it really is in), and made there when it does
// not exist yet. The lock sits beside that file, where every path to it finds the same one. Where the
// system finds no file through the links (they loop, a ".." follows a folder that does not exist, a
// file is taken for a folder), the save gives its reason and writes nothing, and the lock sits beside
// the path itself.
TEST (SettingsFile, WritesAndLocksTheFileTheSystemFindsThroughSymbolicLinks)
{
    TestAudio::ScratchDir scratch;
    const auto root = realFolder (scratch.dir);
    const auto config = root.getChildFile ("config");
    const auto link = config.getChildFile ("TOLVO.settings");
    ASSERT_TRUE (root.getChildFile ("dotfiles").createDirectory());
    ASSERT_TRUE (root.getChildFile ("home").createDirectory());
    ASSERT_TRUE (config.createDirectory());
    ASSERT_TRUE (config.createSymbolicLink (root.getChildFile ("home/.config"), true)); // ~/.config -> /data/config
    ASSERT_TRUE (root.getChildFile ("dotfiles/TOLVO.settings").createSymbolicLink (config.getChildFile ("chained.settings"), true));
    const auto umask = ::umask (0);
    ::umask (umask);

    const struct
    {
        const char* name;
        const char* path;   // the settings' path, to config/TOLVO.settings
        juce::String link;  // what config/TOLVO.settings links to
        const char* target; // the file that must hold the settings, or that must stay as it was
        bool targetExists;
        int error;          // the save's reason where the system finds no file to write
    } layouts[] {
        { "absolute", "config/TOLVO.settings", root.getChildFile ("dotfiles/TOLVO.settings").getFullPathName(), "dotfiles/TOLVO.settings", true, 0 },
        { "relative", "config/TOLVO.settings", "../dotfiles/TOLVO.settings", "dotfiles/TOLVO.settings", true, 0 },
        { "chain", "config/TOLVO.settings", "chained.settings", "dotfiles/TOLVO.settings", true, 0 }, // config/chained.settings -> dotfiles
        { "missing target and folder", "config/TOLVO.settings", "../not yet/made.settings", "not yet/made.settings", false, 0 },
        { "relative under a linked folder", "home/.config/TOLVO.settings", "../dotfiles/TOLVO.settings", "dotfiles/TOLVO.settings", true, 0 },
        { "missing target under a linked folder", "home/.config/TOLVO.settings", "../not yet/made.settings", "not yet/made.settings", false, 0 },
        { ".. after a folder that does not exist", "config/TOLVO.settings", "missing/../TOLVO.real", "config/TOLVO.real", true, ENOENT },
        { "a file with a slash after it", "config/TOLVO.settings", "TOLVO.real/", "config/TOLVO.real", true, ENOTDIR },
        { ".. after a file", "config/TOLVO.settings", "TOLVO.real/../TOLVO.real", "config/TOLVO.real", true, ENOTDIR },
    };
    for (const auto& l : layouts)
    {
        SCOPED_TRACE (l.name);
        const auto path = root.getChildFile (l.path);
        const auto target = root.getChildFile (l.target);
        if (l.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("old"));
            ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
        }
        ASSERT_EQ (::symlink (l.link.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        const auto written = SettingsFile::writtenFile (path);
        EXPECT_EQ (written.error, l.error) << std::strerror (written.error);

        auto settings = settingsAt (path);
        fillSession (*settings);
        SettingsLock lock (path);
        if (l.error != 0)
        {
            const auto before = FileFaults::namesIn (target.getParentDirectory());
            EXPECT_EQ (save (*settings).getErrorMessage(), std::strerror (l.error));
            EXPECT_EQ (target.loadFileAsString(), "old");
            EXPECT_EQ (FileFaults::namesIn (target.getParentDirectory()), before);
            EXPECT_EQ (lock.getFile().getFullPathName(), path.getFullPathName() + ".lock");
            EXPECT_EQ (lock.guardedFile().error, l.error);
        }
        else
        {
            EXPECT_EQ (written.file.getFullPathName(), target.getFullPathName());
            EXPECT_EQ (save (*settings).getErrorMessage(), "");
            EXPECT_TRUE (link.isSymbolicLink());
            EXPECT_TRUE (target.loadFileAsString() == SettingsFile::textOf (*settings)); // too long to print
            EXPECT_TRUE (settingsAt (path)->getAllProperties() == settings->getAllProperties());
            EXPECT_EQ (modeOf (target), l.targetExists ? 0600u : 0644u & ~umask);
            EXPECT_EQ (FileFaults::namesIn (target.getParentDirectory()), juce::StringArray (target.getFileName()));
            EXPECT_EQ (lock.getFile().getFullPathName(), target.getFullPathName() + ".lock");
            EXPECT_EQ (lock.guardedFile().file, target);
        }

        EXPECT_EQ (lock.tryToHold(), SettingsLock::Outcome::held) << lock.failure();
        for (const auto& other : { link, l.error == 0 ? target : path })
        {
            SettingsLock second (other);
            EXPECT_EQ (second.tryToHold(), SettingsLock::Outcome::heldElsewhere) << other.getFullPathName();
            EXPECT_EQ (second.identity(), lock.identity());
        }

        ASSERT_TRUE (link.deleteFile());
        ASSERT_TRUE (target.deleteFile());
        ASSERT_TRUE (lock.getFile().deleteFile());
        if (! l.targetExists)
        {
            ASSERT_TRUE (target.getParentDirectory().deleteRecursively());
        }
    }

    ASSERT_EQ (::symlink ("TOLVO.settings", link.getFullPathName().toRawUTF8()), 0);
    auto settings = settingsAt (link);
    settings->setValue ("windowX", 1);
    EXPECT_EQ (save (*settings).getErrorMessage(), std::strerror (ELOOP));
    EXPECT_TRUE (link.isSymbolicLink());
}

// Only the app's own temporary files (TOLVO_temp<hex>.settings beside TOLVO.settings), only plain
// files, only those from before the start, and none that a writer still holds (a write that began
// before the start and is still being synced): it is removed once its writer has gone.
TEST (SettingsFile, RemovesOnlyItsOwnTemporaryFilesThatNoOneWrites)
{
    TestAudio::ScratchDir dir;
    const auto file = dir.file ("TOLVO.settings");
    const auto start = juce::Time::getCurrentTime();
    const auto before = start - juce::RelativeTime::hours (1);
    const auto after = start + juce::RelativeTime::minutes (1);

    const struct
    {
        const char* name;
        juce::Time modified;
        bool removed;
    } files[] {
        { "TOLVO_temp1a2b3c4d.settings", before, true },
        { "TOLVO_temp0.settings", before, true },
        { "TOLVO_tempffffffff.settings", after, false },
        { "TOLVO.settings", before, false },
        { "TOLVO_temp.settings", before, false },
        { "TOLVO_tempxyz.settings", before, false },
        { "TOLVO_temp1A2B.settings", before, false },
        { "TOLVO_temp12_2.settings", before, false },
        { "TOLVO_temp12.settings.bak", before, false },
        { "TOLVO_temp12.xml", before, false },
        { "Other_temp12.settings", before, false },
    };
    juce::StringArray kept;
    for (const auto& f : files)
    {
        ASSERT_TRUE (dir.file (f.name).replaceWithText ("x"));
        ASSERT_TRUE (dir.file (f.name).setLastModificationTime (f.modified));
        if (! f.removed)
            kept.add (f.name);
    }
    ASSERT_TRUE (dir.file ("TOLVO_temp99.settings").createDirectory()); // not a file
    ASSERT_TRUE (dir.file ("TOLVO_temp99.settings").setLastModificationTime (before));
    kept.add ("TOLVO_temp99.settings");
    kept.sort (false);

    const auto written = dir.file ("TOLVO_temp5eed.settings");
    ASSERT_TRUE (written.replaceWithText ("a write going on"));
    ASSERT_TRUE (written.setLastModificationTime (before));
    const int writer = ::open (written.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ (::flock (writer, LOCK_EX), 0);
    kept.add (written.getFileName());
    kept.sort (false);

    EXPECT_EQ (SettingsFile::removeLeftovers (SettingsFile::writtenFile (file), start), 2);
    EXPECT_EQ (FileFaults::namesIn (dir.dir), kept);

    ::close (writer);
    EXPECT_EQ (SettingsFile::removeLeftovers (SettingsFile::writtenFile (file), start), 1);
    EXPECT_FALSE (written.exists());
}
