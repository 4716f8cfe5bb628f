#include "EditorTestKit.h"

#include "editor/FaceplateTexture.h"
#include "editor/PluginEditor.h"

namespace
{
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;
    return true;
}
} // namespace

TEST (FaceplateTexture, RendersTheSamePixelsEveryTime)
{
    const auto first = FaceplateTexture::render();
    const auto second = FaceplateTexture::render();
    EXPECT_EQ (first.getWidth(), 2560);
    EXPECT_EQ (first.getHeight(), 1720);
    EXPECT_TRUE (samePixels (first, second));
}

using MainEditor = EditorTestKit::ProcessorWithGroove;

TEST_F (MainEditor, Snapshot)
{
    TolvoAudioProcessorEditor editor (processor);
    EditorTestKit::snapshot (editor, "main-editor-1x", 1.0f);
    EditorTestKit::snapshot (editor, "main-editor-2x", 2.0f);
}
