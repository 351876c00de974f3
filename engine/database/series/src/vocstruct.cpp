/*
 * Defines the frames of vocstruct series and the block that holds them. encoding_frame keeps its
 * data in a plain features vector, while kvox_frame owns a kvox container and reads or writes its
 * members by key, falling back to defaults, or doing nothing, when the container or member is
 * absent. block copies, slices and appends frames by cloning them, and flattens only
 * representation 0, whose entries are encoding frames.
 */
#include "series/vocstruct.h"

#include "dsp/dsp_fast_math.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cmath>

namespace tovek::vocstruct {

std::unique_ptr<timeseries::framebase> encoding_frame::clone() const {
    return std::make_unique<encoding_frame>(*this);
}

// features holds voicing, f0 and rd at indexes 0, 1 and 2; a shorter vector reads as unvoiced, f0
// 0 and rd 1.
bool encoding_frame::is_voiced() const {
    return !features.empty() && features[0] > 0.5f;
}

float encoding_frame::get_f0() const {
    return features.size() > 1 ? features[1] : 0.0f;
}

float encoding_frame::get_rd() const {
    return features.size() > 2 ? features[2] : 1.0f;
}

// Each frame owns its container through a unique pointer, so the copy gets the result of
// kvox_container_copy rather than the same pointer; a null container stays null.
kvox_frame::kvox_frame(const kvox_frame& other)
    : frame(other), layer_flag(other.layer_flag),
      container(other.container ? kvox_container_copy(other.container.get()) : nullptr),
      f0_delta(other.f0_delta) {}

std::unique_ptr<timeseries::framebase> kvox_frame::clone() const {
    return std::unique_ptr<kvox_frame>(new kvox_frame(*this));
}

namespace {

const void* member(const kvox_container* c, int32_t key) {
    return c != nullptr ? kvox_container_get(c, key) : nullptr;
}

std::vector<float> array_copy(const kvox_container* c, int32_t key) {
    const auto* a = static_cast<const float*>(member(c, key));
    if (a == nullptr) return {};
    // A negative array length is read as empty.
    return std::vector<float>(a, a + std::max(kvox_array_length(a), 0));
}

float* new_array(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), a);
    return a;
}

// Fast 10^(x / 10), as the noise levels' powers have always been summed.
float level_power(float x) {
    // ln 10 ≈ 2.303 and log2 e ≈ 1.4427 turn 10^(x/10) into a power of two: x = 10 gives an
    // exponent of about 3.32, and 2^3.32 ≈ 10.
    const auto p = static_cast<float>(static_cast<double>(x) / 10.0 * 2.303);
    return dsp_fast_pow2(p * 1.44269502f);
}

} // namespace

float kvox_frame::get_f0() const {
    const void* box = member(container.get(), kvox_frame_f0);
    return box != nullptr ? kvox_scalar_float(box) : 0.0f;
}

float kvox_frame::get_rd() const {
    const void* box = member(container.get(), kvox_frame_rd);
    return box != nullptr ? kvox_scalar_float(box) : 1.0f;
}

std::vector<float> kvox_frame::get_noise_psd() const {
    const auto* nm = static_cast<const kvox_nm*>(member(container.get(), kvox_frame_nm));
    if (nm == nullptr || nm->psd == nullptr) return {};
    return std::vector<float>(nm->psd, nm->psd + std::max(nm->npsd, 0));
}

std::vector<float> kvox_frame::get_vtmagn() const {
    return array_copy(container.get(), kvox_frame_vtmagn);
}

std::vector<float> kvox_frame::get_vsphse() const {
    return array_copy(container.get(), kvox_frame_vsphse);
}

std::vector<float> kvox_frame::get_vtharmagn() const {
    return array_copy(container.get(), kvox_frame_vtharmagn);
}

void kvox_frame::set_rd(float rd) {
    if (container) kvox_container_set_float(container.get(), kvox_frame_rd, rd);
}

void kvox_frame::set_vtmagn(std::vector<float> v) {
    if (container) kvox_container_set_array(container.get(), kvox_frame_vtmagn, new_array(v));
}

void kvox_frame::set_psd_offset(std::vector<float> v) {
    if (container) kvox_container_set_array(container.get(), kvox_frame_psd_offset, new_array(v));
}

void kvox_frame::set_noise_psd(std::vector<float> levels, bool renormalise) {
    auto* nm = static_cast<kvox_nm*>(const_cast<void*>(member(container.get(), kvox_frame_nm)));
    if (nm == nullptr || nm->psd == nullptr) return;
    auto* trs = static_cast<kvox_trs*>(const_cast<void*>(member(container.get(), kvox_frame_trs)));
    // Only as many levels are written as both the input and the stored psd hold; extra input
    // levels are dropped, and a short input leaves the remaining stored levels as they were.
    const size_t n = std::min(levels.size(), static_cast<size_t>(std::max(nm->npsd, 0)));
    if (trs == nullptr || !renormalise) {
        std::copy_n(levels.begin(), n, nm->psd);
        return;
    }
    float old_sum = 0.0f;
    float new_sum = 0.0f;
    // Summing old and new powers over the same n bands lets the gain follow the change in total
    // noise power: raising every level by 10 makes each power ten times larger and multiplies gain
    // by sqrt(10), about 3.16.
    for (size_t i = 0; i < n; ++i) {
        old_sum += level_power(nm->psd[i]);
        new_sum += level_power(levels[i]);
        nm->psd[i] = levels[i];
    }
    // No old power gives no ratio to follow.
    if (old_sum != 0.0f) trs->gain *= std::sqrt(new_sum / old_sum);
}

void kvox_frame::remove_trs() {
    if (container) kvox_container_remove(container.get(), kvox_frame_trs);
}

std::unique_ptr<timeseries> block::clone() const {
    auto out = std::make_unique<block>();
    out->hop = hop;
    out->representation = representation;
    out->frames = clone_entries();
    return out;
}

std::vector<float> block::flatten() const {
    // Only representation 0 holds encoding frames; a kvox block (representation 1) refuses, as
    // does any entry of another frame type, while null entries are skipped.
    if (representation != 0) throw timeseries::not_applicable_error();
    std::vector<float> out;
    for (int32_t i = 0; i < size(); ++i) {
        const frame* f = get_frame(i);
        if (f == nullptr) continue;
        const auto* e = dynamic_cast<const encoding_frame*>(f);
        if (e == nullptr) throw timeseries::not_applicable_error();
        out.insert(out.end(), e->features.begin(), e->features.end());
    }
    return out;
}

frame* block::get_frame(int32_t index) const {
    // Out-of-range indexes and entries that are not vocstruct frames give null.
    if (index < 0 || index >= size()) return nullptr;
    return dynamic_cast<frame*>(frames[static_cast<size_t>(index)].get());
}

std::unique_ptr<timeseries> block::slice(int32_t first, int32_t last) const {
    auto out = std::make_unique<block>();
    out->hop = hop;
    out->representation = representation;
    // Positions outside the block become null entries, so slice(-1, 2) of three frames gives null,
    // then copies of frames 0 and 1.
    for (int64_t i = first; i < last; ++i) {
        const frame* f = get_frame(static_cast<int32_t>(i));
        out->append_frame(f ? f->clone() : nullptr);
    }
    return out;
}

void block::append(const timeseries& other) {
    const auto* src = dynamic_cast<const block*>(&other);
    if (src == nullptr) throw timeseries::not_applicable_error();
    // Cloned first, so that a block can be appended to itself.
    std::vector<std::unique_ptr<timeseries::framebase>> copies;
    for (int32_t i = 0; i < src->size(); ++i) {
        const frame* f = src->get_frame(i);
        copies.push_back(f ? f->clone() : nullptr);
    }
    for (auto& f : copies) frames.push_back(std::move(f));
}

std::unique_ptr<timeseries> ranged_block::clone() const {
    return std::make_unique<ranged_block>(*this, first, last);
}

} // namespace tovek::vocstruct
