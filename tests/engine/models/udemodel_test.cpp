/*
 * Exercises the loading, evaluation, scoring and copying of the plain and factorized unit models,
 * the set that joins several models, and the keyed cache of feature vectors. Fixture blobs of
 * float records are built from a shape and a fill rule, passed to load_blob or written to a file,
 * and the loaded model is then checked through window_length, feature_size, evaluate and score.
 * The set tests rely on members' features being joined in member order. The cache tests check its
 * hash values, lookup and replacement, growth, and use from several threads at once.
 */
#include "models/model_cache.h"
#include "models/udemodel.h"
#include "models/udemodel_factorized.h"
#include "models/udemodel_set.h"

#include "fixtures/blob_writer.h"
#include "fixtures/unit_model_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace tovek::nn;
using tovek::fixtures::factorized_shape;
using tovek::fixtures::unit_model_shape;

namespace {

// Builds a plain model from a fixture blob of the given shape and fill rule. A failed load is
// reported through EXPECT_TRUE, but the model is still returned, so the calling test goes on with
// it.
std::unique_ptr<udemodel>
plain(const unit_model_shape& s = {},
      const tovek::fixtures::fill_rule& f = tovek::fixtures::default_fill) {
    auto m = std::make_unique<udemodel>();
    EXPECT_TRUE(m->load_blob(tovek::fixtures::unit_model_blob(s, f)));
    return m;
}

// Same as plain for the factorized model, returned through the base pointer so that tests use the
// common interface. dynamic_cast recovers the subclass where its own fields are needed.
std::unique_ptr<udemodel> factorized(const factorized_shape& s = {}) {
    auto m = std::make_unique<udemodel_factorized>();
    EXPECT_TRUE(m->load_blob(tovek::fixtures::factorized_unit_model_blob(s)));
    return m;
}

} // namespace

TEST(UnitModel, LoadingTable) {
    const std::vector<float> good = tovek::fixtures::unit_model_blob({});
    const std::vector<float> good_f = tovek::fixtures::factorized_unit_model_blob({});
    // Takes the vector by value, so good and good_f stay whole for the later cases.
    auto cut = [](std::vector<float> v, size_t n) {
        v.resize(v.size() - n);
        return v;
    };
    auto plus = [](std::vector<float> v) {
        v.push_back(0.0f);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<float> blob;
        bool factorized;
        bool loads;
    };
    unit_model_shape wide;
    wide.width = 16;
    wide.window = 5;
    std::vector<float> odd_cols = tovek::fixtures::unit_model_blob(wide);
    // The offset 2 + 4 * 16 skips the embedding header and its 4 x 16 values. The extra 1 is the
    // first block's column slot, the same slot the chain check below changes.
    odd_cols[2 + 4 * 16 + 1] = 81; // first block 81 columns on a 16-wide embedding
    std::vector<Case> cases{
        {"the five records", good, false, true},
        {"empty", {}, false, false},
        {"one float more", plus(good), false, false},
        {"cut inside the score weights", cut(good, 3), false, false},
        {"the seven records", good_f, true, true},
        {"seven records less a float", cut(good_f, 1), true, false},
        {"seven records and a float", plus(good_f), true, false},
        {"81 columns on 16", odd_cols, false, false},
    };
    {
        std::vector<float> no_rows = good;
        // Slot 0 of the embedding header is its row count.
        no_rows[0] = 0; // embedding without rows, its values then read as the layers
        cases.push_back({"embedding without rows", no_rows, false, false});
    }
    // Each case gets a fresh model of the matching type, so no state carries over from an earlier
    // load.
    for (const Case& c : cases) {
        std::unique_ptr<udemodel> m =
            c.factorized ? std::make_unique<udemodel_factorized>() : std::make_unique<udemodel>();
        EXPECT_EQ(m->load_blob(c.blob), c.loads) << c.what;
        // Only the empty blob also checks that a refused load leaves no embedding and no layers
        // behind.
        if (c.blob.empty()) {
            EXPECT_EQ(m->embedding, nullptr);
            EXPECT_TRUE(m->layers.empty());
        }
    }
    // Mismatched block shapes are refused.
    std::vector<float> chain = good;
    // Second block header: after the embedding (2 + 8) and the first block (3 + 5*6 + 5).
    const size_t second = 2 + 8 + 3 + 30 + 5;
    // The default shape's first block is 5 x 6: 3 header floats, 30 weights and 5 biases. Giving
    // the second block 4 columns breaks the chain with those 5 rows.
    chain[second + 1] = 4; // columns 4 against the first block's 5 rows
    EXPECT_FALSE(udemodel().load_blob(chain));

    // mkdtemp replaces the XXXXXX in place with a unique name, and the directory is removed at the
    // end of the test.
    char dir[] = "/tmp/udemodel-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tovek::fixtures::blob_writer w;
    w.values(good);
    ASSERT_TRUE(w.write_file(std::string(dir) + "/m"));
    udemodel from_file;
    EXPECT_TRUE(from_file.load_file(std::string(dir) + "/m"));
    // A directory path must be refused, as must the missing file on the next line.
    EXPECT_FALSE(udemodel().load_file(dir));
    EXPECT_FALSE(udemodel().load_file(std::string(dir) + "/none"));
    std::filesystem::remove_all(dir);
}

TEST(UnitModel, EvaluationAndScores) {
    unit_model_shape wide;
    wide.width = 16;
    wide.window = 5;
    wide.block_rows = {7, 6, 8};
    auto m = plain(wide);
    EXPECT_EQ(m->window_length(), 5);
    EXPECT_EQ(m->feature_size(), 8);
    EXPECT_EQ(m->evaluate({0, 1, 2, 3, 0}).size(), 8u);
    // A window of the wrong length gives feature_size zeros, not an empty vector.
    EXPECT_EQ(m->evaluate({0, 1}), std::vector<float>(8, 0.0f)); // wrong length

    // One symbol, one value, three 1 x 1 blocks of weight 2 and no bias:
    // tanh after the first and second blocks only.
    unit_model_shape tiny;
    tiny.symbols = 1;
    tiny.width = 1;
    tiny.window = 1;
    tiny.block_rows = {1, 1, 1};
    tiny.bias = false;
    // Record 0 is the embedding, filled with 1, and every block weight is 2. The trace is 1 → 2 →
    // tanh 0.964 → 1.928 → tanh 0.9585 → 1.917, with no tanh after the last block.
    auto t = plain(tiny, [](int record, int) { return record == 0 ? 1.0f : 2.0f; });
    const float expected = 2.0f * std::tanh(2.0f * std::tanh(2.0f));
    ASSERT_EQ(t->evaluate({0}).size(), 1u);
    EXPECT_FLOAT_EQ(t->evaluate({0})[0], expected);
    // A symbol outside the table is a zero row.
    EXPECT_FLOAT_EQ(t->evaluate({-1})[0], 0.0f);
    EXPECT_FLOAT_EQ(t->evaluate({7})[0], 0.0f);

    // Scores of equal vectors are the score block's first bias, clamped.
    struct Case {
        float bias;
        bool has_bias;
        float expected;
    };
    // A bias of 0.375 comes back unchanged, -0.5 is clamped up to 0, and a model without biases
    // scores 0.
    for (const Case& c :
         {Case{0.375f, true, 0.375f}, Case{-0.5f, true, 0.0f}, Case{0.0f, false, 0.0f}}) {
        unit_model_shape s;
        s.bias = c.has_bias;
        // Records 1 to 3 are the feature blocks and record 4 is the score block.
        auto sm = plain(s, [&](int record, int index) {
            // The score block is record 4; its bias follows its 3 weights.
            if (record == 4 && index == 3) return c.bias;
            return tovek::fixtures::default_fill(record, index);
        });
        const std::vector<float> f = sm->evaluate({0, 1, 2});
        EXPECT_EQ(sm->score(f, f), c.expected);
    }
    // A NaN in the first score weight must give a score of 0, not NaN.
    auto nan_model = plain({}, [](int record, int index) {
        return record == 4 && index == 0 ? NAN : tovek::fixtures::default_fill(record, index);
    });
    EXPECT_EQ(nan_model->score({1, 2, 3}, {0, 0, 0}), 0.0f);
    // The score must not fail on mismatched lengths, and it stays at or above 0.
    EXPECT_GE(m->score({1, 2}, {}), 0.0f); // short vectors count as zeros

    // -1 reads like an explicit zero row.
    auto zero_row = m->clone();
    // conservativeResize keeps the existing rows and adds one, which is then zeroed.
    zero_row->embedding->conservativeResize(zero_row->embedding->rows() + 1, Eigen::NoChange);
    zero_row->embedding->row(zero_row->embedding->rows() - 1).setZero();
    const int32_t zero_index = static_cast<int32_t>(zero_row->embedding->rows() - 1);
    EXPECT_EQ(m->evaluate({-1, 1, 2, 3, 0}), zero_row->evaluate({zero_index, 1, 2, 3, 0}));

    // A clone outlives its source.
    auto copy = m->clone();
    const auto before = m->evaluate({1, 2, 3, 0, 1});
    // Destroying the source must not affect the clone, so the clone holds its own data.
    m.reset();
    EXPECT_EQ(copy->evaluate({1, 2, 3, 0, 1}), before);
}

TEST(UnitModel, FactorizedSplitsAtTheCentre) {
    factorized_shape s;
    s.width = 16;
    s.half = 2;
    s.symbols = 6;
    s.center_rows = 6;
    auto m = factorized(s);
    // 48 is three times the width of 16.
    EXPECT_EQ(m->layers[0]->weights.cols(), 48);
    EXPECT_EQ(m->window_length(), 5);
    // The features are the 3 centre values followed by 2 values from the left stack and 2 from the
    // right.
    EXPECT_EQ(m->feature_size(), 3 + 2 + 2);
    const auto& fm = dynamic_cast<udemodel_factorized&>(*m);
    // Splits one feature vector into its centre, left and right parts.
    auto parts = [&](std::vector<int32_t> w) {
        const auto f = m->evaluate(w);
        return std::tuple{std::vector<float>(f.begin(), f.begin() + 3),
                          std::vector<float>(f.begin() + 3, f.begin() + 5),
                          std::vector<float>(f.begin() + 5, f.end())};
    };
    const auto [z, left, right] = parts({0, 1, 2, 3, 4});
    // The centre part is row 2 of center_table, taken from window element 2, the middle of the
    // five.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(z[static_cast<size_t>(k)], (*fm.center_table)(2, k));
    // Symbols 3 and 4 reach only the right stack, 0 and 1 only the left one.
    const auto [z2, left2, right2] = parts({0, 1, 2, 5, 5});
    EXPECT_EQ(left2, left);
    EXPECT_NE(right2, right);
    const auto [z3, left3, right3] = parts({5, 5, 2, 3, 4});
    EXPECT_NE(left3, left);
    EXPECT_EQ(right3, right);
    // A centre outside the table gives a zero row.
    const auto [z4, l4, r4] = parts({0, 1, 9, 3, 4});
    EXPECT_EQ(z4, std::vector<float>(3, 0.0f));

    auto copy = m->clone();
    EXPECT_NE(dynamic_cast<udemodel_factorized*>(copy.get()), nullptr);
    EXPECT_EQ(copy->evaluate({0, 1, 2, 3, 4}), m->evaluate({0, 1, 2, 3, 4}));

    // tanh follows each stack's first block only: one-value stacks of weight 2.
    factorized_shape tiny;
    // Records 0 and 1 are filled with 1 and all later records with 2. Each stack gives 2 · tanh(2
    // · 1) ≈ 1.928.
    tiny.symbols = tiny.center_rows = 1;
    tiny.width = 1;
    tiny.center_width = 1;
    tiny.half = 0;
    tiny.left_rows = tiny.right_rows = {1, 1};
    tiny.bias = false;
    auto t = std::make_unique<udemodel_factorized>();
    ASSERT_TRUE(t->load_blob(tovek::fixtures::factorized_unit_model_blob(
        tiny, [](int r, int) { return r <= 1 ? 1.0f : 2.0f; })));
    const auto f = t->evaluate({0});
    // 3 is one centre value plus one output from each stack.
    ASSERT_EQ(f.size(), 3u);
    EXPECT_FLOAT_EQ(f[1], 2.0f * std::tanh(2.0f));
    EXPECT_FLOAT_EQ(f[2], 2.0f * std::tanh(2.0f));
}

TEST(UnitModelSet, EvaluatesAndScoresByMember) {
    udemodel_set empty;
    // An empty set has no window and no features, and its mean score is NaN.
    EXPECT_EQ(empty.window_length(), 0);
    EXPECT_EQ(empty.feature_size(), 0);
    EXPECT_TRUE(empty.evaluate_all({1, 2, 3}).empty());
    EXPECT_TRUE(std::isnan(empty.mean_score({}, {})));

    unit_model_shape eight;
    eight.block_rows = {5, 4, 8};
    factorized_shape twelve;
    twelve.center_width = 4;
    twelve.left_rows = {3, 4};
    twelve.right_rows = {3, 4};
    udemodel_set set;
    set.models.push_back(plain(eight));
    set.models.push_back(factorized(twelve));
    // 8 features come from the plain member's last block and 12 from the factorized member, 4 each
    // for the centre and the two stacks.
    ASSERT_EQ(set.feature_size(), 20);
    EXPECT_EQ(set.window_length(), 3);
    const auto all = set.evaluate_all({0, 1, 2});
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(std::vector<float>(all.begin(), all.begin() + 8), set.models[0]->evaluate({0, 1, 2}));
    std::vector<float> other = all;
    for (auto& v : other) v += 0.5f;
    // The member scores are averaged as doubles.
    const double mean = set.mean_score(all, other);
    const float s0 =
        set.models[0]->score({all.begin(), all.begin() + 8}, {other.begin(), other.begin() + 8});
    const float s1 =
        set.models[1]->score({all.begin() + 8, all.end()}, {other.begin() + 8, other.end()});
    EXPECT_DOUBLE_EQ(mean, (static_cast<double>(s0) + s1) / 2.0);
    // Equal vectors: the mean of the first score biases clamped at 0.
    auto bias0 = [](const udemodel& m) { return std::max(m.score_layer->bias[0], 0.0f); };
    EXPECT_DOUBLE_EQ(set.mean_score(all, all),
                     (static_cast<double>(bias0(*set.models[0])) + bias0(*set.models[1])) / 2.0);

    // Clearing the source set's members afterwards must leave the copy working, so the copy has
    // its own members.
    auto copy = std::make_unique<udemodel_set>(set);
    set.models.clear();
    EXPECT_EQ(copy->evaluate_all({0, 1, 2}), all);
    // Members that disagree: the first one's window length.
    unit_model_shape five;
    five.window = 5;
    // The new member's window of 5 is ignored: the set reports the first member's window length.
    copy->models.push_back(plain(five));
    EXPECT_EQ(copy->window_length(), 3);
}

TEST(ModelCache, HashesKeysAndStoresValues) {
    // Both {2, 0} and {0, 1} hash to 2, so entries can share a hash value, and find has to tell
    // them apart by the full key.
    EXPECT_EQ(model_cache::hash_key({2, 0}), 2u);
    EXPECT_EQ(model_cache::hash_key({0, 1}), 2u);
    std::vector<int32_t> long_key(33, 0);
    long_key[32] = 5;
    // The 33-element key hashes like {5}, which also tests find against a colliding key of a
    // different length.
    EXPECT_EQ(model_cache::hash_key(long_key), model_cache::hash_key({5}));
    EXPECT_EQ(model_cache::hash_key({}), 0u);
    EXPECT_EQ(model_cache::hash_key({-1}), 0xFFFFFFFFu);

    model_cache c;
    const size_t buckets = c.bucket_count();
    c.insert({2, 0}, {1.0f});
    c.insert({0, 1}, {2.0f});
    c.insert({5}, {3.0f});
    c.insert(long_key, {4.0f});
    c.insert({}, {5.0f});
    std::vector<float> out{9.0f};
    // A miss leaves out untouched.
    EXPECT_FALSE(c.find({7}, out));
    EXPECT_EQ(out, std::vector<float>{9.0f});
    for (auto [key, value] : std::vector<std::pair<std::vector<int32_t>, float>>{
             {{2, 0}, 1.0f}, {{0, 1}, 2.0f}, {{5}, 3.0f}, {long_key, 4.0f}, {{}, 5.0f}}) {
        ASSERT_TRUE(c.find(key, out));
        EXPECT_EQ(out, std::vector<float>{value});
    }
    // Inserting an existing key replaces its value, and the new value may have a different length.
    c.insert({5}, {6.0f, 7.0f});
    ASSERT_TRUE(c.find({5}, out));
    EXPECT_EQ(out, (std::vector<float>{6.0f, 7.0f}));
    // The 40 extra inserts must grow the bucket count, and every entry must still be found
    // afterwards.
    for (int i = 0; i < 40; ++i) c.insert({i, i + 1}, {static_cast<float>(i)});
    EXPECT_GT(c.bucket_count(), buckets);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(c.find({i, i + 1}, out)) << i;
        EXPECT_EQ(out, std::vector<float>{static_cast<float>(i)});
    }

    // Four threads inserting and finding at once.
    model_cache shared;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&shared, t] {
            std::vector<float> v;
            for (int i = 0; i < 500; ++i) {
                shared.insert({i, t}, {static_cast<float>(i)});
                shared.find({i, (t + 1) % 4}, v);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared.size(), 2000u);
}

TEST(UnitModel, TestVoiceShapeAndWrongWidths) {
    unit_model_shape voice;
    voice.symbols = 41;
    voice.width = 2;
    voice.window = 3;
    voice.block_rows = {4, 4, 2};
    const auto blob = tovek::fixtures::unit_model_blob(voice);
    // The sizes add up to 157: the embedding 2 + 41·2 = 84, the blocks 3 + 4·6 + 4 = 31, 3 + 16 +
    // 4 = 23 and 3 + 8 + 2 = 13, and the score block 3 + 2 + 1 = 6.
    EXPECT_EQ(blob.size(), 157u);
    udemodel m;
    ASSERT_TRUE(m.load_blob(blob));
    EXPECT_EQ(m.window_length(), 3);
    EXPECT_EQ(m.feature_size(), 2);
    EXPECT_EQ(m.evaluate({0, 1}), std::vector<float>(2, 0.0f)); // one index short

    // A score block one column wider than the features.
    tovek::fixtures::blob_writer w;
    const auto good = tovek::fixtures::unit_model_blob({});
    // On the default shape the score block is the last 7 floats.
    const size_t score_at = good.size() - (3 + 3 + 1); // header, 1 x 3 weights, 1 bias
    std::vector<float> head(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(score_at));
    // A 1 x 4 score block against 3 features must be refused.
    w.values(head).dense_block(1, 4, {0.1f, 0.2f, 0.3f, 0.4f}, {0.5f});
    EXPECT_FALSE(udemodel().load_blob(w.floats()));
}

TEST(UnitModel, ThreadsGiveTheSingleThreadResults) {
    unit_model_shape s;
    s.symbols = 9;
    auto m = plain(s);
    std::vector<std::vector<float>> expected;
    // This gives 27 windows over 9 symbols. For example, i = 11 gives {2, 1, 1}.
    for (int i = 0; i < 27; ++i) expected.push_back(m->evaluate({i % 9, i / 9 % 9, (i * 5) % 9}));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Threads start 7 windows apart, so different windows are evaluated at the same
                // time.
                const int i = (round + t * 7) % 27;
                if (m->evaluate({i % 9, i / 9 % 9, (i * 5) % 9}) !=
                    expected[static_cast<size_t>(i)])
                    ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);

    // Eight threads mixing find and insert of the same windows.
    model_cache cache;
    threads.clear();
    // Each miss inserts, so several threads may insert the same key. A final size of 27 shows that
    // a repeated insert replaces the entry rather than adding one.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::vector<float> out;
            for (int round = 0; round < 300; ++round) {
                const int i = (round * 3 + t) % 27;
                const std::vector<int32_t> key{i % 9, i / 9 % 9, (i * 5) % 9};
                if (cache.find(key, out)) {
                    if (out != expected[static_cast<size_t>(i)]) ++wrong;
                } else {
                    cache.insert(key, m->evaluate(key));
                }
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(cache.size(), 27u);
}
