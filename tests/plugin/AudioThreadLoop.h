#pragma once

#include "plugin/PluginProcessor.h"

#include <atomic>
#include <thread>

// processBlock in a loop on a thread of its own, as a host's audio thread runs it, from construction
// (which returns once the first block ran) until destruction.
class AudioThreadLoop
{
public:
    explicit AudioThreadLoop (TolvoAudioProcessor& p, int blockSize = 64)
        : thread ([this, &p, blockSize]
                  {
                      juce::AudioBuffer<float> buffer (2, blockSize);
                      juce::MidiBuffer midi;
                      while (! stop)
                      {
                          p.processBlock (buffer, midi);
                          ++blocks;
                      }
                  })
    {
        while (blocks == 0)
            std::this_thread::yield();
    }

    ~AudioThreadLoop()
    {
        stop = true;
        thread.join();
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

private:
    std::thread thread;
};
