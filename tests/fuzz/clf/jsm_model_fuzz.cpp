// Feeds arbitrary bytes to the joint-sequence model readers, as a binary
// model file and as the text form, and decodes a few words with whatever
// loads.
#include "clf/data_resources.h"
#include "clf/jsm.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void decode_some(const clf::jsm_model& model) {
    for (const char* word : {"", "a", "ab", "hello", "\xE3\x81\x82\xE3\x81\x84", "a,b#_"})
        model.word_to_phonemes(word);
    // Long enough for the scores to leave the range of a double.
    model.word_to_phonemes(std::string(48, 'a') + std::string(16, 'b'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_unique<clf::binary_resource>(nullptr);
    bytes->data = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(bytes->data.get(), data, size);
    bytes->size = static_cast<std::int32_t>(size);
    clf::jsm_resource binary(std::move(bytes));
    if (binary.load()) {
        clf::jsm_model model;
        if (model.load_resource(&binary)) {
            // Small limits keep the decoder's work bounded for any header.
            if (model.max_letters > 4) model.max_letters = 4;
            decode_some(model);
        }
    }

    const std::string text(reinterpret_cast<const char*>(data), size);
    clf::jsm_model model;
    if (model.load_table(clf::split_table(text, ' ', true))) {
        if (model.max_letters > 4) model.max_letters = 4;
        decode_some(model);
    }
    return 0;
}
