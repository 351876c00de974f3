// Answers, for a phoneme name, its category, whether the voice or its
// language knows it and which language phoneme index stands for it. The
// voice's own category map wins over the language's phone classes.
//
// Never changes after construction; copies share the environment.
#pragma once

#include "tovek/phoneme_category.h"

#include "config/voice_config.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace clf {
class environment;
}

namespace tovek {

class phoneme_categorizer {
public:
    // The voice's category map is its configuration's value_pairs.
    phoneme_categorizer(std::shared_ptr<clf::environment> environment, const voice_config& config);

    int32_t category(const std::string& name) const;
    bool is_known(const std::string& name) const;
    // The language's index; for a name it does not know, the substitute of
    // the voice's map; otherwise -1.
    int32_t phoneme_index(const std::string& name) const;
    // The language's index, else the phone count plus the name's position in
    // the voice map's iteration order, else -1.
    int32_t extended_index(const std::string& name) const;
    // The language's phone names, then every name of the voice's map.
    std::vector<std::string> inventory() const;
    bool is_outside_language(const std::string& name) const;
    bool is_vowel(const std::string& name) const;
    bool is_pause(const std::string& name) const;

    const std::shared_ptr<clf::environment>& environment() const { return environment_; }

private:
    int32_t find(const std::string& name) const;

    std::shared_ptr<clf::environment> environment_;
    std::unordered_map<std::string, std::string> category_names_;
    std::unordered_map<std::string, int32_t> substitutes_;
};

} // namespace tovek
