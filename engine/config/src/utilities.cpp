/*
 * Helpers shared by the config code: reading a whole file as bytes or as raw floats, splitting on
 * a separator, converting between note names, note numbers and frequencies, and printf-style
 * formatting of one double.
 */
#include "config/utilities.h"

#include "c_numbers.h"
#include "clf/strings.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

namespace tovek {

// Raw float files are little-endian words copied as they are.
static_assert(std::endian::native == std::endian::little);

std::string read_file(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Every failure, including an unopenable, empty or non-regular file and a short read, gives
    // the same empty string as an empty file.
    if (file == nullptr) return {};
    std::string data;
    struct stat info {};
    // A folder opens too on Linux; it must read as no data.
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        data.resize(size);
        if (std::fread(data.data(), 1, size, file) != size) data.clear();
    }
    std::fclose(file);
    return data;
}

std::vector<float> read_raw_file(const std::string& path) {
    const std::string data = read_file(path);
    // Trailing bytes short of a whole float are dropped: 10 bytes give 2 values.
    std::vector<float> words(data.size() / 4, 0.0f);
    if (!words.empty()) std::memcpy(words.data(), data.data(), words.size() * 4);
    return words;
}

std::vector<std::string> split_fields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    // Runs of separators count as one and leading ones are skipped, but a trailing one adds an
    // empty field: "a  b " gives a, b and an empty field, and "  " gives one empty field.
    if (text.empty()) return fields;
    std::size_t i = 0;
    while (i < text.size() && text[i] == separator) ++i;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && text[i] != separator) ++i;
        fields.emplace_back(text, start, i - start);
        while (i < text.size() && text[i] == separator) ++i;
    }
    if (text.back() == separator) fields.emplace_back();
    return fields;
}

std::vector<std::vector<std::string>> split_table(const std::string& text, char separator,
                                                  bool drop_trailing_empty) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : clf::split_lines(text, drop_trailing_empty))
        rows.push_back(split_fields(line, separator));
    return rows;
}

std::int32_t parse_note_name(const std::string& name) {
    const std::string lower = clf::to_lower(name);
    if (lower.size() < 2 || lower.size() > 3) return -1;
    static constexpr int pitch_classes[] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    const char letter = lower.front();
    if (letter < 'a' || letter > 'g') return -1;
    const char octave = lower.back();
    if (octave < '0' || octave > '9') return -1;
    int accidental = 0;
    // Any middle character other than '#' or 's' counts as a flat.
    if (lower.size() == 3) accidental = (lower[1] == '#' || lower[1] == 's') ? 1 : -1;
    // Octave digit d adds 12 * (d + 1): "A4" is 9 + 60 = 69 and "c#4" is 61, so results run from
    // "cb0" = 11 to "b#9" = 132.
    return pitch_classes[letter - 'a'] + 12 * (octave - '0' + 1) + accidental;
}

std::string note_name(std::int32_t note) {
    static const char* const names[] = {"C",  "C#", "D",  "D#", "E",  "F",
                                        "F#", "G",  "G#", "A",  "A#", "B"};
    const std::int64_t n = note;
    std::int64_t octave = n / 12;
    std::int64_t pitch_class = n % 12;
    // Floor division, so negatives work: -1 gives pitch class 11 in octave -1, written "B-2",
    // while 60 gives "C4".
    if (pitch_class < 0) {
        pitch_class += 12;
        --octave;
    }
    return names[pitch_class] + std::to_string(octave - 1);
}

float note_to_frequency(std::int32_t note) {
    // Widened before subtracting; note 69 gives 440 Hz and note 81 gives 880 Hz.
    const float semitones = static_cast<float>(std::int64_t{note} - 69);
    return 440.0f * exp2f(semitones / 12.0f);
}

std::string format_double(const char* format, double value) {
    const int length = detail::c_snprintf(nullptr, 0, format, value);
    if (length < 0) throw std::length_error("string too long");
    std::string text(static_cast<std::size_t>(length), '\0');
    // The extra byte is room for the terminator, which std::string keeps past size().
    detail::c_snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

} // namespace tovek
