// Event compilation of the base engine: the event window, compiled records
// with their syllables, the onset shift and the duration distribution.
#include "tovek/synth_engine.h"

#include "tovek/phoneme_categorizer.h"

#include "clf/environment.h"
#include "clf/strings.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <utility>

namespace tovek {

namespace {

// Pads the settings of phonemes an event gave none for, and goes with each "sil" and onset that is
// added without a setting.
const phoneme_setting k_default_setting{1.0, 0};

} // namespace

event_window synth_engine::collect_window(int32_t kept, int32_t left, int32_t span,
                                          int32_t right) const {
    event_window w;
    if (events.empty()) {
        w.empty = true;
        return w;
    }
    std::size_t i = 0;
    auto take = [&] { w.events.push_back(events[i++]); };
    while (i < events.size() && w.kept < kept) {
        take();
        ++w.kept;
    }
    // A run of counted events, each with the continuations that follow it.
    auto take_run = [&](int32_t length, int32_t& count) {
        // Takes events until length counted ones are in, then every following event that is not
        // counted. Example: length 2 over N C N N takes N, C, N.
        int32_t counted = 0;
        while (i < events.size() && counted < length) {
            if (event_kind::is_counted(events[i].kind)) ++counted;
            take();
            ++count;
        }
        while (i < events.size() && !event_kind::is_counted(events[i].kind)) {
            take();
            ++count;
        }
    };
    take_run(span, w.span);
    take_run(right, w.right);
    // A window ending with the end marker keeps back 0, and compile_events then folds the right
    // context into the span.
    if (!w.events.empty() && w.events.back().kind == event_kind::end_marker) return w;

    // The next pass's left context starts at a counted event and keeps the
    // continuations after it.
    std::size_t j = static_cast<std::size_t>(w.kept) + static_cast<std::size_t>(w.span);
    int32_t counted = 0;
    // Walking back from the span's end past left counted events gives back, the events the next
    // pass reads again as kept. Example: left 1 and a span ending N C C give 3.
    while (j > 0 && counted < left) {
        --j;
        ++w.back;
        if (event_kind::is_counted(events[j].kind)) ++counted;
    }
    while (j > 0 && !event_kind::is_counted(events[j].kind)) {
        --j;
        ++w.back;
    }
    return w;
}

compiled_window synth_engine::compile_window(const event_window& window) const {
    compiled_window result;
    const phoneme_categorizer* names = categorizer();
    // Analysis needs both the categorizer and the language; without either, the records end up as
    // "sil".
    const bool analyse = names != nullptr && language != nullptr;
    // group_starts[k] is the index of the first record made for window event k, with a final entry
    // for the total; the counts at the end are read through it.
    std::vector<int32_t> group_starts;
    std::deque<clf::word_record> pending;
    std::deque<phoneme_setting> pending_settings;
    auto record_count = [&] { return static_cast<int32_t>(result.records.size()); };

    for (const phoneme_event& e : window.events) {
        group_starts.push_back(record_count());
        // Syllables of the last word that no syllable continuation claimed are appended, with
        // their settings, to the last record once another kind of event arrives.
        if (!pending.empty() && e.kind != event_kind::syllable_continuation &&
            !result.records.empty()) {
            compiled_event& last = result.records.back();
            for (const clf::word_record& syllable : pending)
                last.phoneme_list.insert(last.phoneme_list.end(), syllable.phonemes.begin(),
                                         syllable.phonemes.end());
            last.phoneme_settings.insert(last.phoneme_settings.end(), pending_settings.begin(),
                                         pending_settings.end());
            pending.clear();
            pending_settings.clear();
        }
        switch (e.kind) {
            case event_kind::rest:
            case event_kind::start_marker:
            case event_kind::end_marker:
                result.push(compiled_event(e));
                break;
            case event_kind::continuation:
                // A continuation lengthens the record before it; only with nothing to extend does
                // it make a record.
                if (result.records.empty())
                    result.push(compiled_event(e));
                else
                    result.records.back().duration += e.duration;
                break;
            case event_kind::syllable_continuation: {
                // A syllable continuation takes the next pending syllable, consuming one pending
                // setting per phoneme while any remain.
                compiled_event record(e);
                if (!pending.empty()) {
                    for (const std::string& name : pending.front().phonemes) {
                        record.phoneme_list.push_back(name);
                        if (!pending_settings.empty()) {
                            record.phoneme_settings.push_back(pending_settings.front());
                            pending_settings.pop_front();
                        }
                    }
                    pending.pop_front();
                }
                result.push(std::move(record));
                break;
            }
            default: {
                compiled_event record(e);
                record.phoneme_settings.clear();
                pending.clear();
                if (e.kind == event_kind::note) {
                    std::vector<std::string> list;
                    bool literal = false;
                    // Tokens are split at spaces; with analysis, known tokens are kept and any
                    // token outside the language makes the word literal. Without analysis no token
                    // is kept, so the list is "sil".
                    for (const std::string& token : clf::split(e.phonemes, ' ')) {
                        if (analyse && names->is_known(token)) list.push_back(token);
                        if (!analyse || names->is_outside_language(token)) literal = true;
                    }
                    if (list.empty()) list.push_back("sil");
                    if (literal) {
                        clf::word_record syllable;
                        syllable.environment = language;
                        syllable.text = e.phonemes;
                        syllable.phonemes = std::move(list);
                        pending.push_back(std::move(syllable));
                    } else {
                        // Reached only with analysis on, since without it literal is always set;
                        // so the language is present here.
                        for (clf::word_record& syllable : language->syllabify(std::move(list)))
                            pending.push_back(std::move(syllable));
                    }
                } else if (analyse) {
                    clf::phrase item;
                    item.environment = language;
                    item.text = e.phonemes;
                    item.segment(true, false);
                    for (clf::text_item& word : item.items)
                        for (clf::word_record& syllable : word.records)
                            pending.push_back(std::move(syllable));
                }
                // The event's settings are cut or padded to the phoneme count of all its
                // syllables. Example: 5 phonemes with 3 settings given keep those 3 and add 2
                // defaults.
                std::size_t n = 0;
                for (const clf::word_record& syllable : pending) n += syllable.phonemes.size();
                pending_settings.assign(e.phoneme_settings.begin(),
                                        e.phoneme_settings.begin() +
                                            std::min(n, e.phoneme_settings.size()));
                pending_settings.resize(n, k_default_setting);
                if (!pending.empty()) {
                    // The record takes the first syllable; later syllables wait for the syllable
                    // continuations that follow, or for the flush above.
                    record.phoneme_list = pending.front().phonemes;
                    for (std::size_t k = 0; k < record.phoneme_list.size(); ++k) {
                        record.phoneme_settings.push_back(pending_settings.front());
                        pending_settings.pop_front();
                    }
                    pending.pop_front();
                }
                result.push(std::move(record));
                break;
            }
        }
    }
    group_starts.push_back(record_count());

    for (compiled_event& record : result.records) {
        // Every record ends with at least one phoneme, which shift_onsets relies on when it reads
        // the list's front.
        if (record.phoneme_list.empty()) {
            record.phoneme_list.push_back("sil");
            record.phoneme_settings.push_back(k_default_setting);
        }
    }
    // A window whose counts exceed its events reads the last group start.
    auto start_of = [&](int64_t event) {
        const int64_t last = static_cast<int64_t>(group_starts.size()) - 1;
        return group_starts[static_cast<std::size_t>(std::clamp<int64_t>(event, 0, last))];
    };
    // Event counts become record counts. Example: group_starts 0, 1, 2, 2, 3, 4 (the third event
    // merged into the second record), kept 2 and span 3 give kept 2, span 2 and right 0.
    result.kept = start_of(window.kept);
    result.span = start_of(int64_t{window.kept} + window.span) - result.kept;
    result.right = record_count() - result.kept - result.span;
    return result;
}

void synth_engine::shift_onsets(compiled_window& window) const {
    const phoneme_categorizer* names = categorizer();
    if (names == nullptr) return;
    auto& records = window.records;
    for (std::size_t i = 1; i < records.size(); ++i) {
        compiled_event& record = records[i];
        compiled_event& before = records[i - 1];
        auto& list = record.phoneme_list;
        // Records with no vowel, or ones already starting with a vowel, are left alone.
        if (std::none_of(list.begin(), list.end(),
                         [&](const std::string& p) { return names->is_vowel(p); }))
            continue;
        if (names->is_vowel(list.front())) continue;
        int32_t moved = 0;
        // Leading phonemes move one at a time until a vowel heads the list; a semivowel that is
        // not first stops the move and stays with its vowel. Example: with w a semivowel, k w a
        // moves only k.
        while (true) {
            if (names->category(list.front()) == category_number(phoneme_category::semivowel) &&
                moved > 0)
                break;
            before.phoneme_list.push_back(list.front());
            if (!record.phoneme_settings.empty()) {
                before.phoneme_settings.push_back(record.phoneme_settings.front());
                record.phoneme_settings.erase(record.phoneme_settings.begin());
            } else {
                before.phoneme_settings.push_back(k_default_setting);
            }
            ++before.next_onset_count;
            list.erase(list.begin());
            ++moved;
            // The list holds a vowel, so the loop stops before emptying it.
            if (names->is_vowel(list.front())) break;
        }
    }
}

int32_t synth_engine::compile_events() {
    event_window window = collect_window(kept_events, left_context, span_length, right_context);
    // An empty window or a full compiled queue does no work; the answer is 2 only once no event is
    // queued.
    if (window.empty || static_cast<int64_t>(compiled_queue.size()) >= compiled_queue_limit)
        return events.empty() ? 2 : 0;
    // With nothing kept back for the next pass, the right context is compiled as span and consumed
    // now.
    if (window.back == 0) {
        window.span += window.right;
        window.right = 0;
    }
    compiled_window compiled = compile_window(window);
    shift_onsets(compiled);
    // Only span records are queued, each advancing input_time by its duration; kept and right
    // records serve only as context.
    for (int32_t k = compiled.kept; k < compiled.kept + compiled.span; ++k) {
        const compiled_event& record = compiled.records[static_cast<std::size_t>(k)];
        compiled_queue.push_back(record);
        input_time.add(record.duration);
    }
    kept_events = window.back;
    // Drops the events before those kept back. Example: kept 0, span 8 and back 5 erase 3.
    const int64_t consumed = std::clamp<int64_t>(int64_t{window.kept} + window.span - window.back,
                                                 0, static_cast<int64_t>(events.size()));
    events.erase(events.begin(), events.begin() + consumed);
    return 0;
}

void synth_engine::distribute_durations(compiled_event& record) {
    const double total = record.duration;
    auto& d = record.phoneme_durations;
    const std::size_t n = std::min(record.phoneme_list.size(), d.size());
    std::vector<bool> vowel_like(n);
    double vowels = 0.0;
    double others = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // Without a language every phoneme counts as silence, which is vowel-like.
        const int32_t phone_class =
            language ? language->phones.get_class(record.phoneme_list[i]) : clf::phoneset::silence;
        vowel_like[i] = phone_class == clf::phoneset::vowel ||
                        phone_class == clf::phoneset::diphthong ||
                        phone_class == clf::phoneset::coda || phone_class == clf::phoneset::silence;
        (vowel_like[i] ? vowels : others) += d[i];
    }
    // Vowel-like phonemes get what the others leave, but at least 30 % of the total. Example: a
    // total of 1.0 with others at 0.8 gives target 0.3 and rest 0.7.
    const double target = std::max(0.3 * total, total - others);
    if (!record.phoneme_list.empty()) {
        const double rest = vowels != 0.0 ? total - target : total;
        for (std::size_t i = 0; i < n; ++i) {
            // A class whose durations sum to 0 keeps them.
            if (vowel_like[i] && vowels != 0.0) d[i] *= target / vowels;
            if (!vowel_like[i] && others != 0.0) d[i] *= rest / others;
        }
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < record.phoneme_settings.size()) d[i] *= record.phoneme_settings[i].duration_scale;
        sum += d[i];
    }
    // Rescales the durations so that they again sum to the total: durations summing to 1.2 against
    // a total of 1.0 are each divided by 1.2.
    if (sum != 0.0 && std::isfinite(sum))
        for (std::size_t i = 0; i < n; ++i) d[i] *= total / sum;
}

} // namespace tovek
