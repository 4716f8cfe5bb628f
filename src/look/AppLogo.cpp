#include "look/AppLogo.h"

JUCE_IMPLEMENT_SINGLETON (LogoImages)

LogoImages::LogoImages() = default;

LogoImages::~LogoImages()
{
    clearSingletonInstance();
}
