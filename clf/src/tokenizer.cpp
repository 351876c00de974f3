/*
 * Segments a sentence into words with a linear model over hashed character features. At each
 * character, the unigram, bigram and character-type features in windows around it are hashed with
 * CRC-32 into cells of per-position blocks of the weight table, signed by a second string hash,
 * and summed, and a positive sum starts a new word. The table's shape comes from six integer
 * parameters that checked_table_size validates, read from floats or from a text table. Subclasses
 * are scored through feature texts, while the class itself precomputes every feature's cell once
 * per sentence in thread-local buffers and gets the same sum.
 */
#include "clf/tokenizer.h"

#include "clf/char_class.h"
#include "jsm_numbers.h"

#include <array>
#include <cmath>
#include <string_view>
#include <typeinfo>
#include <utf8.h>

namespace clf {
namespace {

// The standard reflected CRC-32 table, built at compile time.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

// A feature's hash and sign, taken over its parts one after another, so the
// feature's text is never built. Both run over the bytes in order, so the
// parts give what their concatenation would.
struct feature_code {
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint32_t sign = 5381;

    // Both hashes fold bytes strictly in order, so add("a").add("_").add("b") equals hashing
    // "a_b", matching feature_hash and feature_sign of the joined text.
    feature_code& add(std::string_view bytes) {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            crc = crc_table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
            // Each byte is added as a signed char, so bytes from 0x80 up subtract, the same as in
            // feature_sign.
            sign = sign * 31u + static_cast<std::uint32_t>(
                                    static_cast<std::int32_t>(static_cast<signed char>(c)));
        }
        return *this;
    }
    std::uint32_t hash() const { return ~crc; }
    bool adds() const { return (sign & 1u) != 0; }
};

// Where a feature lands in its block, and whether it adds or subtracts.
struct feature_cell {
    std::uint32_t cell = 0;
    bool adds = false;
};

feature_cell cell_of(const feature_code& code, std::uint32_t block_size) {
    // The cell is the hash modulo the block size; the sign is the low bit of the second hash.
    return {code.hash() % block_size, code.adds()};
}

void apply(const feature_cell& f, const double* block, double& score) {
    if (f.adds)
        score += block[f.cell];
    else
        score -= block[f.cell];
}

// The character types in the order char_type names them.
constexpr std::array<std::string_view, 5> type_names = {" X ", " A ", " H ", " K ", " O "};

int type_index(const std::string& type) {
    for (std::size_t t = 0; t < type_names.size(); ++t)
        if (type == type_names[t]) return static_cast<int>(t);
    // Any other text maps to the last type, " O ".
    return 4;
}

// Buffers of one thread's sentences, reused.
struct segment_buffers {
    std::vector<feature_cell> unigrams, bigrams;
    std::vector<int> types;
    std::array<feature_cell, type_names.size()> type_unigrams;
    std::array<std::array<feature_cell, type_names.size()>, type_names.size()> type_bigrams;
};

std::int32_t truncate_to_int(float value) {
    // Truncation toward zero; values beyond the int32 range (and NaN) cannot
    // be parameters of a valid model and are mapped out of the limits.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return -1;
    return static_cast<std::int32_t>(value);
}

// A weight of the text form: decimal digits with an optional point and
// exponent only, so words such as "inf" or "nan" read as 0.0.
double decimal_weight(const std::string& field) {
    std::size_t i = 0;
    // Leading whitespace and one sign are skipped; the next character must be a digit or a point,
    // or the weight is 0.0.
    while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r')))
        ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    if (i == field.size() || !((field[i] >= '0' && field[i] <= '9') || field[i] == '.')) return 0.0;
    return detail::parse_double(field);
}

} // namespace

tokenizer::tokenizer(std::int32_t unigram_bits_, std::int32_t bigram_bits_,
                     std::int32_t unigram_window_, std::int32_t bigram_window_,
                     std::int32_t type_unigram_window_, std::int32_t type_bigram_window_,
                     double confidence_, double aggressiveness_)
    : unigram_bits(unigram_bits_), bigram_bits(bigram_bits_), unigram_window(unigram_window_),
      bigram_window(bigram_window_), type_unigram_window(type_unigram_window_),
      type_bigram_window(type_bigram_window_), confidence(confidence_),
      aggressiveness(aggressiveness_) {
    reset();
}

tokenizer::~tokenizer() = default;

std::string tokenizer::char_type(std::string character) const {
    auto it = character.begin();
    // Only the first code point is classified; space and NUL give " X ".
    const auto cp = static_cast<std::int32_t>(utf8::next(it, character.end()));
    const int bits = classify_char(cp);
    if (bits & (char_class::space | char_class::nul)) return " X ";
    if (bits & char_class::latin) return " A ";
    if (bits & char_class::kana) return " H ";
    if (bits & char_class::kanji) return " K ";
    return " O ";
}

std::uint32_t tokenizer::feature_hash(std::string feature) const {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : feature)
        crc = crc_table[(crc ^ byte) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

bool tokenizer::feature_sign(std::string feature) const {
    std::uint32_t h = 5381;
    for (char byte : feature) {
        h = h * 31u +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(byte)));
    }
    return (h & 1u) != 0;
}

void tokenizer::add_feature(std::string feature, std::uint32_t block_size, double* block) const {
    const std::uint32_t cell = feature_hash(feature) % block_size;
    // Adds +1 or -1 to the feature's cell, by its sign.
    block[cell] += feature_sign(std::move(feature)) ? 1.0 : -1.0;
}

void tokenizer::add_weight(std::string feature, std::uint32_t block_size, const double* block,
                           double& score) const {
    const std::uint32_t cell = feature_hash(feature) % block_size;
    if (feature_sign(std::move(feature)))
        score += block[cell];
    else
        score -= block[cell];
}

// Bigram windows may not exceed the unigram window, which sets the padding, and type windows may
// not exceed their own windows, since they reuse those blocks. With ub=bb=2, wu=3, wb=2: u=8, b=8,
// size 7*8 + 4*8 = 88.
std::int64_t tokenizer::checked_table_size(const std::int32_t (&p)[6]) {
    const std::int32_t ub = p[0], bb = p[1], wu = p[2], wb = p[3], tu = p[4], tb = p[5];
    // Bit counts up to 30 keep the shifts below in range.
    if (ub < 0 || ub > 30 || bb < 0 || bb > 30) return -1;
    if (wb < 0 || wb > wu || tu < 0 || tu > wu || tb < 0 || tb > wb) return -1;
    if (wu > max_window) return -1;
    // A block holds 2 << bits cells, that is 2^(bits+1).
    const std::int64_t u = std::int64_t{2} << ub;
    const std::int64_t b = std::int64_t{2} << bb;
    const std::int64_t size = (2 * std::int64_t{wu} + 1) * u + 2 * std::int64_t{wb} * b;
    if (size <= 0 || size > max_table_size) return -1;
    return size;
}

void tokenizer::take_parameters(const std::int32_t (&p)[6]) {
    unigram_bits = p[0];
    bigram_bits = p[1];
    unigram_window = p[2];
    bigram_window = p[3];
    type_unigram_window = p[4];
    type_bigram_window = p[5];
}

void tokenizer::reset() {
    const std::int32_t parameters[6] = {unigram_bits,  bigram_bits,         unigram_window,
                                        bigram_window, type_unigram_window, type_bigram_window};
    std::int64_t size = checked_table_size(parameters);
    // Weights restart at 0.0, variances at 1.0 and the running accuracy at 0.0, and the model
    // counts as not loaded.
    if (size < 0) size = 0; // parameters no model could have: an empty, unusable table
    weights.assign(static_cast<std::size_t>(size), 0.0);
    variances.assign(static_cast<std::size_t>(size), 1.0);
    loaded.store(false, std::memory_order_release);
    running_accuracy = 0.0;
}

bool tokenizer::load_floats(std::vector<float> values) {
    // Six parameter floats come first, then the weights. The parameters are validated before
    // anything changes, so a failure leaves the tokenizer as it was. Weights beyond those given
    // stay 0.0.
    if (values.size() < 8) return false;
    std::int32_t parameters[6];
    for (int i = 0; i < 6; ++i)
        parameters[i] = truncate_to_int(values[static_cast<std::size_t>(i)]);
    const std::int64_t size = checked_table_size(parameters);
    // A table of size 88 allows at most 94 values.
    if (size < 0 || static_cast<std::int64_t>(values.size()) > 6 + size) return false;
    take_parameters(parameters);
    reset();
    for (std::size_t m = 0; m + 6 < values.size(); ++m)
        weights[m] = static_cast<double>(values[m + 6]);
    loaded.store(true, std::memory_order_release);
    return true;
}

bool tokenizer::load_table(string_table rows) {
    // The first row holds six integer parameters and each later row one weight in its first field.
    // Every row is checked before anything changes, and rows beyond the table size are rejected.
    if (rows.size() < 2 || rows[0].size() != 6) return false;
    std::int32_t parameters[6];
    for (int i = 0; i < 6; ++i)
        parameters[i] = detail::parse_int(rows[0][static_cast<std::size_t>(i)]);
    const std::int64_t size = checked_table_size(parameters);
    if (size < 0 || static_cast<std::int64_t>(rows.size()) > size + 1) return false;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r].empty()) return false;
    take_parameters(parameters);
    reset();
    for (std::size_t r = 1; r < rows.size(); ++r)
        weights[r - 1] = decimal_weight(rows[r][0]);
    loaded.store(true, std::memory_order_release);
    return true;
}

// c is the sentence padded with unigram_window spaces on each side, and i the padded index of the
// character before which a boundary may fall. Character types reuse the first
// 2*type_unigram_window+1 unigram blocks, and type pairs the first 2*type_bigram_window bigram
// blocks.
double tokenizer::boundary_score(const string_list& c, std::size_t i) const {
    const std::uint32_t u = 2u << unigram_bits;
    const std::uint32_t b = 2u << bigram_bits;
    const std::size_t wu = static_cast<std::size_t>(unigram_window);
    const std::size_t wb = static_cast<std::size_t>(bigram_window);
    const double* unigram = weights.data();
    const double* bigram = weights.data() + (2 * wu + 1) * u;
    double score = 0.0;
    for (std::size_t j = 0; j <= 2 * wu; ++j)
        add_weight(c[i - wu + j], u, unigram + j * u, score);
    for (std::size_t j = 0; j <= 2 * static_cast<std::size_t>(type_unigram_window); ++j)
        add_weight(char_type(c[i - wu + j]), u, unigram + j * u, score);
    for (std::size_t k = 0; k < 2 * wb; ++k)
        add_weight(c[i - wb + k] + "_" + c[i - wb + k + 1], b, bigram + k * b, score);
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(type_bigram_window); ++k)
        add_weight(char_type(c[i - wb + k]) + "_" + char_type(c[i - wb + k + 1]), b, bigram + k * b,
                   score);
    return score;
}

// A positive score at character k starts a new word before it, except at the first character,
// where the last word is still empty: "ab" with a positive score at b gives "a" and "b".
string_list tokenizer::segment(string_list characters) const {
    string_list words;
    if (characters.empty()) return words;
    // A table that no model could size (only from a constructor given
    // impossible parameters) has no boundaries to offer.
    if (weights.empty()) {
        // The whole sentence becomes one word.
        words.push_back(join(characters, '\0'));
        return words;
    }
    const std::size_t pad = static_cast<std::size_t>(unigram_window);
    string_list padded(pad, " ");
    padded.insert(padded.end(), characters.begin(), characters.end());
    padded.insert(padded.end(), pad, " ");
    // A subclass may score features its own way: it gets them as texts.
    const bool own_features = typeid(*this) == typeid(tokenizer);
    // prepared_boundary_score reads the thread's buffers, so they are filled for this sentence
    // just before the loop.
    if (own_features) prepare_features(padded, characters.size());
    words.emplace_back();
    for (std::size_t k = 0; k < characters.size(); ++k) {
        const double score =
            own_features ? prepared_boundary_score(pad + k) : boundary_score(padded, pad + k);
        if (score > 0.0 && !words.back().empty()) words.emplace_back();
        words.back() += characters[k];
    }
    // Only empty character strings can leave the last word empty.
    if (words.back().empty()) words.pop_back();
    return words;
}

namespace {
// Shared by every tokenizer on the thread; prepare_features and the scoring loop of one segment
// call must not be interleaved with another.
thread_local segment_buffers buffers;
}

void tokenizer::prepare_features(const string_list& padded, std::size_t count) const {
    const std::uint32_t u = 2u << unigram_bits;
    const std::uint32_t b = 2u << bigram_bits;
    const std::size_t pad = static_cast<std::size_t>(unigram_window);
    const std::size_t wu = pad, wb = static_cast<std::size_t>(bigram_window);
    const std::size_t tu = static_cast<std::size_t>(type_unigram_window);
    const std::size_t tb = static_cast<std::size_t>(type_bigram_window);

    // Each character's unigram and each neighbouring pair's bigram, once.
    buffers.unigrams.resize(padded.size());
    for (std::size_t p = 0; p < padded.size(); ++p)
        buffers.unigrams[p] = cell_of(feature_code().add(padded[p]), u);
    buffers.bigrams.resize(padded.size());
    for (std::size_t p = 0; p + 1 < padded.size(); ++p)
        buffers.bigrams[p] = cell_of(feature_code().add(padded[p]).add("_").add(padded[p + 1]), b);

    // Types only where a window looks at them, as the scoring by texts
    // classifies them (a character it never classifies may be anything).
    buffers.types.assign(padded.size(), -1);
    const auto classify = [&](std::size_t from, std::size_t to) {
        for (std::size_t p = from; p < to && p < padded.size(); ++p)
            if (buffers.types[p] < 0)
                buffers.types[p] = type_index(tokenizer::char_type(padded[p]));
    };
    // Type unigrams read padded[i - wu + j] for i from pad to pad+count-1 and j up to 2*tu, so the
    // exclusive end is pad+count-wu+2*tu; type bigrams read up to pad+count-1-wb+2*tb.
    classify(pad - wu, pad + count - wu + 2 * tu);
    if (tb > 0) classify(pad - wb, pad + count - wb + 2 * tb);

    // The five type unigram codes and twenty-five type bigram codes do not depend on the sentence.
    for (std::size_t t = 0; t < type_names.size(); ++t) {
        buffers.type_unigrams[t] = cell_of(feature_code().add(type_names[t]), u);
        for (std::size_t r = 0; r < type_names.size(); ++r)
            buffers.type_bigrams[t][r] =
                cell_of(feature_code().add(type_names[t]).add("_").add(type_names[r]), b);
    }
}

double tokenizer::prepared_boundary_score(std::size_t i) const {
    const std::uint32_t u = 2u << unigram_bits;
    const std::uint32_t b = 2u << bigram_bits;
    const std::size_t wu = static_cast<std::size_t>(unigram_window);
    const std::size_t wb = static_cast<std::size_t>(bigram_window);
    const double* unigram = weights.data();
    const double* bigram = weights.data() + (2 * wu + 1) * u;
    double score = 0.0;
    // The same features in the same order as boundary_score, so the sum is
    // the same to the last bit.
    for (std::size_t j = 0; j <= 2 * wu; ++j)
        apply(buffers.unigrams[i - wu + j], unigram + j * u, score);
    for (std::size_t j = 0; j <= 2 * static_cast<std::size_t>(type_unigram_window); ++j)
        apply(buffers.type_unigrams[static_cast<std::size_t>(buffers.types[i - wu + j])],
              unigram + j * u, score);
    for (std::size_t k = 0; k < 2 * wb; ++k)
        apply(buffers.bigrams[i - wb + k], bigram + k * b, score);
    for (std::size_t k = 0; k < 2 * static_cast<std::size_t>(type_bigram_window); ++k)
        apply(buffers.type_bigrams[static_cast<std::size_t>(buffers.types[i - wb + k])]
                                  [static_cast<std::size_t>(buffers.types[i - wb + k + 1])],
              bigram + k * b, score);
    return score;
}

// Computes s·sqrt(sqrt(b² − q) − b), where l = log((1 − x)(1 + x)) and b and q are built from l,
// with the sign s taken from x.
float tokenizer::inverse_erf(float x) {
    const float s = x < 0 ? -1.0f : 1.0f;
    const float l = std::log((1.0f - x) * (1.0f + x));
    const float b = static_cast<float>(static_cast<double>(0.5f * l) + 4.330746686822499);
    const float q = static_cast<float>(static_cast<double>(l) * 6.802721088435375);
    return s * std::sqrt(std::sqrt(b * b - q) - b);
}

} // namespace clf
