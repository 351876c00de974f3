// Segmentation rulesets: weighted rules that adjust the cost of candidate
// units, their text and binary file forms, and the selection of the rules
// that fit one position.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovek {

struct rule {
    std::vector<std::string> context_patterns;
    std::vector<std::string> candidate_patterns;
    double weight = 0.0;

    // "*" fits any name; any other pattern fits a name that is a leading part
    // of the pattern after its first character. A pattern list longer than
    // the names never fits.
    bool matches_context(const std::vector<std::string>& context) const;
    // As above, plus "=" (the candidate's name equals the stored one at that
    // position) and "~" (it differs).
    bool matches_candidate(const std::vector<std::string>& stored,
                           const std::vector<std::string>& candidate) const;
};

struct ruleset {
    std::vector<rule> rules; // in order of precedence
    std::vector<std::string> context;

    // Copies of the rules that fit `position_context`, which the result keeps.
    ruleset select(const std::vector<std::string>& position_context) const;
    // The first fitting rule adds a positive weight to `cost` and scales it by
    // e^weight otherwise; no fitting rule leaves it alone.
    void apply(const std::vector<std::string>& candidate_context, double& cost) const;
};

// A codec lives on the stack of its user and is never destroyed through this base.
class ruleset_file {
public:
    ruleset_file(const ruleset_file&) = delete;
    ruleset_file& operator=(const ruleset_file&) = delete;

    // Appends the rules read to `target`; false for malformed data.
    virtual bool read(ruleset& target, const char* data, std::uint32_t size) const = 0;
    // False for a ruleset the form cannot carry so that it reads back.
    virtual bool write(const ruleset& source) = 0;

    std::string buffer;

protected:
    ruleset_file() = default;
    ~ruleset_file() = default;
};

class ruleset_text final : public ruleset_file {
public:
    // One "context | candidates | weight" line. False for fewer than three
    // fields or a weight that is not finite.
    static bool parse_rule(rule& target, const std::string& line);

    bool read(ruleset& target, const char* data, std::uint32_t size) const override;
    // Replaces `buffer`; on false `buffer` is empty.
    bool write(const ruleset& source) override;
};

class ruleset_binary final : public ruleset_file {
public:
    static constexpr std::uint32_t magic = 0xFDFD;

    bool read(ruleset& target, const char* data, std::uint32_t size) const override;
    // Appends one image. Lists of unequal length stop the write with what was
    // appended so far; an empty or too long pattern restores `buffer`.
    bool write(const ruleset& source) override;
};

} // namespace tovek
