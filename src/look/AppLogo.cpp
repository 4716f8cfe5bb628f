#include "look/AppLogo.h"

#include <BinaryData.h>

JUCE_IMPLEMENT_SINGLETON (LogoImages)

// The image cache decodes the PNG once and keeps it under the address of the embedded data.
LogoImages::LogoImages()
    : logo (juce::ImageCache::getFromMemory (BinaryData::qnb_logo_png, BinaryData::qnb_logo_pngSize))
{
}

LogoImages::~LogoImages()
{
    clearSingletonInstance();
}
