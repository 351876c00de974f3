// The frame and block classes of the voice-data containers that the vocoder
// front end reads and makes: the slice of them it relies on. The voice
// database supplies the full classes; tests use these as they are.
#pragma once

#include "dsp/kvox_container.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tovek::acoustic {

struct frame {
    int32_t ncoef = 0;
    std::vector<float> values; // value 1 is f0; coefficients from index 3
    virtual ~frame() = default;
    virtual std::unique_ptr<frame> clone() const { return std::make_unique<frame>(*this); }
    void lerp(const frame& other, float w) {
        for (size_t i = 0; i < values.size() && i < other.values.size(); ++i)
            values[i] = values[i] + (other.values[i] - values[i]) * w;
    }
};

} // namespace tovek::acoustic

namespace tovek::vocstruct {

class frame {
public:
    virtual ~frame() = default;
    virtual frame* clone() const = 0;
    virtual int32_t size() const = 0;
    virtual int32_t representation() const = 0;
    virtual bool is_voiced() const = 0;
    virtual float get_f0() const = 0;
    virtual float get_rd() const = 0;

    std::unique_ptr<acoustic::frame> companion; // owned, cloned with the frame
};

// A speech-model frame: representation 1 with the layer flag set, else 2.
class kvox_frame : public frame {
public:
    explicit kvox_frame(kvox_container* c, bool layer = false) : layer_flag(layer), container(c) {}
    ~kvox_frame() override { kvox_container_free(container); }
    kvox_frame(const kvox_frame&) = delete;
    kvox_frame& operator=(const kvox_frame&) = delete;

    kvox_frame* clone() const override {
        auto* f = new kvox_frame(kvox_container_copy(container), layer_flag);
        f->pitch_deviation = pitch_deviation;
        if (companion) f->companion = companion->clone();
        return f;
    }
    int32_t size() const override { return 0; }
    int32_t representation() const override { return layer_flag ? 1 : 2; }
    bool is_voiced() const override { return get_f0() > 0.0f; }
    float get_f0() const override {
        const void* box = kvox_container_get(container, 0);
        return box ? kvox_scalar_float(box) : 0.0f;
    }
    float get_rd() const override {
        const void* box = kvox_container_get(container, 10);
        return box ? kvox_scalar_float(box) : 1.0f;
    }

    bool layer_flag;
    kvox_container* container; // owned
    double pitch_deviation = 0.0;
};

} // namespace tovek::vocstruct
