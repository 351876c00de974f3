/*
 * Turns one loaded record (tag, raw payload and already built children) into a typed node. It
 * picks a class by tag, moves the children into the node, then wires and checks the typed fields
 * from those children and the payload. Any node that fails its checks is returned as null. The
 * pointers stored by wiring point into the node's own children, so they stay valid only while
 * those children are owned by the node.
 */
#include "dnni/component_factory.h"

#include "byte_reader.h"
#include "dnni/activations.h"
#include "dnni/comp_matrix.h"
#include "dnni/comp_vector.h"
#include "dnni/layer_conv1d.h"
#include "dnni/layer_linear.h"
#include "dnni/maxmin_normalizer.h"
#include "dnni/module.h"
#include "dnni/sequential.h"

namespace dnni {

namespace {

// Zero frames that a convolution queues at each reset and stream end. A file
// asking for more would exhaust memory before the first frame is computed.
constexpr int32_t max_padding = 1 << 16;

// Payload is an int32 count n followed by n floats, so n = 3 needs 4 + 12 = 16 bytes.
std::unique_ptr<component> make_vector_node(dnni::backend* b, const uint8_t* payload,
                                            int32_t payload_size) {
    if (payload_size < 4) return nullptr;
    const int32_t n = detail::read_i32(payload);
    // The length is compared before anything is allocated.
    if (n < 0 || 4 + 4 * int64_t{n} > payload_size) return nullptr;
    auto v = b->create_vector(n, false);
    for (int32_t i = 0; i < n; ++i) v->set(i, detail::read_f32(payload + 4 + 4 * int64_t{i}));
    return std::make_unique<comp_vector>(std::move(v));
}

// Payload is rows and cols followed by the elements row by row. Element (r, c) sits at 8 + 4 × (r
// × cols + c); for 2 × 3, element (1, 2) is at byte 28 and the payload needs 32 bytes.
std::unique_ptr<component> make_matrix_node(dnni::backend* b, const uint8_t* payload,
                                            int32_t payload_size) {
    if (payload_size < 8) return nullptr;
    const int32_t rows = detail::read_i32(payload);
    const int32_t cols = detail::read_i32(payload + 4);
    if (rows < 0 || cols < 0) return nullptr;
    // rows × cols < 2^62; compared with the values the payload can hold.
    if (int64_t{rows} * cols > (int64_t{payload_size} - 8) / 4) return nullptr;
    auto m = b->create_matrix(rows, cols, false);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            m->set(r, c, detail::read_f32(payload + 8 + 4 * (int64_t{r} * cols + c)));
    return std::make_unique<comp_matrix>(std::move(m));
}

// Returns the vector held by a vector node without taking ownership, or null for any other kind of
// node.
vector* vector_of(const component* c) {
    auto* v = dynamic_cast<const comp_vector*>(c);
    return v == nullptr ? nullptr : v->value.get();
}

matrix* matrix_of(const component* c) {
    auto* m = dynamic_cast<const comp_matrix*>(c);
    return m == nullptr ? nullptr : m->value.get();
}

// The children must be exactly, in order, minimum, maximum and target range, all of them vector
// nodes.
bool wire_normalizer(maxmin_normalizer& node) {
    if (node.children.size() != 3) return false;
    node.minimum = vector_of(node.children[0].get());
    node.maximum = vector_of(node.children[1].get());
    node.target_range = vector_of(node.children[2].get());
    // Refused here rather than failing when features are normalised.
    return node.minimum != nullptr && node.maximum != nullptr && node.target_range != nullptr &&
           node.maximum->size() >= node.minimum->size() && node.target_range->size() == 2;
}

// Any matrix child becomes the weight and any vector child the bias, the last one of each kind
// winning. A layer without a bias is accepted.
bool wire_linear(layer_linear& node) {
    for (const auto& child : node.children) {
        if (matrix* m = matrix_of(child.get())) node.weight = m;
        if (vector* v = vector_of(child.get())) node.bias = v;
    }
    if (node.weight == nullptr) return false;
    return node.bias == nullptr || node.bias->size() == node.weight->rows();
}

// Payload holds five int32 settings in order: kernel size, rate, padding, dilation and a reserved
// value. Each matrix child, in order, is one tap, and the last vector child is the bias.
bool wire_conv(layer_conv1d& node, const uint8_t* payload, int32_t payload_size) {
    if (payload_size < 20) return false;
    node.kernel_size = detail::read_i32(payload);
    node.rate = detail::read_i32(payload + 4);
    node.padding = detail::read_i32(payload + 8);
    node.dilation = detail::read_i32(payload + 12);
    node.reserved_setting = detail::read_i32(payload + 16);
    for (const auto& child : node.children) {
        if (matrix* m = matrix_of(child.get())) node.weights.push_back(m);
        if (vector* v = vector_of(child.get())) node.bias = v;
    }
    if (node.kernel_size < 1 || node.rate < 1 || node.dilation < 0) return false;
    if (node.padding > max_padding) return false;
    if (node.weights.size() != static_cast<size_t>(node.kernel_size)) return false;
    // Non-empty here, because the kernel size is at least 1 and equals the number of taps.
    const matrix* w0 = node.weights.front();
    for (const matrix* w : node.weights)
        if (w->rows() != w0->rows() || w->cols() != w0->cols()) return false;
    if (node.bias != nullptr && node.bias->size() != w0->rows()) return false;
    // Queues the padding zero frames, so the first frames of the stream see leading zeros.
    node.reset();
    return true;
}

bool check_sequential(const sequential& node) {
    for (const auto& child : node.children)
        if (dynamic_cast<const module*>(child.get()) == nullptr) return false;
    return true;
}

} // namespace

// Leaves the caller's list empty, so a refused node takes its children with it when it is
// destroyed.
void component_factory::adopt_children(component& node,
                                       std::vector<std::unique_ptr<component>>& children) {
    for (auto& child : children) node.children.push_back(std::move(child));
    children.clear();
}

// Unknown tags become a plain module or component, depending on the record marker. A tag that is
// refused returns before the children are adopted, so they stay in the caller's list.
std::unique_ptr<component>
component_factory::create_component(bool is_module, const std::string& tag, const uint8_t* payload,
                                    int32_t payload_size,
                                    std::vector<std::unique_ptr<component>>& children) {
    std::unique_ptr<component> node;
    if (tag == "modm0")
        node = std::make_unique<sequential>();
    else if (tag == "cmpu0")
        node = std::make_unique<maxmin_normalizer>();
    else if (tag == "modl0")
        node = std::make_unique<layer_linear>();
    else if (tag == "modl1")
        node = std::make_unique<layer_conv1d>();
    else if (tag == "modl2")
        return nullptr;
    else if (tag == "moda0")
        node = std::make_unique<actv_relu>();
    else if (tag == "moda1")
        node = std::make_unique<actv_tanh>();
    else if (tag == "moda2")
        node = std::make_unique<actv_sigmoid>();
    else if (tag == "prim1")
        node = make_vector_node(backend, payload, payload_size);
    else if (tag == "prim0")
        node = make_matrix_node(backend, payload, payload_size);
    else if (is_module)
        node = std::make_unique<module>();
    else
        node = std::make_unique<component>();
    if (node == nullptr) return nullptr;

    // Children are adopted before wiring, because wiring reads node.children.
    adopt_children(*node, children);

    bool ok = true;
    // Only the four checked kinds have fields to wire; every other node is accepted as built.
    if (auto* n = dynamic_cast<maxmin_normalizer*>(node.get()))
        ok = wire_normalizer(*n);
    else if (auto* l = dynamic_cast<layer_linear*>(node.get()))
        ok = wire_linear(*l);
    else if (auto* c = dynamic_cast<layer_conv1d*>(node.get()))
        ok = wire_conv(*c, payload, payload_size);
    else if (auto* s = dynamic_cast<sequential*>(node.get()))
        ok = check_sequential(*s);
    if (!ok) return nullptr;
    return node;
}

} // namespace dnni
