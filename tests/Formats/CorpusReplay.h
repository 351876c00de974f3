#pragma once

#include "Model/Project.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>

/** One seed of an importer's fuzz corpus and what loading it gives. */
struct CorpusCase
{
    const char* file;
    juce::String message; // empty: the file loads
    std::function<void (const Project&)> check;
};

/** Loads every case's file with a fresh Format and checks the project, or the message of a refused file
    (and then `refused`, if given, on the format). Every seed of the corpus must have its case. */
template <typename Format, std::size_t N>
void replayCorpus (const juce::File& corpus,
                   const CorpusCase (&cases)[N],
                   const std::function<void (const Format&)>& refused = {})
{
    int listed = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        ASSERT_TRUE (corpus.getChildFile (c.file).existsAsFile());
        Format format;
        auto project = format.load (corpus.getChildFile (c.file));
        ++listed;

        if (c.message.isEmpty())
        {
            ASSERT_NE (project, nullptr) << format.errorMessage;
            c.check (*project);
        }
        else
        {
            EXPECT_EQ (project, nullptr);
            EXPECT_EQ (format.errorMessage, c.message);

            if (refused)
                refused (format);
        }
    }

    EXPECT_EQ (listed, corpus.getNumberOfChildFiles (juce::File::findFiles));
}
