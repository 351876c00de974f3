#pragma once
// Format checks of the written files: each file is cut the way its resource
// chain cuts it and the rows are held against what its reader accepts.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace clfdata {

using table_rows = std::vector<std::vector<std::string>>;

// Rows as a table resource with the given split flags makes them
// (2: one blank, 16: empty fields dropped).
table_rows split_rows(const std::string& text, int flags);

// A phone list: every row two fields, a known class, names usable as model
// symbols, no name repeated, and (when digits are stripped on lookup) no
// name ending in a digit. Returns the names; throws tool_error otherwise.
std::set<std::string> check_phone_list(const std::string& text, bool strip_digits);

// A multidict in the given layout: returns key -> readings as the reader
// keeps them (first reading first). Every phoneme of every reading must be
// in `phones` when that set is not empty.
std::map<std::string, std::vector<std::vector<std::string>>>
check_multidict(const std::string& text, int flags, int layout, const std::set<std::string>& phones,
                bool strip_digits);

// A one-reading dict: every row a key and at least one non-empty field.
std::map<std::string, std::vector<std::string>> check_dict(const std::string& text, int flags);

} // namespace clfdata
