// Vocal-structure frames, the frames the vocoder synthesises from: encoding
// frames (the coder's feature vectors) and kvox frames (owners of one
// speech-model frame container), each able to carry a bound companion, and
// their blocks and ranged view.
#pragma once

#include "series/ranged_interface.h"
#include "series/timeseries.h"

#include "dsp/kvox_container.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

namespace tovek::vocstruct {

class frame : public timeseries::framebase {
public:
    int32_t size() const override { return 0; }
    // 0 an encoding frame, 1 or 2 a kvox frame in one of its layer forms.
    virtual int32_t representation() const = 0;
    virtual bool is_voiced() const = 0;
    virtual float get_f0() const = 0;
    virtual float get_rd() const = 0;

    // Owned companion of any frame class (set by bind), cloned with the frame.
    std::unique_ptr<timeseries::framebase> bound;

protected:
    frame() = default;
    // Copies clone the companion.
    frame(const frame& other)
        : framebase(other), bound(other.bound ? other.bound->clone() : nullptr) {}
    frame& operator=(const frame&) = delete;
};

class encoding_frame : public frame {
public:
    encoding_frame() = default;
    encoding_frame(std::vector<float> f, int32_t a, int32_t b)
        : count_a(a), count_b(b), features(std::move(f)) {}

    std::unique_ptr<timeseries::framebase> clone() const override;
    int32_t size() const override { return static_cast<int32_t>(features.size()); }
    int32_t representation() const override { return 0; }
    // Feature 0 above 0.5.
    bool is_voiced() const override;
    // Feature 1, or 0 when missing.
    float get_f0() const override;
    // Feature 2, or 1.0 when missing.
    float get_rd() const override;

    int32_t count_a = 0; // the coder's two feature counts
    int32_t count_b = 0;
    // Voicing, f0, Rd, then the coder's features.
    std::vector<float> features;
};

struct kvox_container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using kvox_container_ptr = std::unique_ptr<kvox_container, kvox_container_deleter>;

class kvox_frame : public frame {
public:
    // Takes ownership of the container (may be null).
    explicit kvox_frame(kvox_container_ptr c, bool layer = false)
        : layer_flag(layer), container(std::move(c)) {}
    explicit kvox_frame(kvox_container* c, bool layer = false)
        : kvox_frame(kvox_container_ptr(c), layer) {}

    // A deep copy of the container.
    std::unique_ptr<timeseries::framebase> clone() const override;
    int32_t representation() const override { return layer_flag ? 1 : 2; }
    bool is_voiced() const override { return get_f0() > 0.0f; }
    // Key 0, or 0 when missing.
    float get_f0() const override;
    // Key 10, or 1.0 when missing.
    float get_rd() const override;

    // Copies of the noise model's PSD levels and of the arrays under keys
    // 11, 12 and 17; empty when not set.
    std::vector<float> get_noise_psd() const;
    std::vector<float> get_vtmagn() const;
    std::vector<float> get_vsphse() const;
    std::vector<float> get_vtharmagn() const;

    void set_rd(float rd);
    void set_vtmagn(std::vector<float> v);
    // Key 3: the per-bin corrections derived from the noise levels.
    void set_psd_offset(std::vector<float> v);
    // Sets the first min(levels, PSD length) levels. With renormalise and a
    // waveform segment present, the segment's gain follows the change in
    // noise power (left as it is when the old power is 0).
    void set_noise_psd(std::vector<float> levels, bool renormalise);
    // Deletes the waveform segment (key 4).
    void remove_trs();

    bool layer_flag = false; // representation 1 when set, 2 when clear
    kvox_container_ptr container;
    double f0_delta = 0.0; // set by the block loaders

protected:
    kvox_frame(const kvox_frame& other);
};

class block : public timeseries {
public:
    // Thrown by timeseries::bind when the two series differ in length.
    class bind_failure : public std::exception {
    public:
        const char* what() const noexcept override {
            return "tovek::vocstruct::block::bind_failure";
        }
    };

    block() = default;
    block(block&&) = default;
    block& operator=(block&&) = default;

    std::unique_ptr<timeseries> clone() const override;
    // The features of every frame in order; throws not_applicable_error
    // unless the block holds encoding frames (representation 0).
    std::vector<float> flatten() const override;
    int32_t size() const override { return static_cast<int32_t>(frames.size()); }
    // Entry index, no clamping; null outside 0 .. size-1.
    frame* get_frame(int32_t index) const override;
    std::unique_ptr<timeseries> slice(int32_t first, int32_t last) const override;
    // The other series must be a vocal-structure block; throws
    // not_applicable_error otherwise.
    void append(const timeseries& other) override;

    int32_t get_representation() const { return representation; }

    // The kind of every frame of the block, as their representation().
    int32_t representation = 1;
};

class ranged_block : public ranged_interface<block, frame> {
public:
    ranged_block(const block& source, int32_t first_frame, int32_t last_frame)
        : ranged_interface(source, first_frame, last_frame) {
        representation = source.representation;
    }
    explicit ranged_block(const block& source) : ranged_block(source, 0, source.size()) {}

    std::unique_ptr<timeseries> clone() const override;
};

} // namespace tovek::vocstruct
