/*
 * Builds the interface's font roles on a process-wide set of embedded typefaces. Each face is
 * created from binary data when the set is first requested and may be null if its data cannot be
 * read. fontFor then substitutes the framework's default font in the role's style.
 * embeddedTypefaceFor maps a font back to one of the embedded faces by family name, so the
 * look-and-feel can resolve fonts whose typeface was dropped.
 */
#include "look/AppFonts.h"

#include "look/EmbeddedTypeface.h"

#include <BinaryData.h>
#include <juce_events/juce_events.h>

namespace
{
// The embedded typefaces, made on the first request for a font and shared by every editor of the
// process until the framework shuts down.
class EmbeddedTypefaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces() = default;
    // Clearing the singleton pointer as the framework deletes this object at shutdown keeps
    // getInstance from handing out the deleted object.
    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    const juce::Typeface::Ptr robotoCondensed = make (BinaryData::RobotoCondensedRegular_ttf,
                                                      BinaryData::RobotoCondensedRegular_ttfSize);
    const juce::Typeface::Ptr robotoCondensedBold = make (BinaryData::RobotoCondensedBold_ttf,
                                                          BinaryData::RobotoCondensedBold_ttfSize);
    const juce::Typeface::Ptr permanentMarker = make (BinaryData::PermanentMarkerRegular_ttf,
                                                      BinaryData::PermanentMarkerRegular_ttfSize);
    const juce::Typeface::Ptr blackOpsOne = make (BinaryData::BlackOpsOneRegular_ttf,
                                                  BinaryData::BlackOpsOneRegular_ttfSize);

    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    static juce::Typeface::Ptr make (const char* data, int size)
    {
        return EmbeddedTypeface::create (data, (size_t) size);
    }

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypefaces)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)

const EmbeddedTypefaces& typefaces()
{
    // The first call creates all four faces; later calls return the same instance.
    return *EmbeddedTypefaces::getInstance();
}

bool isFamilyOf (const juce::Typeface::Ptr& typeface, const juce::String& family)
{
    // A face that could not be made never matches, so a font naming its family falls through to
    // the framework's own lookup.
    return typeface != nullptr && typeface->getName() == family;
}
} // namespace

namespace AppFonts
{
juce::Font fontFor (juce::Typeface::Ptr typeface, float height, int fallbackStyle)
{
    // With no typeface, the fallback style keeps bold roles visibly bold.
    if (typeface == nullptr)
        return juce::Font (height, fallbackStyle);
    return juce::Font (typeface).withHeight (height);
}

juce::Font ui (float height) { return fontFor (typefaces().robotoCondensed, height, juce::Font::plain); }
juce::Font heading (float height) { return fontFor (typefaces().robotoCondensedBold, height, juce::Font::bold); }
// numeric and heading share the bold face; only their roles differ.
juce::Font numeric (float height) { return fontFor (typefaces().robotoCondensedBold, height, juce::Font::bold); }
juce::Font brand (float height) { return fontFor (typefaces().permanentMarker, height, juce::Font::plain); }
juce::Font industrial (float height) { return fontFor (typefaces().blackOpsOne, height, juce::Font::plain); }

juce::Typeface::Ptr embeddedTypefaceFor (const juce::Font& font)
{
    const auto& faces = typefaces();
    const auto family = font.getTypefaceName();

    // Both faces of the condensed family answer to either name, and the font's bold flag chooses
    // between them. A bold-styled regular font therefore gets the bold outlines rather than a
    // synthesised weight.
    if (isFamilyOf (faces.robotoCondensed, family) || isFamilyOf (faces.robotoCondensedBold, family))
        return font.isBold() ? faces.robotoCondensedBold : faces.robotoCondensed;
    if (isFamilyOf (faces.permanentMarker, family))
        return faces.permanentMarker;
    if (isFamilyOf (faces.blackOpsOne, family))
        return faces.blackOpsOne;
    return nullptr;
}
} // namespace AppFonts
