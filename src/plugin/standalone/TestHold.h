#pragma once

// A test hook: holds the Standalone app at a moment a test must reach reliably. Does nothing unless
// its variable is set.
namespace TestHold
{
// TOLVO_TEST_HOLD_BEFORE_LISTENING names a file: having taken the settings' lock, the app waits until
// that file exists before it listens for a second start, as if the instant between the two lasted
// (where a second start made at the same instant finds the lock held and no one to ask).
void beforeListening();
} // namespace TestHold
