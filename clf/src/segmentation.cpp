/*
 * Turns a sentence into a list of text_item tokens and then refines that list in separate passes.
 * split_sentence groups characters into runs of kana and kanji, Latin letters or digits, with
 * dollar signs and named punctuation as single items. Later passes turn runs into words, cut kana
 * and kanji runs with a given cutter or the dictionary-based max_match_segment, fold punctuation
 * into pauses, and join English contractions, ordinals and dollar amounts. Each pass takes its
 * list by value and returns a new one, and positions are byte offsets into the text.
 */
#include "clf/segmentation.h"

#include "clf/char_class.h"

#include <algorithm>
#include <limits>
#include <utf8.h>

namespace clf {
namespace {

// atoi of a digit run, saturated instead of overflowing.
double digit_value(const std::string& digits) {
    // "12" gives 12, and a digit run too long for int32 saturates at 2147483647 instead of
    // wrapping.
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > std::numeric_limits<std::int32_t>::max())
            return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<double>(value);
}

} // namespace

std::vector<text_item> split_sentence(std::shared_ptr<environment> env, std::string text,
                                      bool drop_spaces) {
    // The lenient split stops at the first invalid sequence, so any text after it is not
    // tokenized.
    string_list chars = split_utf8(text, true);
    // An empty last entry, read as code point 0, gives the loop one more step after the last
    // character in which an open run can be closed.
    chars.emplace_back(); // end marker

    enum class run { none, kana_kanji, letters, digits };
    run open = run::none;
    string_list kana_buffer, shared_buffer;
    std::vector<text_item> items;
    std::size_t count = 0;

    // start is the byte offset of the character that ended the run, so the run begins its own
    // length earlier: "abc" ended at byte 7 gets position 4. A '\0' separator makes join
    // concatenate.
    auto emit_run = [&](string_list& buffer, int kind, std::size_t start) {
        text_item item(env, kind);
        const std::string joined = join(buffer, '\0');
        item.position = static_cast<int>(start - joined.size());
        if (kind == text_item::number)
            item.value = digit_value(joined);
        else
            item.text = joined;
        items.push_back(std::move(item));
        buffer.clear();
    };

    for (const std::string& c : chars) {
        // start is the byte offset of c in the text; count keeps the running total.
        const std::size_t start = count;
        count += c.size();
        std::int32_t cp = 0;
        if (!c.empty()) {
            auto it = c.begin();
            cp = static_cast<std::int32_t>(utf8::next(it, c.end()));
        }
        const int bits = classify_char(cp);

        // Each open-run branch either extends the run and continues, or emits it and falls
        // through, so the ending character is classified below as a new item.
        if (open == run::kana_kanji) {
            if (bits & (char_class::kana | char_class::kanji)) {
                kana_buffer.push_back(c);
                continue;
            }
            if (!kana_buffer.empty()) emit_run(kana_buffer, text_item::kana_kanji_run, start);
            open = run::none;
        } else if (open == run::letters) {
            if (bits & char_class::latin) {
                shared_buffer.push_back(c);
                continue;
            }
            if (!shared_buffer.empty()) emit_run(shared_buffer, text_item::latin_run, start);
            open = run::none;
        } else if (open == run::digits) {
            if (bits & char_class::digit) {
                shared_buffer.push_back(c);
                continue;
            }
            emit_run(shared_buffer, text_item::number, start);
            open = run::none;
        }

        // Latin and digit runs share one buffer; only one run is open at a time, and it is emitted
        // before another opens.
        if (bits & char_class::latin) {
            shared_buffer.push_back(c);
            open = run::letters;
        } else if (bits & (char_class::kana | char_class::kanji)) {
            kana_buffer.push_back(c);
            open = run::kana_kanji;
        } else if (bits & char_class::digit) {
            shared_buffer.push_back(c);
            open = run::digits;
        } else if (c == "$") {
            text_item item(env, text_item::dollar);
            item.label = "$";
            item.position = static_cast<int>(start);
            items.push_back(std::move(item));
        } else {
            // Characters with no punctuation name are dropped.
            const std::string name = punctuation_class(c);
            if (name.empty()) continue;
            // Spaces are removed with drop_spaces; otherwise a run of spaces collapses into one
            // "space" item.
            if (name == "space") {
                if (drop_spaces) continue;
                if (!items.empty() && items.back().kind == text_item::punctuation &&
                    items.back().text == "space")
                    continue;
            }
            text_item item(env, text_item::punctuation);
            item.text = name;
            item.position = static_cast<int>(start);
            items.push_back(std::move(item));
        }
    }
    return items;
}

// The pause is "period" if any item in the run ends a sentence, else "comma": [comma, question]
// gives "period". It takes the first item's position.
text_item make_pause(std::shared_ptr<environment> env, std::vector<text_item> run) {
    text_item pause(env, text_item::punctuation);
    pause.text = "comma";
    for (const text_item& item : run) {
        if (item.text == "period" || item.text == "exclamation" || item.text == "question") {
            pause.text = "period";
            break;
        }
    }
    if (!run.empty()) pause.position = run.front().position;
    return pause;
}

// Consecutive punctuation is gathered in pending and becomes one pause when a non-punctuation item
// arrives or the list ends. Punctuation before the first kept item is dropped, and items of kinds
// not listed in the switch are dropped too.
std::vector<text_item> merge_punctuation(std::shared_ptr<environment> env,
                                         std::vector<text_item> items) {
    std::vector<text_item> result;
    std::vector<text_item> pending;
    for (text_item& item : items) {
        if (!pending.empty() && item.kind != text_item::punctuation) {
            if (!result.empty()) result.push_back(make_pause(env, std::move(pending)));
            pending.clear();
        }
        switch (item.kind) {
            case text_item::word:
                result.push_back(std::move(item));
                break;
            case text_item::dollar:
                item.kind = text_item::word;
                item.text = item.label;
                result.push_back(std::move(item));
                break;
            case text_item::latin_run:
                item.kind = text_item::word;
                // Latin runs become words flagged lexical.
                item.lexical = true;
                result.push_back(std::move(item));
                break;
            case text_item::punctuation:
                pending.push_back(std::move(item));
                break;
            default:
                break;
        }
    }
    if (!pending.empty()) result.push_back(make_pause(env, std::move(pending)));
    return result;
}

// Joins the half-open range [from, to) clamped to the list: a negative from starts at 0, and from
// >= to gives an empty string.
std::string concat_chars(const string_list& chars, int from, int to) {
    std::string text;
    for (int i = std::max(from, 0); i < to && i < static_cast<int>(chars.size()); ++i)
        text += chars[static_cast<std::size_t>(i)];
    return text;
}

int count_single_char_words(const string_list& words) {
    int count = 0;
    for (const std::string& word : words)
        count += split_utf8(word, true).size() == 1;
    return count;
}

// Runs forward and backward maximum matching, each taking at every step the longest dictionary
// piece of at most max_length characters. The result with fewer pieces wins; on a tie, the one
// with fewer single-character pieces, and on a further tie, the backward one.
string_list max_match_segment(const std::unordered_map<std::string, string_table>& dictionary,
                              std::string text, int max_length) {
    const string_list chars = split_utf8(text, true);
    const int n = static_cast<int>(chars.size());
    // A max_length below 1 is treated as 1.
    const int longest = std::max(max_length, 1);

    // The characters joined once; every piece tried is a stretch of it,
    // copied into one reused key instead of a new string per try.
    std::string joined;
    // offset[i] is the byte start of character i and offset[n] the total, so characters i to j-1
    // are the bytes from offset[i] to offset[j].
    std::vector<std::size_t> offset(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        offset[static_cast<std::size_t>(i)] = joined.size();
        joined += chars[static_cast<std::size_t>(i)];
    }
    offset[static_cast<std::size_t>(n)] = joined.size();
    std::string key;
    // The returned reference is to the shared key, overwritten by the next call; push_back copies
    // it first.
    const auto piece = [&](int from, int to) -> const std::string& {
        key.assign(joined, offset[static_cast<std::size_t>(from)],
                   offset[static_cast<std::size_t>(to)] - offset[static_cast<std::size_t>(from)]);
        return key;
    };

    string_list forward;
    for (int i = 0; i < n;) {
        int len = std::min(n - i, longest);
        // Length 1 is taken without a lookup, so an unknown character becomes a piece of its own.
        while (len > 1 && !dictionary.count(piece(i, i + len)))
            --len;
        forward.push_back(piece(i, i + len));
        i += len;
    }

    string_list backward;
    for (int j = n; j > 0;) {
        int len = std::min(j, longest);
        while (len > 1 && !dictionary.count(piece(j - len, j)))
            --len;
        backward.push_back(piece(j - len, j));
        j -= len;
    }
    // Backward pieces were gathered from the end, so they are reversed into reading order.
    std::reverse(backward.begin(), backward.end());

    // Forward with 3 pieces against backward with 2 gives backward.
    if (forward.size() != backward.size())
        return forward.size() < backward.size() ? forward : backward;
    if (count_single_char_words(forward) < count_single_char_words(backward)) return forward;
    return backward;
}

// Each kana and kanji run is replaced by the words cut returns. Positions advance by each piece's
// byte length from the run's start, matching the text's offsets when the pieces concatenate to the
// run. Latin runs become words; other items pass through.
std::vector<text_item>
cut_kana_kanji_runs(std::shared_ptr<environment> env, std::vector<text_item> items,
                    const std::function<string_list(const std::string&)>& cut) {
    std::vector<text_item> out;
    for (text_item& run : items) {
        if (run.kind == text_item::kana_kanji_run) {
            int position = run.position;
            for (std::string& piece : cut(run.text)) {
                text_item item(env, text_item::word);
                item.lexical = false;
                item.position = position;
                position += static_cast<int>(piece.size());
                item.text = std::move(piece);
                out.push_back(std::move(item));
            }
        } else {
            if (run.kind == text_item::latin_run) run.kind = text_item::word;
            out.push_back(std::move(run));
        }
    }
    return out;
}

// Latin runs become words; with merge, kana and kanji runs are dropped.
std::vector<text_item> filter_english_kinds(std::vector<text_item> items, bool merge) {
    std::vector<text_item> result;
    for (text_item& item : items) {
        if (item.kind == text_item::latin_run) item.kind = text_item::word;
        if (item.kind == text_item::kana_kanji_run && merge) continue;
        result.push_back(std::move(item));
    }
    return result;
}

namespace {

bool in_list(const std::string& word, std::initializer_list<const char*> list) {
    for (const char* entry : list)
        if (word == entry) return true;
    return false;
}

} // namespace

// A single left-to-right pass; when an item absorbs the one after it, skip_next drops that next
// item.
std::vector<text_item> merge_english_tokens(std::shared_ptr<environment> env,
                                            std::vector<text_item> items) {
    std::vector<text_item> output;
    bool skip_next = false;
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        text_item& current = items[i];
        if (skip_next) {
            skip_next = false;
            continue;
        }
        const bool has_next = i + 1 < n;
        switch (current.kind) {
            case text_item::word:
                if (!output.empty() && output.back().kind == text_item::number &&
                    in_list(current.text, {"st", "nd", "rd", "th"})) {
                    output.back().kind = text_item::ordinal;
                } else {
                    output.push_back(std::move(current));
                }
                break;
            case text_item::dollar:
                // A dollar followed by a number takes that number's value and swallows it; a lone
                // dollar becomes the word "$".
                if (has_next && items[i + 1].kind == text_item::number) {
                    current.value = items[i + 1].value;
                    output.push_back(std::move(current));
                    skip_next = true;
                } else {
                    current.kind = text_item::word;
                    current.text = current.label;
                    output.push_back(std::move(current));
                }
                break;
            case text_item::punctuation:
                // Spaces are dropped here.
                if (current.text == "space") break;
                if (current.text == "quote" && !output.empty() &&
                    output.back().kind == text_item::word) {
                    text_item& previous = output.back();
                    if (has_next && items[i + 1].kind == text_item::word) {
                        const std::string before = to_lower(previous.text);
                        const std::string after = to_lower(items[i + 1].text);
                        // Joins contractions: "it" ' "s" gives "it's" through the pronoun list,
                        // and "don" ' "t" gives "don't" through the suffix list; both compare
                        // lowercased.
                        if (in_list(before, {"it", "i", "you", "he", "she", "who", "they", "those",
                                             "these", "that"}) ||
                            in_list(after, {"t", "d", "ll", "s", "ma", "am"})) {
                            previous.text += "'" + items[i + 1].text;
                            skip_next = true;
                            break;
                        }
                    }
                    const std::string lower = to_lower(previous.text);
                    // A quote after a word ending in s becomes a possessive: "dogs" ' gives
                    // "dogs'".
                    if (!lower.empty() && lower.back() == 's') {
                        previous.text += "'";
                        break;
                    }
                }
                output.push_back(std::move(current));
                break;
            default:
                output.push_back(std::move(current));
                break;
        }
    }
    (void)env; // held for the call, like the other passes
    return output;
}

} // namespace clf
