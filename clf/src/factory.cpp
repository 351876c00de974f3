/*
 * Creates the environment for a language name, throwing for an unknown one, and stores in it a
 * weak pointer to itself that its methods use to share ownership with records and items.
 */
#include "clf/languages.h"

namespace clf {

std::shared_ptr<environment> make_environment(std::string language, std::string phoneset) {
    std::shared_ptr<environment> env;
    if (language == "english")
        env = std::make_shared<english_environment>(std::move(phoneset));
    else if (language == "mandarin")
        env = std::make_shared<mandarin_environment>(std::move(phoneset));
    else if (language == "japanese")
        env = std::make_shared<japanese_environment>(std::move(phoneset));
    else
        throw environment::invalid_language_error(language);
    // Without this, self.lock() stays empty and every record built later has no environment.
    env->self = env;
    return env;
}

} // namespace clf
