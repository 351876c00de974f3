#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The main thread becomes JUCE's message thread, so tests can post messages
// and pump the loop with MessageManager::runDispatchLoopUntil.
int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
