// The Japanese environment with the romaji phone list, from the committed
// language data of the source folder.
#pragma once

#include "clf/environment.h"
#include "clf/language_data.h"
#include "clf/languages.h"
#include "clf/resource.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace engine_test {

inline std::shared_ptr<clf::environment> japanese_environment() {
    static const std::shared_ptr<clf::environment> env = [] {
        const char* source = std::getenv("ATELIER_SOURCE_DIR");
        clf::set_data_dir("");
        clf::register_language_resources(std::string(source ? source : ".") + "/clf-data");
        auto made = clf::make_environment("japanese", "romaji");
        made->load();
        return made;
    }();
    return env;
}

} // namespace engine_test
