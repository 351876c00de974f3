/*
 * Checks the loader for the exemplar f0 model file and the tree it builds. A root record holds
 * four children in order: model, curve set, feature table and anchors. The model record holds a
 * network, an input normaliser and an exemplar normaliser, with a one-float scale payload. The
 * loader either returns that tree with each typed view pointing at its own child, or returns null
 * with load_bad_component. Later tests check that the model forwards through its network, that
 * destroying the root visits each node once in order, and the window-mean and ranking helpers over
 * the exemplar bank.
 */
#include "dnni/backend_eigen.h"
#include "dnni/layer_conv1d.h"
#include "dnni/sequential.h"
#include "fixtures/dnni_writer.h"
#include "fixtures/f0_model_writer.h"
#include "models/exemplar_f0model.h"
#include "models/f0model.h"
#include "models/f0note.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using w = tovek::fixtures::dnni_writer;
using tovek::fixtures::f0_exemplar;
using tovek::fixtures::f0_model_writer;
using bytes = w::bytes;

// Quiet NaN serves both to poison loaded values and as the "no mean" marker in the expected
// results.
constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();

// status is read from the loader after load; a refused file leaves root null.
struct load_result {
    std::unique_ptr<dnni::component> root;
    int32_t status;
};

// A fresh loader is made per call, so status reflects only this file.
load_result load(const bytes& data) {
    tovek::f0model::loader l(dnni::backend_eigen::instance());
    auto root = l.load(data.data(), static_cast<int32_t>(data.size()));
    return {std::move(root), l.status};
}

// An exemplar whose column 1 holds the row numbers and column 0 their tenths.
f0_exemplar counting_exemplar(int32_t rows, float anchor) {
    // Curve values are stored row by row, two per row, so three rows give 0, 0, 0.1, 1, 0.2, 2;
    // the anchor is a row position into that curve.
    f0_exemplar e;
    e.rows = rows;
    for (int32_t r = 0; r < rows; ++r) {
        e.curve.push_back(0.1f * static_cast<float>(r));
        e.curve.push_back(static_cast<float>(r));
    }
    e.anchor = anchor;
    return e;
}

// Row counts are 100, 20 and 8, with anchors 10, 3 and 8. The last anchor sits at its curve's row
// count and still loads, while RefusesModelsTheEvaluationsCouldNotRun shows that 21 on the 20-row
// curve does not.
f0_model_writer three_exemplars() {
    f0_model_writer m;
    m.exemplars = {counting_exemplar(100, 10), counting_exemplar(20, 3), counting_exemplar(8, 8)};
    return m;
}

// Defaults to the model tag the loader recognises; other tags fall through to the generic factory.
bytes model_with(const bytes& payload, const std::vector<bytes>& children,
                 std::string_view tag = "_f0mov1") {
    return w::record(w::module, tag, children, payload);
}

// A single float, the only model payload size AcceptsAndRefusesTheTwoRecords expects to load.
bytes scale_payload(float v) {
    bytes p;
    w::put_f32(p, v);
    return p;
}

// Swaps only the model child; the curve set, feature table and anchors come from the writer
// unchanged.
bytes root_with_model(const f0_model_writer& m, const bytes& model) {
    return w::file(f0_model_writer::exemplar_record(model, m.curve_set_record(),
                                                    m.features_record(), m.anchors_record()));
}

TEST(F0Loader, AcceptsAndRefusesTheTwoRecords) {
    const f0_model_writer m = three_exemplars();
    const bytes net = m.network;
    const bytes in = m.input_normalizer_record();
    const bytes ex = m.exemplar_normalizer_record();
    const bytes four = scale_payload(0.005f);
    bytes eight = four;
    w::append(eight, scale_payload(1.0f));
    // The same three curves, held as children of a prim1 vector record instead of a plain
    // component; this is still expected to load.
    const bytes curves_in_a_vector =
        w::record(w::component, "prim1",
                  {w::prim0(100, 2, m.exemplars[0].curve), w::prim0(20, 2, m.exemplars[1].curve),
                   w::prim0(8, 2, m.exemplars[2].curve)},
                  w::prim1_payload({1, 2}));
    // A complete, valid root, placed in one row as the model child, where it must be refused.
    const bytes inner_root = f0_model_writer::exemplar_record(
        m.model_record(), m.curve_set_record(), m.features_record(), m.anchors_record());

    struct row {
        const char* name;
        bytes data;
        int32_t status;
    };
    // Taken together, the rows require exactly three model children in network, input, exemplar
    // order, a payload of exactly one float and the exact "_f0mov1" tag. They also require a
    // matrix feature table, a vector of anchors and four root children, while a payload on the
    // root is ignored.
    const std::vector<row> rows = {
        {"the writer's model", m.file(), dnni::load_ok},
        {"a bare linear layer as network",
         root_with_model(
             m, model_with(four, {w::linear(5, 6, std::vector<float>(30, 0.0f), {}), in, ex})),
         dnni::load_ok},
        {"model payload of 8 bytes", root_with_model(m, model_with(eight, {net, in, ex})),
         dnni::load_bad_component},
        {"model without payload", root_with_model(m, model_with({}, {net, in, ex})),
         dnni::load_bad_component},
        {"normalisers before the network", root_with_model(m, model_with(four, {in, ex, net})),
         dnni::load_bad_component},
        {"model of two children", root_with_model(m, model_with(four, {net, in})),
         dnni::load_bad_component},
        {"model of four children", root_with_model(m, model_with(four, {net, in, ex, ex})),
         dnni::load_bad_component},
        {"root payload ignored",
         w::file(f0_model_writer::exemplar_record(m.model_record(), m.curve_set_record(),
                                                  m.features_record(), m.anchors_record(),
                                                  {1, 2, 3, 4, 5})),
         dnni::load_ok},
        {"curve set in a vector record",
         w::file(f0_model_writer::exemplar_record(m.model_record(), curves_in_a_vector,
                                                  m.features_record(), m.anchors_record())),
         dnni::load_ok},
        {"root inside a root",
         w::file(f0_model_writer::exemplar_record(inner_root, m.curve_set_record(),
                                                  m.features_record(), m.anchors_record())),
         dnni::load_bad_component},
        {"model tag off by its last character",
         root_with_model(m, model_with(four, {net, in, ex}, "_f0mov2")), dnni::load_bad_component},
        {"feature table in a vector record",
         w::file(f0_model_writer::exemplar_record(m.model_record(), m.curve_set_record(),
                                                  m.anchors_record(), m.anchors_record())),
         dnni::load_bad_component},
        {"anchors in a matrix record",
         w::file(f0_model_writer::exemplar_record(m.model_record(), m.curve_set_record(),
                                                  m.features_record(), m.features_record())),
         dnni::load_bad_component},
        {"root of three children",
         w::file(w::record(w::component, "_f0ebv1",
                           {m.model_record(), m.curve_set_record(), m.features_record()})),
         dnni::load_bad_component},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const load_result got = load(r.data);
        EXPECT_EQ(got.status, r.status);
        if (r.status == dnni::load_ok) {
            auto* root = dynamic_cast<tovek::exemplar_f0model*>(got.root.get());
            ASSERT_NE(root, nullptr);
            // Every view points at the node's own children.
            ASSERT_EQ(root->children.size(), 4u);
            EXPECT_EQ(root->model, root->children[0].get());
            EXPECT_EQ(root->curves, root->children[1].get());
            EXPECT_EQ(root->features, root->children[2].get());
            EXPECT_EQ(root->anchors, root->children[3].get());
            const tovek::f0model& f0 = *root->model;
            ASSERT_EQ(f0.children.size(), 3u);
            EXPECT_EQ(f0.network, f0.children[0].get());
            EXPECT_EQ(f0.input_normalizer, f0.children[1].get());
            EXPECT_EQ(f0.exemplar_normalizer, f0.children[2].get());
            // The model keeps the backend passed to the loader, the one its predictions create
            // vectors from.
            EXPECT_EQ(f0.backend, dnni::backend_eigen::instance());
        } else {
            // A refused file yields no partial tree.
            EXPECT_EQ(got.root, nullptr);
        }
    }
}

TEST(F0Loader, OtherTagsAreLeftToTheFactory) {
    const f0_model_writer m;
    tovek::f0model::loader l(dnni::backend_eigen::instance());
    std::vector<std::unique_ptr<dnni::component>> children;
    // For tags it does not know, create_component returns null without marking the load as failed,
    // so the factory builds those records instead.
    EXPECT_EQ(l.create_component("_f0mov2", nullptr, 0, children), nullptr);
    EXPECT_EQ(l.create_component("_f0mov", nullptr, 0, children), nullptr);
    EXPECT_EQ(l.status, dnni::load_ok);

    // With no exemplar root and an unknown tag, the record loads as a plain dnni::module; a
    // near-miss tag is not an error, just a generic node.
    const bytes off = w::file(model_with(
        scale_payload(0.005f),
        {m.network, m.input_normalizer_record(), m.exemplar_normalizer_record()}, "_f0mov2"));
    const load_result got = load(off);
    EXPECT_EQ(got.status, dnni::load_ok);
    ASSERT_NE(got.root, nullptr);
    EXPECT_EQ(typeid(*got.root), typeid(dnni::module));
}

// Each row breaks one thing in an otherwise valid three-exemplar model, and every one must be
// refused with no tree returned.
TEST(F0Loader, RefusesModelsTheEvaluationsCouldNotRun) {
    struct row {
        const char* name;
        void (*change)(f0_model_writer&);
    };
    // The rows demand a finite, positive scale and finite weights, normaliser ranges, features and
    // anchors. They also demand six-element normalisers with nonzero ranges, a network that maps
    // six values to five and returns a frame, two curve columns, six feature columns, and anchors
    // from 0 up to the curve's row count.
    const std::vector<row> rows = {
        {"scale 0", [](f0_model_writer& m) { m.scale = 0; }},
        {"scale -1", [](f0_model_writer& m) { m.scale = -1; }},
        {"scale NaN", [](f0_model_writer& m) { m.scale = nan_f; }},
        {"scale infinite",
         [](f0_model_writer& m) { m.scale = std::numeric_limits<float>::infinity(); }},
        {"a NaN weight",
         [](f0_model_writer& m) {
             std::vector<float> weights(30, 0.0f);
             weights[7] = nan_f;
             m.network = f0_model_writer::linear_network(weights, {0, 0, 0, 0, 0});
         }},
        {"a NaN target range in a normaliser", [](f0_model_writer& m) { m.exemplar.hi = nan_f; }},
        {"a normaliser of five elements",
         [](f0_model_writer& m) {
             m.input.minimum.pop_back();
             m.input.maximum.pop_back();
         }},
        {"a zero pitch range", [](f0_model_writer& m) { m.input.maximum[4] = m.input.minimum[4]; }},
        {"an empty target range", [](f0_model_writer& m) { m.exemplar.hi = m.exemplar.lo; }},
        {"a network 6 -> 4",
         [](f0_model_writer& m) {
             m.network = w::sequential({w::linear(4, 6, std::vector<float>(24, 0.0f), {})});
         }},
        {"a network taking seven values",
         [](f0_model_writer& m) {
             m.network = w::sequential({w::linear(5, 7, std::vector<float>(35, 0.0f), {})});
         }},
        {"a network that gives no frame",
         [](f0_model_writer& m) { m.network = w::record(w::module, "plain", {}); }},
        {"a feature table of five columns",
         [](f0_model_writer& m) {
             // Replaced below: the writer always writes six.
             m.exemplars.clear();
         }},
        {"an anchor one past its curve's rows",
         [](f0_model_writer& m) { m.exemplars[1].anchor = 21; }},
        {"a negative anchor", [](f0_model_writer& m) { m.exemplars[1].anchor = -1; }},
        {"a NaN anchor", [](f0_model_writer& m) { m.exemplars[2].anchor = nan_f; }},
        {"a NaN feature", [](f0_model_writer& m) { m.exemplars[0].features[3] = nan_f; }},
        {"a curve of one column",
         [](f0_model_writer& m) {
             m.exemplars[2].cols = 1;
             m.exemplars[2].curve.resize(8);
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        f0_model_writer m = three_exemplars();
        r.change(m);
        bytes data = m.file();
        // The writer always writes six columns, so this row rebuilds the file by hand with a 3 × 5
        // zero table in place of the features.
        if (std::string(r.name) == "a feature table of five columns") {
            const f0_model_writer full = three_exemplars();
            data = w::file(f0_model_writer::exemplar_record(
                full.model_record(), full.curve_set_record(),
                w::prim0(3, 5, std::vector<float>(15, 0.0f)), full.anchors_record()));
        }
        const load_result got = load(data);
        EXPECT_EQ(got.status, dnni::load_bad_component);
        EXPECT_EQ(got.root, nullptr);
    }

    // Counts that disagree: two anchors, or two curves, for three rows.
    const f0_model_writer m = three_exemplars();
    // Two curve matrices against three feature rows and three anchors.
    const bytes two_curves =
        w::record(w::component, "cmpg0",
                  {w::prim0(100, 2, m.exemplars[0].curve), w::prim0(20, 2, m.exemplars[1].curve)});
    // The first file has two anchors and the second two curves; each count must match the three
    // feature rows.
    for (const bytes& data :
         {w::file(f0_model_writer::exemplar_record(m.model_record(), m.curve_set_record(),
                                                   m.features_record(), w::prim1({10, 3}))),
          w::file(f0_model_writer::exemplar_record(m.model_record(), two_curves,
                                                   m.features_record(), m.anchors_record()))}) {
        const load_result got = load(data);
        EXPECT_EQ(got.status, dnni::load_bad_component);
        EXPECT_EQ(got.root, nullptr);
    }
}

TEST(F0Loader, ScaleIsTheStoredFloatWidened) {
    f0_model_writer m = three_exemplars();
    m.scale = 0.005f;
    const load_result got = load(m.file());
    auto* root = dynamic_cast<tovek::exemplar_f0model*>(got.root.get());
    ASSERT_NE(root, nullptr);
    // The scale is read as a 32-bit float and widened, so 0.005 comes back as
    // 0.004999999888241291, not the double nearest 0.005.
    EXPECT_EQ(root->model->scale, 0.004999999888241291);
    EXPECT_EQ(root->model->scale, static_cast<double>(0.005f));
}

// A network of a convolution that keeps frames between calls, then a
// linear layer to five values.
bytes streaming_network() {
    // The convolution gets three diagonal 6 × 6 tap matrices holding 1, 2 and 3. The linear
    // weights cycle from −0.75 to 0.75 in steps of 0.25, and the bias runs 1 .. 5.
    std::vector<std::vector<float>> taps;
    for (int t = 0; t < 3; ++t) {
        std::vector<float> tap(36, 0.0f);
        // Index i × 6 + i is the diagonal entry of a row-major 6 × 6 matrix.
        for (int i = 0; i < 6; ++i) tap[static_cast<size_t>(i * 6 + i)] = static_cast<float>(t + 1);
        taps.push_back(tap);
    }
    std::vector<float> weights;
    for (int i = 0; i < 30; ++i) weights.push_back(0.25f * static_cast<float>(i % 7 - 3));
    return w::sequential(
        {w::conv(3, 1, 1, 1, 6, 6, taps, {}), w::linear(5, 6, weights, {1, 2, 3, 4, 5})});
}

// Values run on across frames: frames_of(2, 3, false) gives 3 .. 8 and 9 .. 14.
dnni::frame_sequence frames_of(int count, float base, bool end_of_stream) {
    dnni::frame_sequence s;
    for (int i = 0; i < count; ++i) {
        auto v = dnni::backend_eigen::instance()->create_vector(6, false);
        for (int j = 0; j < 6; ++j) v->set(j, base + static_cast<float>(i * 6 + j));
        s.frames.push_back(std::move(v));
    }
    s.end_of_stream = end_of_stream;
    return s;
}

std::vector<std::vector<float>> values_of(const dnni::frame_sequence& s) {
    std::vector<std::vector<float>> out;
    for (const auto& f : s.frames) {
        out.emplace_back();
        for (int32_t j = 0; j < f->size(); ++j) out.back().push_back(f->get(j));
    }
    return out;
}

TEST(F0Model, ForwardIsTheNetworksAndResetKeepsItsState) {
    f0_model_writer m = three_exemplars();
    m.network = streaming_network();
    const load_result got = load(m.file());
    auto* root = dynamic_cast<tovek::exemplar_f0model*>(got.root.get());
    ASSERT_NE(root, nullptr);
    tovek::f0model& model = *root->model;
    // The model must report no context, a 1:1 frame rate and no in-place work, even though its
    // network holds a convolution.
    EXPECT_EQ(model.context_length(), 0);
    EXPECT_EQ(model.rate_num(), 1);
    EXPECT_EQ(model.rate_den(), 1);
    EXPECT_FALSE(model.is_inplace());

    const dnni::frame_sequence in = frames_of(4, 0.5f, true);
    dnni::frame_sequence through_model;
    // Both runs start from a reset network, so the convolution's queued frames cannot differ
    // between them.
    model.network->reset();
    model.forward(through_model, in);
    dnni::frame_sequence through_network;
    model.network->reset();
    model.network->forward(through_network, in);
    ASSERT_EQ(through_model.frames.size(), 4u);
    EXPECT_EQ(values_of(through_model), values_of(through_network));
    EXPECT_EQ(through_model.end_of_stream, through_network.end_of_stream);

    // A chunk without the end of the stream leaves frames queued in the
    // convolution; resetting the model must not drop them.
    model.network->reset();
    dnni::frame_sequence out;
    model.forward(out, frames_of(2, 3.0f, false));
    // The convolution is the sequential network's first child, and its frames member holds what it
    // has queued.
    auto* conv = dynamic_cast<dnni::layer_conv1d*>(model.network->children[0].get());
    ASSERT_NE(conv, nullptr);
    std::vector<std::vector<float>> queued;
    for (const auto& f : conv->frames) {
        queued.emplace_back();
        for (int32_t j = 0; j < f->size(); ++j) queued.back().push_back(f->get(j));
    }
    // Without queued frames, equal before and after lists would prove nothing.
    ASSERT_FALSE(queued.empty());
    model.reset();
    std::vector<std::vector<float>> after;
    for (const auto& f : conv->frames) {
        after.emplace_back();
        for (int32_t j = 0; j < f->size(); ++j) after.back().push_back(f->get(j));
    }
    EXPECT_EQ(after, queued);
}

// Nodes that write their tag into a log when they go.
std::vector<std::string>* deletion_log = nullptr;

// The derived destructor body runs before the base's members, children included, are destroyed, so
// a node logs its tag before any of its children do.
template <typename base> class logged : public base {
public:
    ~logged() override { deletion_log->push_back(tag); }
    std::string tag;
};

class logging_loader : public tovek::f0model::loader {
public:
    using tovek::f0model::loader::loader;

    // Only tags starting with C, M or V are intercepted; everything else goes to the f0 loader, so
    // the model, normaliser and network records are built as usual.
    std::unique_ptr<dnni::component>
    create_component(const std::string& tag, const uint8_t* payload, int32_t payload_size,
                     std::vector<std::unique_ptr<dnni::component>>& children) override {
        // "M..." a matrix, "V..." a vector, "C..." a plain component; the
        // payload is that of "prim0" or "prim1".
        if (tag.empty()) return nullptr;
        if (tag[0] == 'C') return make<logged<dnni::component>>(tag);
        if (tag[0] != 'M' && tag[0] != 'V')
            return tovek::f0model::loader::create_component(tag, payload, payload_size, children);
        std::vector<std::unique_ptr<dnni::component>> none;
        // M and V nodes are first built by the factory as real prim0 or prim1 records, and their
        // values are moved across, so the exemplar checks still see matrix and vector contents.
        auto built = factory->create_component(false, tag[0] == 'M' ? "prim0" : "prim1", payload,
                                               payload_size, none);
        if (tag[0] == 'M') {
            auto node = make<logged<dnni::comp_matrix>>(tag);
            // The reference dynamic_cast throws std::bad_cast if the factory built some other
            // type.
            node->value = std::move(dynamic_cast<dnni::comp_matrix&>(*built).value);
            return node;
        }
        auto node = make<logged<dnni::comp_vector>>(tag);
        node->value = std::move(dynamic_cast<dnni::comp_vector&>(*built).value);
        return node;
    }

private:
    template <typename node_type> static std::unique_ptr<node_type> make(const std::string& tag) {
        auto node = std::make_unique<node_type>();
        node->tag = tag;
        return node;
    }
};

// The C, M and V prefixes make logging_loader wrap exactly the leaf and curve-set nodes;
// unprefixed nodes such as the root and the model do not log.
TEST(F0Model, DeletingTheRootDeletesEveryNodeOnceChildrenInOrder) {
    const auto matrix = [](const char* tag, int32_t rows, int32_t cols) {
        return w::record(
            w::component, tag, {},
            w::prim0_payload(rows, cols,
                             std::vector<float>(static_cast<size_t>(rows * cols), 0.5f)));
    };
    const auto vector = [](const char* tag, const std::vector<float>& values) {
        return w::record(w::component, tag, {}, w::prim1_payload(values));
    };
    const auto normalizer = [&](const char* a, const char* b, const char* c) {
        return w::record(w::component, "cmpu0",
                         {vector(a, std::vector<float>(6, 0.0f)),
                          vector(b, std::vector<float>(6, 1.0f)), vector(c, {0, 1})});
    };
    const bytes network = w::sequential({w::record(
        w::module, "modl0", {matrix("M-weight", 5, 6), vector("V-bias", {1, 2, 3, 4, 5})})});
    bytes payload;
    w::put_f32(payload, 0.01f);
    const bytes model = w::record(w::module, "_f0mov1",
                                  {network, normalizer("V-in-min", "V-in-max", "V-in-rng"),
                                   normalizer("V-ex-min", "V-ex-max", "V-ex-rng")},
                                  payload);
    const bytes curves =
        w::record(w::component, "C-curves", {matrix("M-curve0", 4, 2), matrix("M-curve1", 3, 2)});
    // Two curves of 4 and 3 rows, a 2 × 6 table and anchors 1 and 3, each within its curve's rows,
    // so the file passes every check.
    const bytes data = w::file(f0_model_writer::exemplar_record(
        model, curves, matrix("M-table", 2, 6), vector("V-anchor", {1, 3})));

    std::vector<std::string> log;
    // The global points at this log only for the load-and-destroy scope below and is set back to
    // null after it.
    deletion_log = &log;
    {
        logging_loader l(dnni::backend_eigen::instance());
        auto root = l.load(data.data(), static_cast<int32_t>(data.size()));
        ASSERT_EQ(l.status, dnni::load_ok);
        ASSERT_NE(dynamic_cast<tovek::exemplar_f0model*>(root.get()), nullptr);
        // Nothing has been logged during load, so validation destroyed no node along the way.
        EXPECT_TRUE(log.empty());
    }
    // root was destroyed at the closing brace above, so the log is complete.
    deletion_log = nullptr;
    // A node logs before its own children go.
    const std::vector<std::string> want = {
        "M-weight", "V-bias",   "V-in-min", "V-in-max", "V-in-rng", "V-ex-min", "V-ex-max",
        "V-ex-rng", "C-curves", "M-curve0", "M-curve1", "M-table",  "V-anchor"};
    EXPECT_EQ(log, want);
}

tovek::exemplar_f0model* as_model(const load_result& r) {
    return dynamic_cast<tovek::exemplar_f0model*>(r.root.get());
}

// Column 1 holds row numbers, so a mean is the average row number in the window. The expected
// values trace rows from anchor − before up to, but not including, anchor + after, clipped to the
// curve; index 0 with anchor 10, before 5 and after 20 covers rows 5 .. 29.
TEST(F0Model, WindowMeanCountsTheRowsAroundTheAnchor) {
    f0_model_writer m;
    m.exemplars = {counting_exemplar(100, 10), counting_exemplar(100, 3),
                   counting_exemplar(100, 100), counting_exemplar(14, 10)};
    const load_result got = load(m.file());
    const tovek::exemplar_f0model* model = as_model(got);
    ASSERT_NE(model, nullptr);
    struct row {
        const char* name;
        int32_t index, before, after;
        float mean; // NaN for none
    };
    // A negative before adds no rows but is still expected in the divisor: before −2 and after 4
    // divide the sum of rows 10 .. 13 by 2. Two INT32_MIN counts divide zero by −2^32, which needs
    // sums wider than 32 bits. An empty window, or an index outside the bank, gives NaN.
    const std::vector<row> rows = {
        {"rows 5 to 29", 0, 5, 20, 17.0f}, // (5 + 29) / 2
        {"only rows 0 to 2 before", 1, 10, 0, 1.0f},
        {"rows 0 to 4", 1, 10, 2, 2.0f},
        {"anchor at the row count", 2, 2, 5, 98.5f},
        {"no row", 0, 0, 0, nan_f},
        {"a negative count before", 3, -2, 4, 23.0f}, // (10 + 11 + 12 + 13) / 2
        {"after past the end", 3, 1, 50, 11.0f},      // rows 9 .. 13 over 5
        {"an index below the bank", -1, 5, 5, nan_f},
        {"an index past the bank", 4, 5, 5, nan_f},
        {"counts far below zero", 0, INT32_MIN, INT32_MIN, 0.0f / -4294967296.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const float got_mean = model->window_mean(r.index, r.before, r.after);
        if (std::isnan(r.mean))
            EXPECT_TRUE(std::isnan(got_mean)) << got_mean;
        else
            EXPECT_EQ(got_mean, r.mean);
    }
}

// Expected order is ascending distance, with ties and NaNs kept in index order and NaNs after
// every number, cut to k. A k of zero or below gives nothing, and a k past the bank gives every
// index.
TEST(F0Model, RankingIsAStableAscendingSortCutToK) {
    struct row {
        const char* name;
        std::vector<float> distances;
        int32_t k;
        std::vector<int32_t> indices;
    };
    const std::vector<row> rows = {
        {"nearest three", {0.5f, 0.2f, 0.5f, 0.1f}, 3, {3, 1, 0}},
        {"all equal", {100, 100, 100, 100, 100}, 4, {0, 1, 2, 3}},
        {"k = 0", {0.5f, 0.2f}, 0, {}},
        {"one exemplar", {0.7f}, 1, {0}},
        {"ties keep index order", {0.3f, 0.1f, 0.3f, 0.1f, 0.3f}, 5, {1, 3, 0, 2, 4}},
        {"k beyond the bank", {0.3f, 0.1f, 0.2f}, 50, {1, 2, 0}},
        {"negative k", {0.3f, 0.1f}, -3, {}},
        {"NaN ranks last", {nan_f, 0.2f, 0.1f}, 50, {2, 1, 0}},
        {"NaNs keep index order", {nan_f, 0.3f, nan_f, 0.1f}, 4, {3, 1, 0, 2}},
        {"empty bank", {}, 50, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto got = tovek::exemplar_f0model::rank_candidates(r.distances, r.k);
        std::vector<int32_t> indices;
        for (const auto& c : got) {
            indices.push_back(c.index);
            // NaN never equals itself, so NaN distances are checked with isnan instead.
            const float want = r.distances[static_cast<size_t>(c.index)];
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(c.distance));
            else
                EXPECT_EQ(c.distance, want);
        }
        EXPECT_EQ(indices, r.indices);
    }
}

TEST(F0Note, DefaultsOfARecord) {
    const tovek::f0note n;
    EXPECT_EQ(n.duration, 0.0);
    EXPECT_EQ(n.phonemes, "");
    EXPECT_EQ(n.aux_text, "");
    EXPECT_EQ(n.pitch, 0);
    EXPECT_EQ(n.aux_value, 1.0);
    EXPECT_EQ(n.kind, 0);
    EXPECT_TRUE(n.aux_items.empty());
    const std::vector<double> predicted = {n.t_offset, n.d_left, n.d_right, n.t_left, n.t_right};
    EXPECT_EQ(predicted, (std::vector<double>{0, 0.8, 0.4, 0.1, 0.1}));
    const std::vector<double> vibrato = {n.vbr_start, n.vbr_left, n.vbr_right, n.vbr_depth,
                                         n.vbr_freq};
    EXPECT_EQ(vibrato, (std::vector<double>{0.2, 0.25, 0.15, 0.5, 5.0}));
    EXPECT_FALSE(n.counts_given);
    EXPECT_FALSE(n.onset_flag);
    EXPECT_EQ(n.phoneme_count, 0);
}

} // namespace
