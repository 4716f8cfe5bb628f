#include "EditorTestKit.h"

#include "look/SkeuomorphicLookAndFeel.h"
#include "look/Theme.h"

// The look and feel gives the palette to the controls that are drawn with it.
TEST (LookAndFeelSmoke, ControlsTakeThePalette)
{
    SkeuomorphicLookAndFeel laf;
    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setBounds (0, 0, 120, 30);
    box.addItem ("Resynth", 1);
    box.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (box.findColour (juce::ComboBox::textColourId), Theme::text);
    const auto image = EditorTestKit::snapshot (box, "smoke-combo");
    EXPECT_EQ (image.getWidth(), 120);
    box.setLookAndFeel (nullptr);
}
