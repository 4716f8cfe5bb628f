#pragma once

#include <ogg/ogg.h>

// The Vorbis identification header's block sizes against the setup header that was written for them.
namespace AudioFileProbe
{
// True when the setup header's floors (of type 1) fit the block sizes: each mode has a floor spanning
// half its block, the spectrum it codes, as encoders write them, and no floor spans more than half the
// largest block it serves. Edited block sizes leave the floors at the old size: the decoder then renders
// each block over a spectrum it was never encoded for and (with larger blocks) delivers many times the
// audio's length. False also when the setup header cannot be read.
bool vorbisFloorsFitBlockSizes (const ogg_packet& setupHeader, int channels, long shortBlock, long longBlock);
} // namespace AudioFileProbe
