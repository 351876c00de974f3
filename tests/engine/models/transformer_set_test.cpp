/*
 * Tests transformer_set loading, ordering, copying and blending. A blob is a header of record
 * count N and a has-default flag, an optional default simple_transformer, then N voice records.
 * Loading keeps the transformers in a list ordered by target_f0 and adds one neutral, non-voice
 * transformer keyed by the set's source_f0. Load outcomes come from a table of cases run on fresh
 * sets. Other tests check where the neutral lands, insert order, the save_blob round trip, deep
 * copy and assignment, and how transform blends neighbouring entries by F0 and adds the default's
 * deltas.
 */
#include "models/transformer_set.h"

#include "models/simple_transformer.h"
#include "models/voice_transformer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/blob_writer.h"
#include "scratch_dir.h"

namespace {

using tovek::simple_transformer;
using tovek::transformer_base;
using tovek::transformer_set;
using tovek::vector_pair;
using tovek::voice_transformer;
using tovek::fixtures::blob_writer;

const float nan_value = std::numeric_limits<float>::quiet_NaN();

// Deltas of a voice record with K = 1, D = 2, sizes 2 and 3, all derived from
// one base value so that blends are easy to read.
vector_pair deltas_of(float base) {
    // Sizes 2 and 3 with scalar base / 10; base 10 gives {10, 11}, {12, 13, 14} and 1.
    return {{base, base + 1}, {base + 2, base + 3, base + 4}, base / 10};
}

blob_writer& add_voice(blob_writer& w, float source_f0, float target_f0, float base) {
    const vector_pair d = deltas_of(base);
    // Every voice record shares the same first argument {0.5, −0.5} and differs only in its F0
    // keys and deltas.
    return w.single_voice_transformer({0.5f, -0.5f}, source_f0, target_f0, d.scalar, d.first,
                                      d.second);
}

// A set of voice records given as (source_f0, target_f0, delta base).
struct voice_keys {
    float source_f0;
    float target_f0;
    float base;
};

blob_writer set_blob(const std::vector<voice_keys>& voices, const vector_pair* default_deltas) {
    blob_writer w;
    // The has-default flag is written as 1 or 0 depending on whether default deltas are given.
    w.transformer_set_header(static_cast<double>(voices.size()), default_deltas ? 1.0f : 0.0f);
    if (default_deltas)
        w.simple_transformer(static_cast<double>(default_deltas->first.size()),
                             static_cast<double>(default_deltas->second.size()), 0, 0,
                             default_deltas->scalar, default_deltas->first, default_deltas->second);
    for (const voice_keys& v : voices) add_voice(w, v.source_f0, v.target_f0, v.base);
    return w;
}

// The listed transformers as (is a voice transformer, target_f0).
struct listed {
    // voice is false only for the neutral transformer, since the default is held apart from the
    // list.
    bool voice;
    float target_f0;
    bool operator==(const listed&) const = default;
};

std::vector<listed> listing(const transformer_set& set) {
    std::vector<listed> out;
    for (const auto& t : set.transformers)
        out.push_back({dynamic_cast<const voice_transformer*>(t.get()) != nullptr, t->target_f0});
    return out;
}

void expect_pair_eq(const vector_pair& got, const vector_pair& want) {
    EXPECT_EQ(got.first, want.first);
    EXPECT_EQ(got.second, want.second);
    EXPECT_EQ(got.scalar, want.scalar);
}

std::vector<float> features() {
    return {0.25f, -0.25f};
}

struct load_case {
    std::string name;
    std::vector<float> blob;
    bool loads;
    std::function<void(const transformer_set&)> check;
};

std::vector<load_case> load_cases() {
    const vector_pair ones{{1, 1}, {1, 1, 1}, 1};
    const std::vector<voice_keys> two = {{150, 200, 10}, {150, 300, 20}};
    std::vector<load_case> cases;
    // N = 0 gives no transformers at all, not even a neutral, and source_f0 stays 0.
    cases.push_back({"the empty set [0, 0]", {0, 0}, true, [](const transformer_set& s) {
                         EXPECT_EQ(s.default_transformer, nullptr);
                         EXPECT_TRUE(s.transformers.empty());
                         EXPECT_EQ(s.source_f0, 0.0f);
                     }});
    cases.push_back(
        {"only a default", set_blob({}, &ones).floats(), true, [](const transformer_set& s) {
             ASSERT_NE(s.default_transformer, nullptr);
             EXPECT_NE(dynamic_cast<const simple_transformer*>(s.default_transformer.get()),
                       nullptr);
             EXPECT_TRUE(s.transformers.empty());
         }});
    // The neutral is listed first at source_f0 150, below both voice keys.
    cases.push_back(
        {"two voices and a default", set_blob(two, &ones).floats(), true,
         [](const transformer_set& s) {
             EXPECT_NE(s.default_transformer, nullptr);
             EXPECT_EQ(listing(s), (std::vector<listed>{{false, 150}, {true, 200}, {true, 300}}));
         }});
    // A set must end exactly at its last record; one surplus float makes loading fail.
    std::vector<float> extra = set_blob(two, nullptr).floats();
    extra.push_back(0.0f);
    cases.push_back({"one float after the last record", extra, false, nullptr});
    // The check shows that a failed load leaves no default and no transformers behind.
    cases.push_back({"one float", {0}, false, [](const transformer_set& s) {
                         EXPECT_EQ(s.default_transformer, nullptr);
                         EXPECT_TRUE(s.transformers.empty());
                     }});
    cases.push_back({"an empty blob", {}, false, nullptr});
    // 2.7 truncates to 2 records; with the neutral that makes three entries.
    std::vector<float> fractional = set_blob(two, nullptr).floats();
    fractional[0] = 2.7f;
    cases.push_back({"N of 2.7 reads two records", fractional, true,
                     [](const transformer_set& s) { EXPECT_EQ(s.transformers.size(), 3u); }});
    // With N = 0 the two records become surplus floats, which fails.
    cases.push_back({"N of 0 with a record after it",
                     [&] {
                         std::vector<float> b = set_blob(two, nullptr).floats();
                         b[0] = 0.0f;
                         return b;
                     }(),
                     false, nullptr});
    // Zero or negative counts read no records, and with no voice there is no neutral.
    for (float n : {0.0f, -1.0f, -3.5f})
        cases.push_back(
            {"N of " + std::to_string(n) + " alone", {n, 0}, true, [](const transformer_set& s) {
                 EXPECT_TRUE(s.transformers.empty());
             }});
    // NaN is not 0, so the flag counts as set and the default record is read.
    cases.push_back({"NaN has_default means a default follows",
                     [&] {
                         std::vector<float> b = set_blob({}, &ones).floats();
                         b[1] = nan_value;
                         return b;
                     }(),
                     true,
                     [](const transformer_set& s) { EXPECT_NE(s.default_transformer, nullptr); }});
    cases.push_back({"N of 3 with two complete records",
                     [&] {
                         std::vector<float> b = set_blob(two, nullptr).floats();
                         b[0] = 3.0f;
                         return b;
                     }(),
                     false, nullptr});
    // Drops the last float of the final record.
    cases.push_back({"a record cut short",
                     set_blob(two, nullptr).prefix(set_blob(two, nullptr).size() - 1), false,
                     nullptr});
    {
        // The second record's vectors have sizes 2 and 4 against the first's 2 and 3; mismatched
        // sizes fail.
        blob_writer w;
        w.transformer_set_header(2, 0);
        add_voice(w, 150, 200, 1);
        w.single_voice_transformer({0, 0}, 150, 300, 0, {1, 2}, {1, 2, 3, 4});
        cases.push_back({"records of psd_size 3 and 4", w.floats(), false, nullptr});
    }
    {
        // A default of sizes 1 and 3 against voices of 2 and 3 fails.
        const vector_pair short_default{{1}, {1, 1, 1}, 0};
        cases.push_back(
            {"a default of other sizes", set_blob(two, &short_default).floats(), false, nullptr});
    }
    return cases;
}

TEST(TransformerSet, Loads) {
    for (const load_case& c : load_cases()) {
        SCOPED_TRACE(c.name);
        transformer_set set;
        EXPECT_EQ(set.load_blob(c.blob), c.loads);
        if (c.check) c.check(set);
    }
}

// Loading {2} fails and must leave the set untouched: save_blob still returns the first blob and
// the neutral stays listed.
TEST(TransformerSet, FailedLoadOfOneFloatLeavesALoadedSetAsItWas) {
    transformer_set set;
    const blob_writer blob = set_blob({{150, 200, 10}}, nullptr);
    ASSERT_TRUE(set.load_blob(blob.floats()));
    EXPECT_FALSE(set.load_blob({2}));
    EXPECT_EQ(set.save_blob(), blob.floats());
    EXPECT_EQ(listing(set), (std::vector<listed>{{false, 150}, {true, 200}}));
}

// A second successful load appends its voice to the existing list; the neutral from the first load
// stays the only one.
TEST(TransformerSet, SecondFillAppendsWithoutASecondNeutral) {
    transformer_set set;
    ASSERT_TRUE(set.load_blob(set_blob({{150, 200, 10}}, nullptr).floats()));
    ASSERT_TRUE(set.load_blob(set_blob({{150, 300, 20}}, nullptr).floats()));
    EXPECT_EQ(listing(set), (std::vector<listed>{{false, 150}, {true, 200}, {true, 300}}));
}

struct neutral_case {
    std::string name;
    std::vector<voice_keys> voices;
    std::vector<listed> want;
    float source_f0;
};

// The neutral's key is the first nonzero source_f0 among the records, and it is placed before the
// first entry whose target_f0 is not less than that key. So 180 lands between 100 and 300, 170
// skips the record with 0, and an equal key of 200 goes before the existing 200. A NaN key makes
// every "less than" test false, so the neutral stops at the front.
TEST(TransformerSet, PlacesTheNeutralTransformer) {
    const std::vector<neutral_case> cases = {
        {"below every key",
         {{150, 200, 1}, {150, 300, 2}},
         {{false, 150}, {true, 200}, {true, 300}},
         150},
        {"between two keys",
         {{180, 100, 1}, {180, 300, 2}},
         {{true, 100}, {false, 180}, {true, 300}},
         180},
        {"first nonzero source_f0",
         {{0, 100, 1}, {170, 200, 2}},
         {{true, 100}, {false, 170}, {true, 200}},
         170},
        {"before an equal key",
         {{200, 100, 1}, {200, 200, 2}},
         {{true, 100}, {false, 200}, {true, 200}},
         200},
        {"above every key",
         {{400, 100, 1}, {400, 300, 2}},
         {{true, 100}, {true, 300}, {false, 400}},
         400},
        {"NaN source_f0 stops at the first",
         {{nan_value, 100, 1}},
         {{false, nan_value}, {true, 100}},
         nan_value},
    };
    for (const neutral_case& c : cases) {
        SCOPED_TRACE(c.name);
        transformer_set set;
        ASSERT_TRUE(set.load_blob(set_blob(c.voices, nullptr).floats()));
        const std::vector<listed> got = listing(set);
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].voice, c.want[i].voice) << i;
            if (std::isnan(c.want[i].target_f0))
                EXPECT_TRUE(std::isnan(got[i].target_f0)) << i;
            else
                EXPECT_EQ(got[i].target_f0, c.want[i].target_f0) << i;
        }
        if (std::isnan(c.source_f0))
            EXPECT_TRUE(std::isnan(set.source_f0));
        else
            EXPECT_EQ(set.source_f0, c.source_f0);
        // The neutral takes the record sizes 2 and 3, has source and target F0 identical bit for
        // bit (so NaN keys match too), and transforms to all zeros.
        for (const auto& t : set.transformers) {
            if (dynamic_cast<const voice_transformer*>(t.get())) continue;
            EXPECT_EQ(t->vtmagn_size, 2);
            EXPECT_EQ(t->psd_size, 3);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(t->source_f0),
                      std::bit_cast<std::uint32_t>(t->target_f0));
            expect_pair_eq(t->transform(features()), {{0, 0}, {0, 0, 0}, 0});
        }
    }
}

// A voice transformer with only its F0 keys set, which is enough for insert ordering.
std::unique_ptr<transformer_base> plain(float source_f0, float target_f0) {
    auto t = std::make_unique<voice_transformer>();
    t->source_f0 = source_f0;
    t->target_f0 = target_f0;
    return t;
}

// insert takes source_f0 from the first nonzero value it sees (0 is skipped, 123 sticks, 999 does
// not replace it) and orders by target_f0. Inserting adds no neutral.
TEST(TransformerSet, InsertPlacesByTargetF0) {
    transformer_set set;
    set.insert(plain(0, 200));
    EXPECT_EQ(set.source_f0, 0.0f);
    set.insert(plain(123, 200));
    EXPECT_EQ(set.source_f0, 123.0f);
    set.insert(plain(999, 100));
    EXPECT_EQ(set.source_f0, 123.0f);
    auto marked = plain(5, 200);
    const transformer_base* newcomer = marked.get();
    set.insert(std::move(marked));
    set.insert(plain(5, 300));
    ASSERT_EQ(listing(set), (std::vector<listed>{
                                {true, 100}, {true, 200}, {true, 200}, {true, 200}, {true, 300}}));
    // An equal key goes before every listed one.
    EXPECT_EQ(set.transformers[1].get(), newcomer);
    EXPECT_EQ(set.transformers[4]->target_f0, 300.0f);
}

// Saving writes back exactly the loaded floats, so the neutral is never written out.
// two_components holds a voice record built from a mixture section and voice fields, followed by a
// plain voice. Reloading the saved floats must give the same listing.
TEST(TransformerSet, SaveBlobGivesBackTheLoadedBlob) {
    const vector_pair ones{{1, 1}, {1, 1, 1}, 1};
    blob_writer two_components;
    two_components.transformer_set_header(2, 1)
        .simple_transformer(2, 3, 5, 6, 0.5f, {1, 2}, {3, 4, 5})
        .mixture(2, 2, {0.25f, 0.75f}, {0, 1, 2, 3}, {1, 2, 3, 4})
        .voice_transformer_fields(2, 3, 150, 120, {0.1f, 0.2f}, {{1, 2}, {3, 4}},
                                  {{5, 6, 7}, {8, 9, 10}});
    add_voice(two_components, 150, 300, 7);
    const std::vector<blob_writer> blobs = {set_blob({}, nullptr), set_blob({}, &ones),
                                            set_blob({{150, 200, 1}, {150, 300, 2}}, nullptr),
                                            two_components};
    for (const blob_writer& blob : blobs) {
        transformer_set set;
        ASSERT_TRUE(set.load_blob(blob.floats()));
        const std::vector<float> saved = set.save_blob();
        EXPECT_EQ(saved, blob.floats());
        transformer_set again;
        ASSERT_TRUE(again.load_blob(saved));
        EXPECT_EQ(listing(again), listing(set));
    }
}

// The source is destroyed before the copy is read, so the copy's own transformers must serve
// save_blob and transform and reproduce the source's blob and its transform at 250.
TEST(TransformerSet, CopiesAreDeepAndIndependent) {
    const vector_pair ones{{1, 1}, {1, 1, 1}, 1};
    const blob_writer blob = set_blob({{150, 200, 10}, {150, 300, 20}}, &ones);
    auto source = std::make_unique<transformer_set>();
    ASSERT_TRUE(source->load_blob(blob.floats()));
    const vector_pair want = source->transform(features(), 250);
    const transformer_set copy(*source);
    source.reset();
    EXPECT_EQ(copy.save_blob(), blob.floats());
    EXPECT_EQ(copy.source_f0, 150.0f);
    EXPECT_EQ(listing(copy), (std::vector<listed>{{false, 150}, {true, 200}, {true, 300}}));
    transformer_set user(copy);
    expect_pair_eq(user.transform(features(), 250), want);
}

// Assignment drops the target's default and its voice, takes the source's source_f0 and list, and
// builds new transformer objects.
TEST(TransformerSet, AssignmentReplacesEverything) {
    transformer_set source;
    ASSERT_TRUE(source.load_blob(set_blob({{180, 100, 1}, {180, 300, 2}}, nullptr).floats()));
    const vector_pair ones{{1, 1}, {1, 1, 1}, 1};
    transformer_set target;
    ASSERT_TRUE(target.load_blob(set_blob({{150, 200, 5}}, &ones).floats()));
    target = source;
    EXPECT_EQ(target.default_transformer, nullptr);
    EXPECT_EQ(target.source_f0, 180.0f);
    EXPECT_EQ(listing(target), listing(source));
    EXPECT_EQ(target.save_blob(), source.save_blob());
    EXPECT_NE(target.transformers[0].get(), source.transformers[0].get());

    // Self-assignment through a reference must keep the same objects rather than rebuild them.
    transformer_set& same = target;
    const transformer_base* first = target.transformers[0].get();
    target = same;
    EXPECT_EQ(target.transformers[0].get(), first);
    EXPECT_EQ(target.save_blob(), source.save_blob());
}

struct blend_case {
    std::string name;
    std::vector<voice_keys> voices;
    bool with_default;
    float f0;
    std::function<vector_pair()> want;
};

// a * (1 - w) + b * w element by element, in single precision.
vector_pair mix(const vector_pair& a, const vector_pair& b, float w) {
    return a.scaled(1.0f - w).add(b.scaled(w));
}

// Blending takes the entries on either side of f0 by target_f0 and weights the upper one by
// distance over the gap plus 0.00001. For example, 250 between 200 and 300 gives w = 50 /
// 100.00001. At the neutral's own key the result is zeros. Above every key it is the last entry's
// deltas, and below every key or at NaN it is the first entry's. A default's deltas are added to
// the blend.
TEST(TransformerSet, BlendsByF0) {
    const vector_pair zeros{{0, 0}, {0, 0, 0}, 0};
    const vector_pair ones{{1, 1}, {1, 1, 1}, 1};
    const std::vector<voice_keys> keys = {{100, 200, 10}, {100, 300, 20}}; // neutral at 100 first
    const std::vector<voice_keys> near = {{150, 200, 10}};
    const std::vector<voice_keys> around = {{180, 100, 30}, {180, 300, 20}};
    const std::vector<blend_case> cases = {
        {"between two keys", keys, false, 250,
         [&] { return mix(deltas_of(10), deltas_of(20), float(50.0 / 100.00001)); }},
        {"at a key above the neutral", near, false, 200,
         [&] { return mix(zeros, deltas_of(10), float(50.0 / 50.00001)); }},
        {"at the voice's own F0", near, false, 150, [&] { return zeros; }},
        {"above every key", keys, false, 1000, [&] { return deltas_of(20); }},
        {"below every key", around, false, 50, [&] { return deltas_of(30); }},
        {"NaN F0", around, false, nan_value, [&] { return deltas_of(30); }},
        {"default adds its deltas", near, true, 175,
         [&] { return mix(zeros, deltas_of(10), float(25.0 / 50.00001)).add(ones); }},
    };
    for (const blend_case& c : cases) {
        SCOPED_TRACE(c.name);
        transformer_set set;
        ASSERT_TRUE(set.load_blob(set_blob(c.voices, c.with_default ? &ones : nullptr).floats()));
        expect_pair_eq(set.transform(features(), c.f0), c.want());
    }
}

// At key 300 the offset keeps w = 100 / 100.00001 just below 1, so the result is a blend rather
// than exactly the deltas of the 300 entry.
TEST(TransformerSet, BlendAtTheKeysIsExactUpToTheConstant) {
    transformer_set set;
    ASSERT_TRUE(set.load_blob(set_blob({{100, 200, 10}, {100, 300, 20}}, nullptr).floats()));
    const vector_pair at_300 = set.transform(features(), 300);
    const float w = float(100.0 / 100.00001);
    EXPECT_LT(w, 1.0f);
    expect_pair_eq(at_300, mix(deltas_of(10), deltas_of(20), w));
}

// With no voices there is nothing to blend, so the default's deltas come back unchanged at every
// f0, NaN included.
TEST(TransformerSet, DefaultAloneIsUnweighted) {
    const vector_pair d{{1, 2}, {3, 4, 5}, 0.5f};
    transformer_set set;
    ASSERT_TRUE(set.load_blob(set_blob({}, &d).floats()));
    for (float f0 : {0.0f, 150.0f, 1000.0f, nan_value})
        expect_pair_eq(set.transform(features(), f0), d);
}

// No transformers and no default give empty vectors and a zero scalar.
TEST(TransformerSet, EmptySetTransformsToNothing) {
    transformer_set set;
    ASSERT_TRUE(set.load_blob({0, 0}));
    const vector_pair out = set.transform(features(), 200);
    EXPECT_TRUE(out.first.empty());
    EXPECT_TRUE(out.second.empty());
    EXPECT_EQ(out.scalar, 0.0f);
}

class TransformerSetFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) { return folder_.file(name); }
    test_support::scratch_dir folder_;
};

// A failed load from an empty file must also leave the list empty.
TEST_F(TransformerSetFile, LoadsAFileAndRefusesMissingOrEmptyOnes) {
    const blob_writer blob = set_blob({{150, 200, 10}}, nullptr);
    const std::string good = path("good.bin");
    ASSERT_TRUE(blob.write_file(good));
    const std::string empty = path("empty.bin");
    ASSERT_TRUE(blob_writer().write_file(empty));
    transformer_set loaded;
    EXPECT_TRUE(loaded.load_file(good));
    EXPECT_EQ(loaded.save_blob(), blob.floats());
    transformer_set missing;
    EXPECT_FALSE(missing.load_file(folder_.file("absent.bin")));
    transformer_set from_empty;
    EXPECT_FALSE(from_empty.load_file(empty));
    EXPECT_TRUE(from_empty.transformers.empty());
}

} // namespace
