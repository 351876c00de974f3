/*
 * Weighted rules that adjust a cost, with a text codec and a binary codec for sets of them. A rule
 * holds context patterns, candidate patterns and a weight. select keeps the rules whose context
 * patterns fit one position and records that context; apply then takes the first kept rule whose
 * candidate patterns fit and changes the cost by its weight. apply compares against the context
 * select stored, so it is meant for a ruleset returned by select. Both readers append to the
 * target, refuse a weight that is not finite and drop rules of weight 0.
 */
#include "config/ruleset.h"

#include "c_numbers.h"
#include "clf/strings.h"
#include "config/utilities.h"
#include "little_endian.h"

#include <cmath>
#include <limits>

namespace tovek {

namespace {

// The rest of the pattern after its first character must begin with the name.
// An empty pattern fits only the empty name, like a one-character one.
bool ordinary_fits(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return name.empty();
    // The first pattern character is never compared: "#ab" fits "", "a" and "ab" but not "abc" or
    // "b".
    return name.size() <= pattern.size() - 1 && pattern.compare(1, name.size(), name) == 0;
}

// Patterns of one field: cut at runs of blanks, none empty.
std::vector<std::string> patterns_of(const std::string& field) {
    std::vector<std::string> patterns = split_fields(field, ' ');
    // split_fields already skips leading blanks, so an empty front field only comes from an
    // all-blank field, which splits into one empty field.
    if (!patterns.empty() && patterns.front().empty()) patterns.erase(patterns.begin());
    // A field ending in a blank gives one trailing empty field, dropped here.
    if (!patterns.empty() && patterns.back().empty()) patterns.pop_back();
    return patterns;
}

// A pattern the text form gives back as written.
bool is_text_pattern(const std::string& pattern) {
    // Blanks, bars and line breaks separate patterns, fields and lines in the text form, and an
    // empty pattern would vanish on reading.
    return !pattern.empty() && pattern.find_first_of(" |\n\r") == std::string::npos;
}

// Largest length the binary reader accepts, since it reads the length as a signed 16-bit value
// that must be positive.
constexpr std::size_t max_pattern = 32767;

} // namespace

bool rule::matches_context(const std::vector<std::string>& context) const {
    // With fewer patterns than context entries only the leading entries are checked; "*" fits any
    // entry.
    if (context_patterns.size() > context.size()) return false;
    for (std::size_t i = 0; i < context_patterns.size(); ++i) {
        const std::string& pattern = context_patterns[i];
        if (pattern != "*" && !ordinary_fits(pattern, context[i])) return false;
    }
    return true;
}

bool rule::matches_candidate(const std::vector<std::string>& stored,
                             const std::vector<std::string>& candidate) const {
    if (candidate_patterns.size() > stored.size() || candidate_patterns.size() > candidate.size())
        return false;
    for (std::size_t i = 0; i < candidate_patterns.size(); ++i) {
        const std::string& pattern = candidate_patterns[i];
        if (pattern == "*") continue;
        // "=" asks the candidate entry to equal the stored context entry at the same index, and
        // "~" asks it to differ.
        if (pattern == "=") {
            if (stored[i] != candidate[i]) return false;
        } else if (pattern == "~") {
            if (stored[i] == candidate[i]) return false;
        } else if (!ordinary_fits(pattern, candidate[i])) {
            return false;
        }
    }
    return true;
}

ruleset ruleset::select(const std::vector<std::string>& position_context) const {
    ruleset narrowed;
    // Kept rules stay in their order, since apply stops at the first one that fits.
    for (const rule& r : rules)
        if (r.matches_context(position_context)) narrowed.rules.push_back(r);
    narrowed.context = position_context;
    return narrowed;
}

void ruleset::apply(const std::vector<std::string>& candidate_context, double& cost) const {
    for (const rule& r : rules) {
        if (!r.matches_candidate(context, candidate_context)) continue;
        // Only the first fitting rule counts. With cost 2, weight 0.5 gives 2.5, while weight
        // -0.693 multiplies by about 0.5 to give about 1.
        if (r.weight > 0.0)
            cost = cost + r.weight;
        else
            cost = cost * std::exp(r.weight);
        return;
    }
}

bool ruleset_text::parse_rule(rule& target, const std::string& line) {
    const std::vector<std::string> fields = clf::split(line, '|');
    // Fields after the third are ignored.
    if (fields.size() < 3) return false;
    const double weight = detail::c_atof(fields[2]);
    // A weight that is not finite would poison every cost it touches.
    if (!std::isfinite(weight)) return false;
    target.context_patterns = patterns_of(fields[0]);
    target.candidate_patterns = patterns_of(fields[1]);
    target.weight = weight;
    return true;
}

bool ruleset_text::read(ruleset& target, const char* data, std::uint32_t size) const {
    // A bad line fails the read, but rules from earlier lines stay appended to target.
    for (const std::string& line : clf::split_lines(std::string(data, size), false)) {
        rule parsed;
        if (!parse_rule(parsed, line)) return false;
        if (parsed.weight != 0.0) target.rules.push_back(std::move(parsed));
    }
    return true;
}

bool ruleset_text::write(const ruleset& source) {
    // On failure the buffer stays empty.
    buffer.clear();
    std::vector<std::string> lines;
    for (const rule& r : source.rules) {
        for (const auto* list : {&r.context_patterns, &r.candidate_patterns})
            for (const std::string& pattern : *list)
                if (!is_text_pattern(pattern)) return false;
        if (!std::isfinite(r.weight)) return false;
        // Weights are written with six decimals, so a weight whose magnitude is below 0.0000005
        // comes back as 0 and the rule is dropped on reading.
        lines.push_back(clf::join(r.context_patterns, ' ') + " | " +
                        clf::join(r.candidate_patterns, ' ') + " | " +
                        format_double("%f", r.weight));
    }
    buffer = clf::join(lines, '\n');
    return true;
}

bool ruleset_binary::read(ruleset& target, const char* data, std::uint32_t size) const {
    // Layout: u32 magic, u32 rule count, then for each rule an f64 weight, a u32 count n, n
    // context patterns and n candidate patterns, each a u16 length followed by its bytes.
    if (size < 8) return false;
    const auto* position = reinterpret_cast<const unsigned char*>(data);
    const unsigned char* const end = position + size;
    if (detail::load_u32(position) != magic) return false;
    // Read as signed, so a count with the top bit set takes the count <= 0 branch and reads as no
    // rules.
    const auto count = static_cast<std::int32_t>(detail::load_u32(position + 4));
    position += 8;
    auto left = [&] { return static_cast<std::size_t>(end - position); };
    if (count <= 0) return true;
    // Every record takes at least 12 bytes; a larger count is damage.
    if (static_cast<std::size_t>(count) > left() / 12) return false;

    auto read_pattern = [&](std::string& out) {
        if (left() < 2) return false;
        const auto length = static_cast<std::int16_t>(detail::load_u16(position));
        position += 2;
        // A stored length of 0, or of 32768 and more (negative once cast), is refused here.
        if (length <= 0 || left() < static_cast<std::size_t>(length)) return false;
        out.assign(reinterpret_cast<const char*>(position), static_cast<std::size_t>(length));
        position += length;
        return true;
    };

    for (std::int32_t r = 0; r < count; ++r) {
        if (left() < 12) return false;
        rule parsed;
        parsed.weight = detail::load_f64(position);
        const auto n = static_cast<std::int32_t>(detail::load_u32(position + 8));
        position += 12;
        if (!std::isfinite(parsed.weight)) return false;
        for (auto* list : {&parsed.context_patterns, &parsed.candidate_patterns}) {
            for (std::int32_t i = 0; i < n; ++i) {
                std::string pattern;
                if (!read_pattern(pattern)) return false;
                list->push_back(std::move(pattern));
            }
        }
        // As in the text form, a rule of weight 0 is no rule.
        if (parsed.weight != 0.0) target.rules.push_back(std::move(parsed));
    }
    return true;
}

bool ruleset_binary::write(const ruleset& source) {
    const std::size_t before = buffer.size();
    if (source.rules.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    detail::store_u32(buffer, magic);
    detail::store_u32(buffer, static_cast<std::uint32_t>(source.rules.size()));
    for (const rule& r : source.rules) {
        // One count n covers both lists, so they must have the same length.
        if (r.context_patterns.size() != r.candidate_patterns.size()) return false;
        bool writable = std::isfinite(r.weight) &&
                        r.context_patterns.size() <= std::numeric_limits<std::int32_t>::max();
        for (const auto* list : {&r.context_patterns, &r.candidate_patterns})
            for (const std::string& pattern : *list)
                writable = writable && !pattern.empty() && pattern.size() <= max_pattern;
        if (!writable) {
            // Removes everything this call appended, header included.
            buffer.resize(before);
            return false;
        }
        detail::store_f64(buffer, r.weight);
        detail::store_u32(buffer, static_cast<std::uint32_t>(r.context_patterns.size()));
        for (const auto* list : {&r.context_patterns, &r.candidate_patterns})
            for (const std::string& pattern : *list) {
                detail::store_u16(buffer, static_cast<std::uint16_t>(pattern.size()));
                buffer += pattern;
            }
    }
    return true;
}

} // namespace tovek
