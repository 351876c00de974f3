/*
 * Tests the network modules alone and in chains: how a component tree is destroyed, how a
 * sequential chain reuses buffers and passes on the end-of-stream flag, and the context and rate
 * each module reports. It also covers the one-dimensional convolution's windows, stride, padding
 * and queue across calls, the linear layer, the activations and the min-max normaliser. Most
 * checks compare outputs bit for bit with references built from small exact values, such as frames
 * of powers of two whose window sums show which frames were added. Chunking tests feed one input
 * in pieces and require the pieces' outputs to match a single call.
 */
#include "dnni/activations.h"
#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dnni/layer_conv1d.h"
#include "dnni/layer_linear.h"
#include "dnni/maxmin_normalizer.h"
#include "dnni/sequential.h"
#include "dnni_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dnni_test;

// --- Ownership -------------------------------------------------------------

struct logged {
    // Appends its text to the log when destroyed, so the log records the order of destruction.
    std::vector<std::string>* log;
    std::string text;
    ~logged() { log->push_back(text); }
};

class recorder : public dnni::component {
public:
    // The member is destroyed when the recorder's own destructor finishes, before the base
    // component destroys the children, so each node logs before its children.
    recorder(std::vector<std::string>* log, const std::string& name) : member{log, name} {}
    logged member;
};

TEST(DnniTree, DestroysMembersFirstThenChildrenInListOrder) {
    std::vector<std::string> log;
    {
        auto root = std::make_unique<recorder>(&log, "root");
        auto a = std::make_unique<recorder>(&log, "a");
        a->children.push_back(std::make_unique<recorder>(&log, "a0"));
        a->children.push_back(std::make_unique<recorder>(&log, "a1"));
        root->children.push_back(std::move(a));
        root->children.push_back(std::make_unique<recorder>(&log, "b"));
        root->children.push_back(std::make_unique<recorder>(&log, "c"));
        std::unique_ptr<dnni::component> as_base = std::move(root);
    }
    // Destroyed through a base pointer, the tree logs each node before its children, and siblings
    // in list order: root, then a with a0 and a1, then b and c.
    EXPECT_EQ(log, (std::vector<std::string>{"root", "a", "a0", "a1", "b", "c"}));
}

// Counts its own destructions into the int it is given.
class counted_matrix : public foreign_matrix {
public:
    explicit counted_matrix(int* deletions) : deletions_(deletions) {}
    ~counted_matrix() override { ++*deletions_; }

private:
    int* deletions_;
};

TEST(DnniTree, ConstantNodeDeletesItsValueOnce) {
    int deletions = 0;
    {
        auto node =
            std::make_unique<dnni::comp_matrix>(std::make_unique<counted_matrix>(&deletions));
        auto parent = std::make_unique<dnni::module>();
        parent->children.push_back(std::move(node));
    }
    // Only the parent module is destroyed directly; a count of 1 shows the comp_matrix child
    // deletes its matrix exactly once.
    EXPECT_EQ(deletions, 1);
}

// --- Chains ------------------------------------------------------------------

using module_list = std::vector<std::unique_ptr<dnni::module>>;

// Moves each module into a new sequential's children, first module first.
std::unique_ptr<dnni::sequential> chain(module_list modules) {
    auto seq = std::make_unique<dnni::sequential>();
    for (auto& m : modules) seq->children.push_back(std::move(m));
    return seq;
}

// Value j of frame t is ((t * 5 + j * 3) % 11) * 0.5 - 2 + offset, halves from -2 to 3 before the
// offset, exact in float. For frame 1, value 1 that is 8 * 0.5 - 2 = 2.
std::vector<std::vector<float>> frames_of(int32_t count, int32_t width, float offset) {
    std::vector<std::vector<float>> frames;
    for (int32_t t = 0; t < count; ++t) {
        std::vector<float> f;
        for (int32_t j = 0; j < width; ++j)
            f.push_back(static_cast<float>((t * 5 + j * 3) % 11) * 0.5f - 2.0f + offset);
        frames.push_back(f);
    }
    return frames;
}

TEST(DnniSequential, BufferReuse) {
    struct row {
        const char* name;
        std::function<module_list()> build;
        size_t buffers;
    };
    // Expected counts are one buffer per layer that is not in place, except the last child, which
    // writes into out. In the first row only the 6-4 layer needs one, since relu, the square 4-4
    // layer and tanh work in place. The second and third rows need two, for the 6-4 and 4-3
    // layers, and a single child needs none.
    const std::vector<row> rows = {
        {"linear 6-4, relu, linear 4-4, tanh, linear 4-2",
         [] {
             module_list m;
             m.push_back(make_linear(6, 4, 1));
             m.push_back(std::make_unique<dnni::actv_relu>());
             m.push_back(make_linear(4, 4, 2));
             m.push_back(std::make_unique<dnni::actv_tanh>());
             m.push_back(make_linear(4, 2, 3));
             return m;
         },
         1},
        {"linear 6-4, 4-3, 3-2",
         [] {
             module_list m;
             m.push_back(make_linear(6, 4, 1));
             m.push_back(make_linear(4, 3, 2));
             m.push_back(make_linear(3, 2, 3));
             return m;
         },
         2},
        {"linear 6-4, relu, 4-3, relu, 3-2",
         [] {
             module_list m;
             m.push_back(make_linear(6, 4, 1));
             m.push_back(std::make_unique<dnni::actv_relu>());
             m.push_back(make_linear(4, 3, 2));
             m.push_back(std::make_unique<dnni::actv_relu>());
             m.push_back(make_linear(3, 2, 3));
             return m;
         },
         2},
        {"one child writes straight into out",
         [] {
             module_list m;
             m.push_back(make_linear(6, 2, 1));
             return m;
         },
         0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto input = make_sequence(frames_of(3, 6, 0.0f), true);

        // The reference runs each stage into a sequence of its own.
        module_list stages = r.build();
        // expected starts as a copy of the input and is replaced after each stage, so each stage
        // sees only the output of the stage before it.
        dnni::frame_sequence expected = make_sequence(contents(input), true);
        for (auto& stage : stages) {
            dnni::frame_sequence next;
            stage->forward(next, expected);
            expected = std::move(next);
        }

        auto seq = chain(r.build());
        dnni::frame_sequence out;
        seq->forward(out, input);
        EXPECT_EQ(seq->buffers.size(), r.buffers);
        expect_bits_eq(contents(out), contents(expected));
        EXPECT_TRUE(out.end_of_stream);
        // Every buffer made during the call carries the input's flag.
        for (const auto& b : seq->buffers) EXPECT_TRUE(b.end_of_stream);
    }
}

// With no children, forward keeps out's frames, both the pointers and the values, and only copies
// the input's flag; both flag values are tried.
TEST(DnniSequential, EmptyChainCopiesOnlyTheFlag) {
    for (bool flag : {false, true}) {
        dnni::sequential seq;
        dnni::frame_sequence out = make_sequence({{1, 2}, {3, 4}}, !flag);
        const dnni::vector* first = out.frames[0].get();
        seq.forward(out, make_sequence({{9}}, flag));
        EXPECT_EQ(out.end_of_stream, flag);
        ASSERT_EQ(out.frames.size(), 2u);
        EXPECT_EQ(out.frames[0].get(), first);
        expect_bits_eq(contents(out), {{1, 2}, {3, 4}});
    }
}

module_list three_linear() {
    module_list m;
    m.push_back(make_linear(6, 4, 1));
    m.push_back(make_linear(4, 3, 2));
    m.push_back(make_linear(3, 2, 3));
    return m;
}

TEST(DnniSequential, ResetDropsBuffersAndTheNextForwardTakesTheNewFlag) {
    auto seq = chain(three_linear());
    dnni::frame_sequence out;
    seq->forward(out, make_sequence(frames_of(2, 6, 0.0f), false));
    // The first call creates two buffers, unflagged like its input.
    ASSERT_EQ(seq->buffers.size(), 2u);
    // Without reset the flag of an existing buffer is not touched.
    seq->forward(out, make_sequence(frames_of(2, 6, 0.0f), true));
    for (const auto& b : seq->buffers) EXPECT_FALSE(b.end_of_stream);
    EXPECT_TRUE(out.end_of_stream);

    // reset empties buffers, so the next call creates them again with the new flag.
    seq->reset();
    EXPECT_TRUE(seq->buffers.empty());
    seq->forward(out, make_sequence(frames_of(2, 6, 0.0f), true));
    ASSERT_EQ(seq->buffers.size(), 2u);
    for (const auto& b : seq->buffers) EXPECT_TRUE(b.end_of_stream);
}

TEST(DnniSequential, SameFrameCountAllocatesNoFrame) {
    auto seq = chain(three_linear());
    dnni::frame_sequence out;
    seq->forward(out, make_sequence(frames_of(4, 6, 0.0f), true));
    std::vector<const float*> before;
    auto data = [](const dnni::vector& v) {
        return dynamic_cast<const dnni::backend_eigen::vector_eigen&>(v).values().data();
    };
    // Records every buffer frame's and output frame's storage address through the Eigen back end's
    // vector; a second call with the same frame count must leave each address unchanged.
    for (const auto& b : seq->buffers)
        for (const auto& f : b.frames) before.push_back(data(*f));
    for (const auto& f : out.frames) before.push_back(data(*f));

    seq->forward(out, make_sequence(frames_of(4, 6, 1.0f), true));
    std::vector<const float*> after;
    for (const auto& b : seq->buffers)
        for (const auto& f : b.frames) after.push_back(data(*f));
    for (const auto& f : out.frames) after.push_back(data(*f));
    EXPECT_EQ(after, before);
}

TEST(DnniSequential, ChildThatIsNotAModuleRunsNothing) {
    auto seq = std::make_unique<dnni::sequential>();
    seq->children.push_back(make_linear(2, 2, 1));
    seq->children.push_back(std::make_unique<dnni::comp_vector>(make_vector({1})));
    dnni::frame_sequence out = make_sequence({{5, 6}}, false);
    // The comp_vector child is not a module, so forward throws shape_error before any child runs:
    // no buffer is made, and out keeps its frame and its false flag.
    EXPECT_THROW(seq->forward(out, make_sequence({{1, 2}}, true)), dnni::shape_error);
    EXPECT_TRUE(seq->buffers.empty());
    expect_bits_eq(contents(out), {{5, 6}});
    EXPECT_FALSE(out.end_of_stream);
}

// --- Rates and constant answers ----------------------------------------------

TEST(DnniRates, ChainCountsContextInInputFrames) {
    module_list m;
    m.push_back(summing_conv({3, 1, 2, 0}, 1));
    m.push_back(summing_conv({2, 1, 1, 0}, 1));
    auto seq = chain(std::move(m));
    // The first convolution needs 1 * (3 - 1) = 2 frames of context. The second needs 1 * (2 - 1)
    // = 1 of its own input frames, and each of those stands for 2 chain input frames at the
    // first's rate of 2, so the chain reports 2 + 1 * 2 = 4 and a rate of 2 * 1 over 1.
    EXPECT_EQ(seq->context_length(), 4);
    EXPECT_EQ(seq->rate_num(), 2);
    EXPECT_EQ(seq->rate_den(), 1);
}

TEST(DnniRates, ConstantAnswers) {
    struct row {
        const char* name;
        std::function<std::unique_ptr<dnni::module>()> build;
        int32_t context, num, den;
        bool inplace;
    };
    // A chain reports not in place even when every child is, as with the chain of square layers.
    // The square convolution has 2 x 2 taps, kernel 3 and dilation 2, so its context is 2 * (3 -
    // 1) = 4 and its rate 3 / 1. The 2 x 3 convolution has context 1 * (2 - 1) = 1 and changes the
    // frame width, so it is not in place.
    const std::vector<row> rows = {
        {"plain module", [] { return std::make_unique<dnni::module>(); }, 0, 1, 1, false},
        {"empty chain", [] { return std::make_unique<dnni::sequential>(); }, 0, 1, 1, false},
        {"chain of square layers",
         [] {
             module_list m;
             m.push_back(make_linear(3, 3, 1));
             m.push_back(std::make_unique<dnni::actv_relu>());
             return chain(std::move(m));
         },
         0, 1, 1, false},
        {"linear 3-3", [] { return make_linear(3, 3, 1); }, 0, 1, 1, true},
        {"linear 3-2", [] { return make_linear(3, 2, 1); }, 0, 1, 1, false},
        {"relu", [] { return std::make_unique<dnni::actv_relu>(); }, 0, 1, 1, true},
        {"tanh", [] { return std::make_unique<dnni::actv_tanh>(); }, 0, 1, 1, true},
        {"sigmoid", [] { return std::make_unique<dnni::actv_sigmoid>(); }, 0, 1, 1, true},
        {"conv square",
         [] {
             return pattern_conv({3, 2, 3, 1}, 2, 2, 0);
         },
         4, 3, 1, true},
        {"conv 2x3",
         [] {
             return pattern_conv({2, 1, 1, 0}, 2, 3, 0);
         },
         1, 1, 1, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = r.build();
        EXPECT_EQ(m->context_length(), r.context);
        EXPECT_EQ(m->rate_num(), r.num);
        EXPECT_EQ(m->rate_den(), r.den);
        EXPECT_EQ(m->is_inplace(), r.inplace);
    }
}

// --- Convolution -------------------------------------------------------------

// f_k = 2^k, so the sum of a window names exactly the frames in it; z is 0.
std::vector<std::vector<float>> powers(int32_t from, int32_t to) {
    std::vector<std::vector<float>> f;
    for (int32_t k = from; k < to; ++k) f.push_back({std::ldexp(1.0f, k)});
    return f;
}

// Sums 2^k over the given ks, where a negative k such as z adds 0, as a padding frame does;
// window({z, 0, 1}) is 0 + 1 + 2 = 3.
float window(std::initializer_list<int> ks) {
    float s = 0;
    for (int k : ks) s += k < 0 ? 0.0f : std::ldexp(1.0f, k);
    return s;
}

constexpr int z = -1;

TEST(DnniConv, WindowsOfOneCallAndOfTwoChunks) {
    // Kernel 3, dilation 1, rate 1 and padding 1 over f0..f4: one zero frame before and, with the
    // flag set, one after make seven frames and 7 - 2 = 5 windows.
    const std::vector<std::vector<float>> want = {{window({z, 0, 1})},
                                                  {window({0, 1, 2})},
                                                  {window({1, 2, 3})},
                                                  {window({2, 3, 4})},
                                                  {window({3, 4, z})}};
    {
        auto conv = summing_conv({3, 1, 1, 1}, 1);
        ASSERT_EQ(conv->frames.size(), 1u);
        dnni::frame_sequence out;
        conv->forward(out, make_sequence(powers(0, 5), true));
        expect_bits_eq(contents(out), want);
        EXPECT_TRUE(out.end_of_stream);
        // Newest first: the zero frame, then f4.
        ASSERT_EQ(conv->frames.size(), 2u);
        expect_bits_eq(contents(*conv->frames[0]), {0});
        expect_bits_eq(contents(*conv->frames[1]), {16});
    }
    {
        auto conv = summing_conv({3, 1, 1, 1}, 1);
        dnni::frame_sequence out;
        // Two unflagged frames: the leading zero frame with f0 and f1 makes only the first window,
        // and two frames stay queued, so the second chunk yields the last four windows.
        conv->forward(out, make_sequence(powers(0, 2), false));
        expect_bits_eq(contents(out), {want[0]});
        EXPECT_FALSE(out.end_of_stream);
        ASSERT_EQ(conv->frames.size(), 2u);
        dnni::frame_sequence out2;
        conv->forward(out2, make_sequence(powers(2, 5), true));
        expect_bits_eq(contents(out2), {want[1], want[2], want[3], want[4]});
    }
}

TEST(DnniConv, ShortQueueEmitsNothingAndEmptiesOut) {
    // Kernel 4 needs three frames of context, so three queued frames form no window, yet out's
    // three old frames are still removed.
    auto conv = summing_conv({4, 1, 1, 0}, 1);
    dnni::frame_sequence out = make_sequence({{1}, {2}, {3}}, false);
    conv->forward(out, make_sequence(powers(0, 3), false)); // S0 = 3 = C
    EXPECT_TRUE(out.frames.empty());
    EXPECT_EQ(conv->frames.size(), 3u);
}

TEST(DnniConv, FlagOfTheOutput) {
    struct row {
        int32_t padding;
        bool in_flag, out_before, out_after;
    };
    // Across the rows, out's flag becomes true when the input's flag is true and otherwise stays
    // as it was, with padding 1 or 0.
    for (const row r :
         {row{1, false, false, false}, row{1, false, true, true}, row{1, true, false, true},
          row{0, true, false, true}, row{0, false, true, true}}) {
        SCOPED_TRACE(std::to_string(r.padding) + " " + std::to_string(r.in_flag) + " " +
                     std::to_string(r.out_before));
        auto conv = summing_conv({2, 1, 1, r.padding}, 1);
        dnni::frame_sequence out;
        out.end_of_stream = r.out_before;
        conv->forward(out, make_sequence(powers(0, 3), r.in_flag));
        EXPECT_EQ(out.end_of_stream, r.out_after);
    }
}

TEST(DnniConv, StrideGivesCeilingOfWindowsOverRate) {
    struct row {
        int32_t kernel, dilation, rate, frames;
        size_t outputs;
    };
    // The expected count is ceil((frames - dilation * (kernel - 1)) / rate). 7 - 2 = 5 windows
    // give 3, 8 - 2 = 6 give 3, 9 - 2 = 7 give 4 at rate 2, 7 windows at rate 3 give 3, and 2
    // frames are short of a single window, giving 0.
    for (const row r : {row{3, 1, 2, 7, 3}, row{3, 1, 2, 8, 3}, row{2, 2, 2, 9, 4},
                        row{1, 1, 3, 7, 3}, row{3, 1, 2, 2, 0}}) {
        SCOPED_TRACE(std::to_string(r.kernel) + " " + std::to_string(r.rate) + " " +
                     std::to_string(r.frames));
        auto conv = summing_conv({r.kernel, r.dilation, r.rate, 0}, 1);
        dnni::frame_sequence out;
        conv->forward(out, make_sequence(powers(0, r.frames), true));
        EXPECT_EQ(out.frames.size(), r.outputs);
    }
    // Stride 2 over f0..f6, kernel 3: windows (f0 f1 f2), (f2 f3 f4), (f4 f5 f6).
    auto conv = summing_conv({3, 1, 2, 0}, 1);
    dnni::frame_sequence out;
    conv->forward(out, make_sequence(powers(0, 7), true));
    expect_bits_eq(contents(out), {{window({0, 1, 2})}, {window({2, 3, 4})}, {window({4, 5, 6})}});
}

TEST(DnniConv, DilatedTapsAndInPlace) {
    // kernel 2, dilation 3: windows (f0, f3), (f1, f4), ...
    auto conv = summing_conv({2, 3, 1, 0}, 1);
    // The same sequence is passed as input and output; 6 frames less dilation 3 leave three
    // windows, each f_k plus f_(k+3).
    dnni::frame_sequence s = make_sequence(powers(0, 6), true);
    conv->forward(s, s);
    expect_bits_eq(contents(s), {{window({0, 3})}, {window({1, 4})}, {window({2, 5})}});
}

TEST(DnniConv, TapZeroTakesTheOldestFrameOfTheWindow) {
    // With taps 1, 10 and 100 on frames holding 1 to 6, the first window gives 1 * 1 + 10 * 3 +
    // 100 * 5 + 0.5 = 531.5, so tap 0 meets the earliest frame.
    std::vector<std::unique_ptr<dnni::matrix>> taps;
    taps.push_back(make_matrix(1, 1, {1}));
    taps.push_back(make_matrix(1, 1, {10}));
    taps.push_back(make_matrix(1, 1, {100}));
    auto conv = make_conv({3, 2, 1, 0}, std::move(taps), make_vector({0.5f}));
    dnni::frame_sequence out;
    conv->forward(out, make_sequence({{1}, {2}, {3}, {4}, {5}, {6}}, true));
    // Windows (f0 f2 f4) and (f1 f3 f5) with dilation 2, plus the bias.
    expect_bits_eq(contents(out), {{1 + 30 + 500 + 0.5f}, {2 + 40 + 600 + 0.5f}});
}

TEST(DnniConv, RateBeyondTheQueueDropsWhatIsThere) {
    // C = 2, five frames queued: one output, then the drop of 5 empties the
    // queue of three frames beyond C.
    auto conv = summing_conv({3, 1, 5, 0}, 1);
    dnni::frame_sequence out;
    conv->forward(out, make_sequence(powers(0, 5), false));
    expect_bits_eq(contents(out), {{window({0, 1, 2})}});
    EXPECT_TRUE(conv->frames.empty());
    // Kernel 1 and rate 7 over three flagged frames: one window, and the drop of 7 clears the
    // queue.
    auto wide = summing_conv({1, 1, 7, 0}, 1);
    wide->forward(out, make_sequence(powers(0, 3), true));
    EXPECT_EQ(out.frames.size(), 1u);
    EXPECT_TRUE(wide->frames.empty());
}

TEST(DnniConv, BrokenInvariantsThrowBeforeTouchingTheQueue) {
    struct row {
        const char* name;
        std::function<void(dnni::layer_conv1d&)> spoil;
    };
    const std::vector<row> rows = {
        {"no matrices", [](dnni::layer_conv1d& c) { c.weights.clear(); }},
        {"kernel_size 0", [](dnni::layer_conv1d& c) { c.kernel_size = 0; }},
        {"kernel_size above the matrices", [](dnni::layer_conv1d& c) { c.kernel_size = 3; }},
        {"rate 0", [](dnni::layer_conv1d& c) { c.rate = 0; }},
        {"dilation -1", [](dnni::layer_conv1d& c) { c.dilation = -1; }},
        {"matrices of two shapes",
         [](dnni::layer_conv1d& c) {
             auto m = std::make_unique<dnni::comp_matrix>(pattern_matrix(2, 3, 1));
             // The added child owns the new tap so that the pointer stays valid; weights[1] is now
             // 2 x 3 while weights[0] is 2 x 2.
             c.weights[1] = m->value.get();
             c.children.push_back(std::move(m));
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Two 2 x 2 identity taps with one queued padding frame; each row spoils one setting after
        // construction, and then forward and reset must both throw without changing the queue
        // length or out.
        auto conv = summing_conv({2, 1, 1, 1}, 2);
        r.spoil(*conv);
        const size_t queued = conv->frames.size();
        dnni::frame_sequence out = make_sequence({{7, 7}}, false);
        EXPECT_THROW(conv->forward(out, make_sequence({{1, 2}, {3, 4}}, true)), dnni::shape_error);
        EXPECT_THROW(conv->reset(), dnni::shape_error);
        EXPECT_EQ(conv->frames.size(), queued);
        expect_bits_eq(contents(out), {{7, 7}});
        EXPECT_FALSE(out.end_of_stream);
    }
    // Frames of the wrong width are caught by the back end.
    auto conv = summing_conv({2, 1, 1, 0}, 2);
    dnni::frame_sequence out;
    EXPECT_THROW(conv->forward(out, make_sequence({{1}, {2}, {3}}, true)), dnni::shape_error);
}

// --- Chunking ----------------------------------------------------------------

std::unique_ptr<dnni::sequential> chunking_chain() {
    // A convolution with 3 x 3 taps, kernel 3, dilation 2 and padding 2, then relu, a 3-3 linear
    // layer and tanh, all square, and last a convolution with kernel 2, rate 2 and padding 1.
    module_list m;
    m.push_back(pattern_conv({3, 2, 1, 2}, 3, 3, 1));
    m.push_back(std::make_unique<dnni::actv_relu>());
    m.push_back(make_linear(3, 3, 4));
    m.push_back(std::make_unique<dnni::actv_tanh>());
    m.push_back(pattern_conv({2, 1, 2, 1}, 3, 3, 7));
    return chain(std::move(m));
}

TEST(DnniChunking, AnyChunkingGivesTheFramesOfOneCall) {
    // A fixed seed gives the same input and the same chunk sizes on every run.
    std::mt19937 rng(20261215);
    std::uniform_real_distribution<float> value(-1.5f, 1.5f);
    std::vector<std::vector<float>> input;
    for (int t = 0; t < 50; ++t) input.push_back({value(rng), value(rng), value(rng)});

    auto whole = chunking_chain();
    whole->reset();
    dnni::frame_sequence expected;
    whole->forward(expected, make_sequence(input, true));
    ASSERT_FALSE(expected.frames.empty());

    std::uniform_int_distribution<int> chunk(1, 7);
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        // Every layer in front of the last convolution works in place, so
        // the first convolution's flag reaches it through the one buffer.
        auto net = chunking_chain();
        net->reset();
        std::vector<std::vector<float>> got;
        size_t at = 0;
        while (at < input.size()) {
            // Chunks of 1 to 7 frames, the last one cut to what remains; only the final chunk
            // carries the flag.
            const size_t n = std::min(input.size() - at, static_cast<size_t>(chunk(rng)));
            const bool last = at + n == input.size();
            std::vector<std::vector<float>> part(input.begin() + static_cast<long>(at),
                                                 input.begin() + static_cast<long>(at + n));
            dnni::frame_sequence out;
            net->forward(out, make_sequence(part, last));
            for (auto& f : contents(out)) got.push_back(f);
            at += n;
        }
        // The outputs of all chunks, joined in order, must equal the single call bit for bit.
        expect_bits_eq(got, contents(expected));
    }
}

TEST(DnniChunking, KeptFlagRuleOfANonSquareLayerBeforeAConvolution) {
    auto build = [] {
        module_list m;
        m.push_back(pattern_conv({3, 1, 1, 1}, 2, 2, 1));
        // The 2-3 linear layer is not in place, so it writes into a buffer of its own.
        m.push_back(make_linear(2, 3, 2));
        m.push_back(pattern_conv({2, 1, 1, 1}, 2, 3, 3));
        return chain(std::move(m));
    };
    const auto input = frames_of(10, 2, 0.0f);

    auto once = build();
    dnni::frame_sequence out_once;
    once->forward(out_once, make_sequence(input, true));
    // The first convolution pads one frame on each side, 12 - 2 = 10 frames; the linear layer
    // keeps 10; the last convolution pads both sides, 12 - 1 = 11. In two chunks the last
    // convolution pads only the front, so 11 - 1 = 10.
    EXPECT_EQ(out_once.frames.size(), 11u);

    auto twice = build();
    dnni::frame_sequence out1, out2;
    twice->forward(out1, make_sequence({input.begin(), input.begin() + 5}, false));
    twice->forward(out2, make_sequence({input.begin() + 5, input.end()}, true));
    // The linear layer's buffer was made unflagged by the first chunk, so the
    // last convolution never sees the end of the stream and pads nothing.
    EXPECT_EQ(out1.frames.size() + out2.frames.size(), 10u);
}

// --- Linear and activations --------------------------------------------------

TEST(DnniLinear, NoFramesInGivesNoFramesOut) {
    auto layer = make_linear(3, 2, 1);
    dnni::frame_sequence out = make_sequence({{1, 2}, {3, 4}}, true);
    // out loses its two frames but keeps its true flag.
    layer->forward(out, dnni::frame_sequence{});
    EXPECT_TRUE(out.frames.empty());
    EXPECT_TRUE(out.end_of_stream);
}

TEST(DnniLinear, InPlaceEqualsSeparateSequences) {
    auto layer = make_linear(4, 4, 2);
    const auto input = frames_of(3, 4, 0.25f);
    dnni::frame_sequence separate;
    layer->forward(separate, make_sequence(input, false));
    dnni::frame_sequence shared = make_sequence(input, false);
    // The square layer works in place on the shared sequence and must give the same bits as
    // writing into a separate one.
    layer->forward(shared, shared);
    expect_bits_eq(contents(shared), contents(separate));
    // Bias added after the product: frame 0 by hand.
    const auto& w = *layer->weight;
    for (int32_t r = 0; r < 4; ++r) {
        float acc = 0;
        for (int32_t c = 0; c < 4; ++c) acc += w.get(r, c) * input[0][static_cast<size_t>(c)];
        // The hand sum runs in an order of its own, so it is compared within 1e-6 rather than by
        // bits.
        EXPECT_NEAR(separate.frames[0]->get(r), acc + layer->bias->get(r), 1e-6f);
    }
}

// A default layer_linear has no weight wired, so forward throws shape_error.
TEST(DnniLinear, WithoutAWeightThrows) {
    dnni::layer_linear layer;
    dnni::frame_sequence out;
    EXPECT_THROW(layer.forward(out, make_sequence({{1}}, false)), dnni::shape_error);
}

TEST(DnniActivations, PerFrameAndEmptyInput) {
    struct row {
        const char* name;
        std::function<std::unique_ptr<dnni::module>()> build;
        float at_zero, at_minus_two;
    };
    const std::vector<row> rows = {
        {"relu", [] { return std::make_unique<dnni::actv_relu>(); }, 0.0f, 0.0f},
        {"tanh", [] { return std::make_unique<dnni::actv_tanh>(); }, 0.0f, std::tanh(-2.0f)},
        {"sigmoid", [] { return std::make_unique<dnni::actv_sigmoid>(); }, 0.5f,
         1.0f / (std::exp(2.0f) + 1.0f)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        auto m = r.build();
        // relu(-2) is 0, tanh(0) is 0, and sigmoid(-2) is 1 / (e^2 + 1). out's true flag survives
        // an unflagged input, and an empty input empties out without clearing its flag.
        dnni::frame_sequence out = make_sequence({{9, 9, 9}}, true);
        m->forward(out, make_sequence({{0, -2}, {-2, 0}}, false));
        ASSERT_EQ(out.frames.size(), 2u);
        EXPECT_TRUE(out.end_of_stream);
        EXPECT_EQ(out.frames[0]->get(0), r.at_zero);
        EXPECT_NEAR(out.frames[0]->get(1), r.at_minus_two, 1e-6f);
        EXPECT_NEAR(out.frames[1]->get(0), r.at_minus_two, 1e-6f);

        dnni::frame_sequence empty_out = make_sequence({{1}, {2}}, true);
        m->forward(empty_out, dnni::frame_sequence{});
        EXPECT_TRUE(empty_out.frames.empty());
        EXPECT_TRUE(empty_out.end_of_stream);
    }
}

// --- Normaliser --------------------------------------------------------------

struct normaliser_fixture {
    std::unique_ptr<dnni::maxmin_normalizer> node = std::make_unique<dnni::maxmin_normalizer>();
    // Adds minimum, maximum and {lo, hi} as three vector children, in the order the loader wires
    // them, and points the node's fields at their values.
    normaliser_fixture(const std::vector<float>& mn, const std::vector<float>& mx, float lo,
                       float hi) {
        for (auto values : {mn, mx, std::vector<float>{lo, hi}})
            node->children.push_back(std::make_unique<dnni::comp_vector>(make_vector(values)));
        node->minimum = static_cast<dnni::comp_vector&>(*node->children[0]).value.get();
        node->maximum = static_cast<dnni::comp_vector&>(*node->children[1]).value.get();
        node->target_range = static_cast<dnni::comp_vector&>(*node->children[2]).value.get();
    }
};

TEST(DnniNormalizer, MapsScalesAndInverts) {
    normaliser_fixture f({0}, {4}, -1, 1);
    dnni::frame_sequence out;
    // Each x maps to lo + (x - minimum) * scale, with scale (hi - lo) / (maximum - minimum) = 2 /
    // 4. So 1 goes to -0.5 and 6 to 2, and with the third argument true the 2 is clamped to 1.
    f.node->normalize(out, make_sequence({{1}, {6}}, true), false);
    expect_bits_eq(contents(out), {{-0.5f}, {2.0f}});
    EXPECT_FALSE(out.end_of_stream);
    f.node->normalize(out, make_sequence({{1}, {6}}, false), true);
    expect_bits_eq(contents(out), {{-0.5f}, {1.0f}});
    EXPECT_EQ(f.node->scale(0), 0.5f);
    dnni::frame_sequence back = make_sequence({{-0.5f}}, false);
    // inverse in place: (-0.5 - -1) / 0.5 + 0 = 1.
    f.node->inverse(back, back);
    expect_bits_eq(contents(back), {{1.0f}});
}

TEST(DnniNormalizer, EqualMinimumAndMaximumClampToTheEnds) {
    // The second element has minimum = maximum = 3, so its scale is 2 / 0 = infinity. Clamped, 3
    // and 5 go to the upper end 1, 2 to the lower end -1, and NaN to 1. Unclamped, (3 - 3) *
    // infinity is NaN and (5 - 3) * infinity is infinity.
    normaliser_fixture f({0, 3}, {4, 3}, -1, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    dnni::frame_sequence s = make_sequence({{1, 3}, {1, 5}, {1, 2}, {1, nan}}, false);
    f.node->normalize(s, s, true);
    expect_bits_eq(contents(s), {{-0.5f, 1}, {-0.5f, 1}, {-0.5f, -1}, {-0.5f, 1}});
    dnni::frame_sequence raw;
    f.node->normalize(raw, make_sequence({{1, 3}, {1, 5}}, false), false);
    EXPECT_TRUE(std::isnan(raw.frames[0]->get(1)));
    EXPECT_EQ(raw.frames[1]->get(1), std::numeric_limits<float>::infinity());
}

TEST(DnniNormalizer, IncompleteNormaliserThrows) {
    struct row {
        const char* name;
        std::function<void(dnni::maxmin_normalizer&)> spoil;
    };
    const std::vector<row> rows = {
        {"no minimum", [](dnni::maxmin_normalizer& n) { n.minimum = nullptr; }},
        {"no maximum", [](dnni::maxmin_normalizer& n) { n.maximum = nullptr; }},
        {"no range", [](dnni::maxmin_normalizer& n) { n.target_range = nullptr; }},
        {"maximum shorter", [](dnni::maxmin_normalizer& n) { n.maximum = n.target_range; }},
        {"range of three", [](dnni::maxmin_normalizer& n) { n.target_range = n.minimum; }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Minimum and maximum have three elements and the range two, so pointing maximum at the
        // range makes it shorter, and pointing the range at minimum gives it three elements.
        // normalize, inverse and scale must all throw, and out must keep its frame.
        normaliser_fixture f({0, 0, 0}, {1, 1, 1}, 0, 1);
        r.spoil(*f.node);
        dnni::frame_sequence out = make_sequence({{5}}, false);
        EXPECT_THROW(f.node->normalize(out, make_sequence({{1, 1, 1}}, false), true),
                     dnni::shape_error);
        EXPECT_THROW(f.node->inverse(out, make_sequence({{1, 1, 1}}, false)), dnni::shape_error);
        EXPECT_THROW((void)f.node->scale(0), dnni::shape_error);
        expect_bits_eq(contents(out), {{5}});
    }
}

} // namespace
