// Small blocks for the series tests: every frame carries its index as its
// first value, so a test can tell which frame it got.
#pragma once

#include "series/acoustic.h"
#include "series/vocstruct.h"

#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <memory>
#include <vector>

namespace series_test {

inline float id_of(const tovek::timeseries::framebase* f) {
    if (const auto* a = dynamic_cast<const tovek::acoustic::frame*>(f)) return a->values.at(0);
    if (const auto* e = dynamic_cast<const tovek::vocstruct::encoding_frame*>(f))
        return e->features.at(0);
    if (const auto* k = dynamic_cast<const tovek::vocstruct::kvox_frame*>(f))
        return static_cast<float>(k->f0_delta);
    return -1.0f;
}

inline std::unique_ptr<tovek::acoustic::frame> acoustic_frame(float id, size_t extra = 2) {
    std::vector<float> v{id};
    for (size_t i = 0; i < extra; ++i) v.push_back(id * 10.0f + static_cast<float>(i));
    return std::make_unique<tovek::acoustic::frame>(std::move(v));
}

inline tovek::acoustic::block acoustic_block(int n, size_t extra = 2) {
    tovek::acoustic::block b;
    for (int i = 0; i < n; ++i) b.append_frame(acoustic_frame(static_cast<float>(i), extra));
    return b;
}

// A kvox frame with f0 and a noise model of npsd levels; f0_delta holds id.
inline std::unique_ptr<tovek::vocstruct::kvox_frame> kvox(float id, float f0 = 100.0f,
                                                          int npsd = 8) {
    kvox_container* c = kvox_frame_new(0, 2, 0, npsd);
    kvox_container_set_float(c, kvox_frame_f0, f0);
    auto f = std::make_unique<tovek::vocstruct::kvox_frame>(c);
    f->f0_delta = id;
    return f;
}

inline tovek::vocstruct::block kvox_block(int n) {
    tovek::vocstruct::block b;
    b.representation = 2;
    for (int i = 0; i < n; ++i) b.append_frame(kvox(static_cast<float>(i)));
    return b;
}

inline std::vector<float> ids_of(const tovek::timeseries& s) {
    std::vector<float> out;
    for (int i = 0; i < s.size(); ++i)
        out.push_back(id_of(s.frames.at(static_cast<size_t>(i)).get()));
    return out;
}

} // namespace series_test
