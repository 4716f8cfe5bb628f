#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <memory>
#include <vector>

// An immutable object published to the audio thread: a shared pointer behind a spin lock.
//
// The audio thread only ever copies the pointer under the lock (load). Writers swap the pointer under
// the lock and let go of the old one outside it, so the audio thread never spins while a large object
// is freed. A replaced object is also kept in a retire list until nobody else holds it: a reference
// the audio thread still has from an earlier load is therefore never the last one, and the memory is
// always freed by a writer-side thread (store, or collectRetired from the owner's timer).
template <typename T>
class AtomicSnapshot
{
public:
    using Ptr = std::shared_ptr<const T>;

    AtomicSnapshot() = default;
    AtomicSnapshot (const AtomicSnapshot&) = delete;
    AtomicSnapshot& operator= (const AtomicSnapshot&) = delete;

    // Any thread, the audio thread included: a pointer copy and a reference count increment.
    Ptr load() const noexcept
    {
        const juce::SpinLock::ScopedLockType lock (pointerLock);
        return current;
    }

    // Writer threads only. Publishes `next` (null empties the snapshot). Its one allocation, room in
    // the retire list, comes before anything changes: when that fails, the snapshot stays as it was.
    void store (Ptr next)
    {
        const juce::ScopedLock retireGuard (retireLock);
        retired.reserve (retired.size() + 1);

        {
            const juce::SpinLock::ScopedLockType lock (pointerLock);
            std::swap (current, next);
        }

        // An object published again while still waiting here is held once, or it would never look
        // unused.
        if (next != nullptr && std::find (retired.begin(), retired.end(), next) == retired.end())
            retired.push_back (std::move (next));

        releaseUnusedLocked();
    }

    // Writer threads only: makes the room the next store needs, so that a writer publishing several
    // snapshots at once can have it for all of them before it publishes any. Take the writers' common
    // lock around both, so that no other store uses the room meanwhile.
    void reserveForStore()
    {
        const juce::ScopedLock retireGuard (retireLock);
        retired.reserve (retired.size() + 1);
    }

    // Writer threads only: frees every replaced object that nobody but the retire list holds.
    // Once an object is out of `current` no new reference to it can appear, so a use count of one
    // stays one.
    void collectRetired()
    {
        const juce::ScopedLock retireGuard (retireLock);
        releaseUnusedLocked();
    }

    // Replaced objects still waiting for a reader to let go.
    size_t retiredCount() const
    {
        const juce::ScopedLock retireGuard (retireLock);
        return retired.size();
    }

private:
    void releaseUnusedLocked()
    {
        retired.erase (std::remove_if (retired.begin(), retired.end(),
                                       [] (const Ptr& p) { return p.use_count() == 1; }),
                       retired.end());
    }

    mutable juce::SpinLock pointerLock;
    Ptr current;

    juce::CriticalSection retireLock;
    std::vector<Ptr> retired;
};
