// A minimal language environment for the tests of the shared environment
// machinery: fixed resource names under a prefix and a settable language.
#pragma once

#include "clf/environment.h"
#include "clf/segmentation.h"

#include <memory>
#include <string>

namespace clf_test {

// The resource names are "<prefix>-dict", "<prefix>-jsm" and "<prefix>-phones", and the phoneset
// name is fixed as "test".
class test_environment : public clf::environment {
public:
    test_environment(std::string language_, std::string prefix) : prefix_(std::move(prefix)) {
        language = std::move(language_);
        phoneset_name = "test";
    }

    // make stores a weak pointer to the new object in self, which split and segment lock to hand
    // the environment to split_sentence; an object built without make has an empty self.
    static std::shared_ptr<test_environment> make(std::string language, std::string prefix) {
        auto env = std::make_shared<test_environment>(std::move(language), std::move(prefix));
        env->self = env;
        return env;
    }

    void split(clf::phrase& p) override {
        p.items = clf::split_sentence(self.lock(), p.text, true);
    }
    void segment(clf::phrase& p, bool merge, bool romanize) override {
        auto items = clf::split_sentence(self.lock(), p.text, true);
        if (merge) items = clf::merge_punctuation(self.lock(), std::move(items));
        for (auto& item : items)
            pronounce(item, romanize);
        p.items = std::move(items);
    }
    // The romanize flag is ignored; only word items get records, from the dictionary lookup split
    // into syllables.
    void pronounce(clf::text_item& item, bool) override {
        if (item.kind == clf::text_item::word) item.records = syllabify(lookup(item.text));
    }
    void pronounce_record(clf::word_record& record) override {
        record.phonemes = lookup(record.text);
    }

    std::string dictionary_name() override { return prefix_ + "-dict"; }
    std::string g2p_model_name() override { return prefix_ + "-jsm"; }
    std::string phone_list_name() override { return prefix_ + "-phones"; }

private:
    std::string prefix_;
};

} // namespace clf_test
