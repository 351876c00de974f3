// The Japanese environment with the romaji phone list, from the committed
// language data of the source folder (ATELIER_CLF_DATA_DIR, set by the test
// targets).
#pragma once

#include "clf/environment.h"
#include "clf/language_data.h"
#include "clf/languages.h"
#include "clf/resource.h"

#include <memory>
#include <string>

namespace engine_test {

inline std::shared_ptr<clf::environment> japanese_environment() {
    static const std::shared_ptr<clf::environment> env = [] {
        clf::set_data_dir("");
        clf::register_language_resources(ATELIER_CLF_DATA_DIR);
        auto made = clf::make_environment("japanese", "romaji");
        made->load();
        return made;
    }();
    return env;
}

} // namespace engine_test
