#pragma once

// Checksums stop a fuzzer at the first layer: a mutated Ogg page or FLAC frame fails its CRC and is dropped
// before anything reads what it holds. Recomputed after every mutation, they let mutated contents reach the
// decoders behind the checks, and every input kept or reported carries checksums a writer would have made.

#include <cstddef>
#include <cstdint>

namespace ChecksumRepair
{
// Every whole Ogg page ("OggS" and a page header whose segments fit in the data) gets its CRC-32.
void repairOggPages (std::uint8_t* data, size_t size);

// In a FLAC stream ("fLaC" and whole metadata blocks), every frame header after the metadata gets its CRC-8
// and every frame, taken to end where the next frame header starts, its CRC-16.
void repairFlacFrames (std::uint8_t* data, size_t size);
} // namespace ChecksumRepair
