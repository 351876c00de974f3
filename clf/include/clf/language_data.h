// The language data files of the "clf-data" folder, registered by name as
// unloaded resource chains. Nothing is read until an environment asks.
#pragma once

#include "clf/resource.h"

#include <array>
#include <memory>
#include <string>

namespace clf {

struct language_data_row {
    enum class chain {
        table,           // file, table
        table_dict,      // file, table, dict
        table_multidict, // file, table, multidict
        binary_jsm,      // file, binary, jsm
        binary_float,    // file, binary, float
    };

    const char* name;
    const char* file; // begins with "/"; appended to the folder unchanged
    chain kind;
    int split_flags; // table rows only
    int layout;      // multidict rows only
};

// Every data file, in registration order.
const std::array<language_data_row, 18>& language_data_table();

// The row's chain, innermost a file resource on folder + file.
std::unique_ptr<resource> make_language_resource(const language_data_row& row,
                                                 const std::string& folder);

// Registers every row in order, replacing resources of the same names. No file
// is opened, so a missing folder or file shows only at the first load.
void register_language_resources(const std::string& folder);

} // namespace clf
