#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <memory>

class Project;

/** Fills a message template: the template is translated first, then each
    "_" is replaced by the next value, first occurrence first. Surplus
    placeholders stay as they are. */
juce::String fillMessageTemplate (const juce::String& messageTemplate, std::initializer_list<juce::String> values);

/** Reads a project file into a new Project, or writes one. A format object
    serves one operation; after a failure `errorMessage` says why. */
class ProjectFormat
{
public:
    virtual ~ProjectFormat() = default;

    /** A new project owned by the caller, or null with `errorMessage` set. */
    virtual std::unique_ptr<Project> load (const juce::File& file) = 0;

    /** True when the project was written to the file. */
    virtual bool save (const Project& project, const juce::File& file) = 0;

    /** The application's save: writes the project into its own file (the
        target of a symbolic link, so that the link survives). A file whose
        write permissions are all clear is refused with a message and left
        alone. */
    bool saveProject (const Project& project);

    bool prettyPrint = false;
    juce::File sourceFile;
    juce::String errorMessage;
    juce::int32 fileVersion = 0;

protected:
    /** Sets `errorMessage` from a template (see fillMessageTemplate). */
    void setError (const juce::String& messageTemplate, std::initializer_list<juce::String> values = {});
};

/** Base of the formats that only import: saving is refused without a word,
    and nothing is written. */
class ImportOnlyProjectFormat : public ProjectFormat
{
public:
    bool save (const Project& project, const juce::File& file) final;
};
