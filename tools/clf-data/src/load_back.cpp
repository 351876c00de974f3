/*
 * Reads files the tool has written back through the library's resource classes and throws
 * tool_error when any of them is refused. Each loader wraps a file_resource, named by the file and
 * pathed as folder + file, in a table_resource. It then hands that to a dictionary or phone set.
 * check_readings ties a loaded dictionary to a loaded phone set.
 */
#include "load_back.h"

#include "convert.h"

#include "clf/data_resources.h"

namespace clfdata {

namespace {

std::unique_ptr<clf::table_resource> table(const std::string& folder, const std::string& file,
                                           int flags) {
    // The tool gives full paths itself: no data-directory prefix.
    static const bool no_prefix = (clf::set_data_dir(""), true);
    (void)no_prefix;
    return std::make_unique<clf::table_resource>(
        std::make_unique<clf::file_resource>(file, folder + file), flags);
}

} // namespace

std::unique_ptr<clf::multidict_resource>
load_multidict(const std::string& folder, const std::string& file, int flags, int layout) {
    auto dict = std::make_unique<clf::multidict_resource>(table(folder, file, flags), layout);
    if (!dict->load()) throw tool_error(file + ": the dictionary chain does not load");
    return dict;
}

std::unique_ptr<clf::dict_resource> load_dict(const std::string& folder, const std::string& file) {
    auto dict = std::make_unique<clf::dict_resource>(table(folder, file, 2));
    if (!dict->load()) throw tool_error(file + ": the dictionary chain does not load");
    return dict;
}

std::unique_ptr<clf::phoneset> load_phoneset(const std::string& folder, const std::string& file,
                                             bool strip_digits) {
    auto rows = table(folder, file, 2);
    if (!rows->load()) throw tool_error(file + ": the phone list does not load");
    auto phones = std::make_unique<clf::phoneset>();
    phones->strip_digits = strip_digits;
    if (!phones->load(rows->rows) || !phones->is_loaded())
        throw tool_error(file + ": the phone set refuses the list");
    return phones;
}

void check_readings(const clf::multidict_resource& dict, const clf::phoneset& phones,
                    const std::string& what) {
    for (const auto& [key, readings] : dict.entries)
        for (const auto& reading : readings)
            for (const auto& p : reading)
                if (phones.find(p) < 0)
                    throw tool_error(what + ": '" + key + "' uses the unknown phone '" + p + "'");
}

} // namespace clfdata
