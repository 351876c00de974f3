/*
 * Builds two kinds of in-memory dictionaries from a table resource. dict_resource maps the first
 * cell of a row to the remaining cells, and multidict_resource keeps a list of readings per key,
 * parsing rows in one of four formats. Both load lazily under their mutex and go through
 * load_source_table, which loads the wrapped source and requires it to be a table. Both release
 * the source once its rows are copied into the entries, and unload clears the entries so that a
 * later load reads the source again.
 */
#include "clf/dictionary.h"

#include "clf/data_resources.h"

namespace clf {
namespace {

// Drops at most one leading '[' and one trailing ']', each checked on its own; e.g. "[abc]" and
// "[abc" both give "abc", and "]" gives "".
std::string cut_brackets(std::string text) {
    if (!text.empty() && text.front() == '[') text.erase(0, 1);
    if (!text.empty() && text.back() == ']') text.pop_back();
    return text;
}

// An empty row, or a row whose first cell is empty, never counts as a comment.
bool is_comment(const string_list& row, char mark) {
    return !row.empty() && !row[0].empty() && row[0][0] == mark;
}

// The source, loaded, as the table both dictionaries are built from; null
// when it cannot be loaded.
const table_resource* load_source_table(const std::unique_ptr<resource>& source) {
    if (!source || !source->load()) return nullptr;
    const auto* table = dynamic_cast<const table_resource*>(source.get());
    // A loaded source that is not a table is an error, so callers get cast_error rather than
    // false.
    if (!table) throw resource::cast_error();
    return table;
}

} // namespace

// Removes the first '(' through the first ')' after it, parentheses included, and later pairs
// stay; e.g. "read(2)" gives "read", while "a(b" has no closing parenthesis and comes back whole.
std::string remove_parenthesized(const std::string& text) {
    const std::size_t open = text.find('(');
    if (open == std::string::npos) return text;
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos) return text;
    return text.substr(0, open) + text.substr(close + 1);
}

dict_resource::dict_resource(std::unique_ptr<resource> source) {
    adopt_source(std::move(source));
}

bool dict_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    // Later calls return at once without touching the source.
    if (loaded) return true;
    const table_resource* table = load_source_table(source);
    if (!table) return false;
    for (const string_list& row : table->rows) {
        if (row.empty()) continue;
        // A later row with the same key replaces the earlier one, and a row holding only a key
        // maps to an empty list.
        entries[row[0]] = string_list(row.begin() + 1, row.end());
    }
    loaded = true;
    source->release(true);
    return true;
}

void dict_resource::unload() {
    if (!loaded) return;
    loaded = false;
    entries.clear();
}

multidict_resource::multidict_resource(std::unique_ptr<resource> source, int format_)
    : format(format_) {
    adopt_source(std::move(source));
}

bool multidict_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true;
    const table_resource* table = load_source_table(source);
    if (!table) return false;
    // The format is checked only after the source loads, so an unloadable source returns false
    // whatever the format.
    if (format < format_plain || format > format_bracketed) throw cast_error();

    // Readings pile up per key in row order, so a caller taking front() gets the first row seen
    // for that key.
    auto add = [this](const std::string& key, const string_list& reading) {
        entries[key].push_back(reading);
    };
    for (const string_list& row : table->rows) {
        switch (format) {
            case format_plain:
                if (row.empty()) break;
                // Only this format and the variants format lowercase their keys.
                add(to_lower(row[0]), string_list(row.begin() + 1, row.end()));
                break;
            case format_variants:
                if (row.empty() || is_comment(row, ';')) break;
                // E.g. a row keyed "Read(2)" is filed under "read", adding one more reading to the
                // same key as a plain "READ" row.
                add(to_lower(remove_parenthesized(row[0])),
                    string_list(row.begin() + 1, row.end()));
                break;
            case format_two_keys: {
                // At least three cells guarantee a non-empty reading, so front() and back() below
                // are valid.
                if (row.size() < 3 || is_comment(row, '#')) break;
                string_list reading(row.begin() + 2, row.end());
                // Only the first cell loses a leading '[' and only the last cell a trailing ']';
                // with a single reading cell both apply, e.g. "[abc]" becomes "abc".
                if (!reading.front().empty() && reading.front().front() == '[')
                    reading.front().erase(0, 1);
                if (!reading.back().empty() && reading.back().back() == ']')
                    reading.back().pop_back();
                add(row[0], reading);
                // The reading is also filed under the second key, but never twice under the same
                // key from one row.
                if (row[1] != row[0]) add(row[1], reading);
                break;
            }
            case format_bracketed:
                if (row.empty() || is_comment(row, '/')) break;
                // The reading is always a one-element list: the second cell, or the key itself
                // when the row has a single cell.
                add(row[0], string_list{cut_brackets(row.size() > 1 ? row[1] : row[0])});
                break;
        }
    }
    loaded = true;
    source->release(true);
    return true;
}

void multidict_resource::unload() {
    if (!loaded) return;
    loaded = false;
    entries.clear();
}

} // namespace clf
