/*
 * Builds the content of resource chains: text from a file or from another text resource, tables
 * cut from text, raw file bytes, and floats decoded from binary16 bytes. Each load takes the
 * resource's own mutex, returns at once when already loaded, and loads its source. It then copies
 * what it needs, marks itself loaded and releases the source recursively, so the content is not
 * held twice in the chain. unload, called with the mutex held, swaps each container with an empty
 * one so its memory is freed rather than only cleared.
 */
#include "clf/data_resources.h"

#include <cstring>
#include <fstream>
#include <limits>

namespace clf {
namespace {

float half_to_float(std::uint16_t h) {
    const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
    const std::uint32_t m = h & 0x7FFFu;
    std::uint32_t bits;
    if (m < 1024) {
        float magnitude = static_cast<float>(m) * 0x1p-24f; // exact
        std::memcpy(&bits, &magnitude, sizeof bits);
    } else if (m < 31744) {
        // Normal numbers: adding 112 << 10 rebiases the exponent from 15 to 127 before the shift
        // into float position. 0x3C00 gives (15360 + 114688) << 13 = 0x3F800000, that is 1.0.
        bits = (m + 114688u) << 13;
    } else {
        // Infinities and NaNs: adding 224 << 10 moves exponent 31 to 255 and keeps the payload
        // bits.
        bits = (m + 229376u) << 13;
    }
    bits |= sign;
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

} // namespace

string_resource::string_resource(std::unique_ptr<resource> source) {
    adopt_source(std::move(source));
}

bool string_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true;
    if (!source) return false;
    if (!source->load()) return false;
    if (auto* text_source = dynamic_cast<string_resource*>(source.get())) {
        text = text_source->text;
    } else if (auto* file = dynamic_cast<file_resource*>(source.get())) {
        text = read_text_file(file->full_path());
    } else {
        throw cast_error();
    }
    loaded = true;
    source->release(true);
    return true;
}

void string_resource::unload() {
    if (!loaded) return;
    loaded = false;
    std::string().swap(text);
}

table_resource::table_resource(std::unique_ptr<resource> source, int flags_) : flags(flags_) {
    adopt_source(std::move(source));
}

bool table_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true;
    if (!source) return false;
    // A file is wrapped once in a text resource, which the table keeps.
    if (dynamic_cast<file_resource*>(source.get()))
        source = std::make_unique<string_resource>(std::move(source));
    if (!source->load()) return false;
    auto* text_source = dynamic_cast<string_resource*>(source.get());
    if (!text_source) throw cast_error();

    // A comma flag wins over blank, and blank over tab. With none of them set, nothing is cut and
    // rows is left as it is.
    char separator = 0;
    if (flags & split_comma)
        separator = ',';
    else if (flags & split_blank)
        separator = ' ';
    else if (flags & split_tab)
        separator = '\t';
    if (separator != 0) rows = split_table(text_source->text, separator, true);
    // With blank separation, "a  b" cuts to "a", "", "b", and the empty field is removed here.
    if (flags & drop_empty_fields) {
        for (string_list& row : rows)
            std::erase_if(row, [](const std::string& f) { return f.empty(); });
    }
    loaded = true;
    source->release(true);
    return true;
}

void table_resource::unload() {
    if (!loaded) return;
    loaded = false;
    string_table().swap(rows);
}

binary_resource::binary_resource(std::unique_ptr<resource> source) {
    adopt_source(std::move(source));
}

bool binary_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true; // keep the bytes already read
    // With no source there is nothing to read, so the resource counts as loaded with whatever data
    // it already holds.
    if (!source) {
        loaded = true;
        return true;
    }
    if (!source->load()) return false;
    auto* file = dynamic_cast<file_resource*>(source.get());
    if (!file) throw cast_error();

    std::ifstream in(file->full_path(), std::ios::binary);
    if (!in.is_open()) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    // The byte count is 32-bit: a larger file cannot be held, and a short
    // read would hand garbage to the model parser.
    if (end < 0 || end > std::numeric_limits<std::int32_t>::max()) return false;
    in.seekg(0, std::ios::beg);
    auto bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(end));
    in.read(reinterpret_cast<char*>(bytes.get()), end);
    if (in.gcount() != end) return false;

    data = std::move(bytes);
    size = static_cast<std::int32_t>(end);
    loaded = true;
    source->release(true);
    return true;
}

void binary_resource::unload() {
    if (!loaded) return;
    loaded = false;
    data.reset();
}

const binary_resource* load_binary_source(const std::unique_ptr<resource>& source) {
    if (!source) return nullptr;
    auto* bytes = dynamic_cast<binary_resource*>(source.get());
    // A source of another kind is a broken chain and throws, while a failed load returns null
    // instead.
    if (!bytes) throw resource::cast_error();
    if (!bytes->load()) return nullptr;
    return bytes;
}

float_resource::float_resource(std::unique_ptr<resource> source) {
    adopt_source(std::move(source));
}

bool float_resource::load() {
    std::lock_guard<std::mutex> lock(mutex);
    if (loaded) return true;
    const binary_resource* bytes = load_binary_source(source);
    if (!bytes) return false;

    std::vector<float> decoded;
    // An odd final byte is ignored, and count is zero once unload has reset data. The bytes 0x00
    // 0x3C form the word 0x3C00, which decodes to 1.0.
    const std::int32_t count = bytes->data ? bytes->size / 2 : 0;
    decoded.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint16_t word = static_cast<std::uint16_t>(
            bytes->data[2 * i] | (static_cast<std::uint16_t>(bytes->data[2 * i + 1]) << 8));
        decoded.push_back(half_to_float(word));
    }
    values = std::move(decoded);
    loaded = true;
    source->release(true);
    return true;
}

void float_resource::unload() {
    if (!loaded) return;
    loaded = false;
    std::vector<float>().swap(values);
}

} // namespace clf
