// Resource kinds that turn a registered file into text, a table of fields, a
// byte buffer or an array of floats decoded from 16-bit halves.
#pragma once

#include "clf/resource.h"
#include "clf/strings.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace clf {

// A whole text; its source is a file or another string resource.
class string_resource : public resource {
public:
    explicit string_resource(std::unique_ptr<resource> source);
    bool load() override;
    void unload() override;

    std::string text;
};

// Rows of fields cut from a text. The separator is the first of the comma,
// blank and tab bits that is set; with none, the table stays empty.
class table_resource : public resource {
public:
    static constexpr int split_comma = 1;
    static constexpr int split_blank = 2;
    static constexpr int split_tab = 4;
    static constexpr int drop_empty_fields = 16;

    table_resource(std::unique_ptr<resource> source, int flags);
    bool load() override;
    void unload() override;

    string_table rows;
    int flags;
};

// A file's bytes. Without a source it counts as loaded with whatever it holds.
class binary_resource : public resource {
public:
    explicit binary_resource(std::unique_ptr<resource> source);
    bool load() override;
    void unload() override;

    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t size = 0;
};

// The source of a decoding resource as the bytes it decodes, loaded; null
// without a source or when it cannot be loaded (so a later lookup tries
// again). Another kind of source throws resource::cast_error before anything
// is read.
const binary_resource* load_binary_source(const std::unique_ptr<resource>& source);

// Little-endian binary16 numbers of a binary source, widened exactly.
class float_resource : public resource {
public:
    explicit float_resource(std::unique_ptr<resource> source);
    bool load() override;
    void unload() override;

    std::vector<float> values;
};

} // namespace clf
