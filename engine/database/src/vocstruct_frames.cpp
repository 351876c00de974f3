/*
 * Converts kvox analysis frames to and from ten-place frame field lists, and writes those lists as
 * an archive frame table. frame_field_layout describes the ten places from a configuration
 * container. encode_kvox_frame fills them from one frame, storing channel envelopes as one byte
 * per amplitude and per phase, and the waveform segment as 16-bit samples, each scaled by its own
 * stored maximum. decode_kvox_frame builds a new container from a list, refusing lists whose field
 * classes, counts or byte lengths do not fit. write_frame_table checks the layout and encodes
 * every frame before writing anything, passing the hop as four raw bytes, and read_frame_hop takes
 * a hop from the first four bytes the archive returns for a name.
 */
#include "database/vocstruct_frames.h"

#include "dsp/dsp_numeric.h"
#include "dsp/kvox_frame.h"
#include "dsp/kvox_keys.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tovek::vocstruct {

namespace {

namespace fr = nofs::frame;

// Pi in double and in float. Phase wrapping and coding compute in double; the float copy only
// bounds the phase place in the layout.
constexpr double k_pi = 3.141592653589793;
constexpr float k_pi_f = 3.14159265358979f;

// Frees through kvox_container_free, so the early returns in decode_kvox_frame release everything
// already attached to the container.
struct container_deleter {
    void operator()(kvox_container* c) const { kvox_container_free(c); }
};
using container_ptr = std::unique_ptr<kvox_container, container_deleter>;

fr::field_spec spec(uint8_t kind, uint8_t flags, float min, float max) {
    fr::field_spec s;
    s.kind = kind;
    s.flags = flags;
    s.min = min;
    s.max = max;
    return s;
}

// A negative length gives an empty field.
std::unique_ptr<fr::float_field> vector_of(const float* a, int32_t n) {
    auto f = std::make_unique<fr::float_field>(static_cast<uint32_t>(std::max(n, 0)));
    if (n > 0) std::copy_n(a, n, f->data.begin());
    return f;
}

const float* array_at(const kvox_container* c, int32_t key) {
    return static_cast<const float*>(kvox_container_get(c, key));
}

// Copies through memcpy in host byte order, so no alignment is needed. get does no bounds check,
// so callers verify the length first.
template <typename T> void put(std::vector<uint8_t>& out, T v) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out.insert(out.end(), b, b + sizeof(T));
}

template <typename T> T get(const std::vector<uint8_t>& in, size_t at) {
    T v;
    std::memcpy(&v, in.data() + at, sizeof(T));
    return v;
}

// x - 2 pi k with k = round(x / 2 pi) (halves away from zero).
float wrap_phase(float x) {
    const auto q = static_cast<float>(static_cast<double>(x) * 0.5 / k_pi);
    const double k = std::round(static_cast<double>(q));
    return static_cast<float>(static_cast<double>(x) - 2.0 * k_pi * k);
}

// Maps a to 0..255 as a share of the channel maximum m, and an m of zero gives 0 for every
// amplitude. For example, a = 0.5 and m = 2 give 63.75 before conversion.
uint8_t amplitude_code(float a, float m) {
    if (m == 0.0f) return 0;
    const float c = a / m * 255.0f;
    if (!(c >= 0.0f)) return 0; // negative or NaN
    return static_cast<uint8_t>(std::min(dsp_trunc_i32(std::min(c, 255.0f)), 255));
}

// Maps -pi..pi onto 0..256, then clamps to 0..255, so a phase of exactly pi stores as 255; phi = 0
// gives 128. Non-finite phases store 0.
uint8_t phase_code(float phi) {
    if (!std::isfinite(phi)) return 0;
    const double c = (static_cast<double>(phi) + k_pi) / (2.0 * k_pi) * 256.0;
    return static_cast<uint8_t>(std::clamp(dsp_trunc_i32(std::clamp(c, -1.0, 256.0)), 0, 255));
}

int16_t sample_code(float s, float m) {
    if (m == 0.0f || !std::isfinite(s)) return 0;
    const float c = s / m * 32767.0f;
    return static_cast<int16_t>(dsp_trunc_i32(std::clamp(c, -32767.0f, 32767.0f)));
}

// Each channel writes a count byte, the float maximum of its finite amplitudes, n amplitude codes
// and n phase codes, so it takes 5 + 2n bytes; three harmonics take 11. Counts above 255 are cut
// to 255, and a null envelope writes a count of 0.
std::vector<uint8_t> envelope_bytes(const kvox_nm& nm) {
    std::vector<uint8_t> out;
    for (int32_t c = 0; c < nm.nchannel; ++c) {
        const kvox_hm* e = nm.envelopes[c];
        const int32_t n = e != nullptr ? std::min(e->count, 255) : 0;
        float m = 0.0f;
        for (int32_t j = 0; j < n; ++j)
            if (std::isfinite(e->amplitudes[j])) m = std::max(m, e->amplitudes[j]);
        out.push_back(static_cast<uint8_t>(n));
        put(out, m);
        for (int32_t j = 0; j < n; ++j) out.push_back(amplitude_code(e->amplitudes[j], m));
        for (int32_t j = 0; j < n; ++j) out.push_back(phase_code(e->phases[j]));
    }
    return out;
}

// Writes the count as int32, then rate, start and the peak magnitude over finite samples, then one
// int16 code per sample. decode_kvox_frame expects a 16-byte header before the codes.
std::vector<uint8_t> segment_bytes(const kvox_trs& trs) {
    std::vector<uint8_t> out;
    const int32_t k = std::max(trs.count, 0);
    put(out, k);
    put(out, trs.rate);
    put(out, trs.start);
    float m = 0.0f;
    for (int32_t i = 0; i < k; ++i)
        if (std::isfinite(trs.samples[i])) m = std::max(m, std::fabs(trs.samples[i]));
    put(out, m);
    for (int32_t i = 0; i < k; ++i) put(out, sample_code(trs.samples[i], m));
    return out;
}

std::unique_ptr<fr::byte_field> bytes_field(std::vector<uint8_t> b) {
    auto f = std::make_unique<fr::byte_field>(static_cast<uint32_t>(b.size()));
    f->data = std::move(b);
    return f;
}

// The place's field when it is of class T with a count that matches its data.
template <typename T> const T* field_at(const fr::field_list& l, size_t i, bool& bad) {
    const fr::field* f = l.places[i].get();
    // An empty place is allowed: null comes back and bad stays unset, which is how optional places
    // are left out.
    if (f == nullptr) return nullptr;
    const auto* t = dynamic_cast<const T*>(f);
    if (t == nullptr) {
        bad = true;
        return nullptr;
    }
    // Scalar fields carry a single value and no count, so only vector and byte fields have their
    // length checked.
    if constexpr (!std::is_same_v<T, fr::fscalar_field>) {
        if (t->count != t->data.size()) {
            bad = true;
            return nullptr;
        }
    }
    return t;
}

float* new_array(const std::vector<float>& v) {
    float* a = kvox_array_new(static_cast<int32_t>(v.size()));
    std::copy(v.begin(), v.end(), a);
    return a;
}

} // namespace

// Both the noise PSD count and the channel count must be present in the configuration. They fix
// the lengths of places 6 and 7, with negative values read as zero. Places 8 and 9 hold the byte
// encodings from envelope_bytes and segment_bytes.
std::optional<fr::layout> frame_field_layout(const kvox_container* conf) {
    const void* npsd = conf ? kvox_container_get(conf, kvox_conf_npsd) : nullptr;
    const void* nchannel = conf ? kvox_container_get(conf, kvox_conf_nchannel) : nullptr;
    if (npsd == nullptr || nchannel == nullptr) return std::nullopt;
    fr::layout l;
    l.push_back(spec(0x20, 0x11, 0.0f, 1000.0f));   // fharext
    l.push_back(spec(0x30, 0x22, -1.0f, 1.0f));     // vtharmagn
    l.push_back(spec(0x20, 0x11, -0.2f, 0.2f));     // f0delta
    l.push_back(spec(0x22, 0x11, 0.0f, 1200.0f));   // f0
    l.push_back(spec(0x22, 0x11, 0.0f, 5.0f));      // rd
    l.push_back(spec(0x30, 0x12, -k_pi_f, k_pi_f)); // vsphse
    l.push_back(spec(0x33, 0x22, -1.0f, 1.0f));     // noise PSD
    l.push_back(spec(0x33, 0x02, -1.0f, 1.0f));     // per-channel values
    l.push_back(spec(0x00, 0x00, -1.0f, 1.0f));     // channel envelopes
    l.push_back(spec(0x00, 0x00, -1.0f, 1.0f));     // waveform segment
    l[6].count = static_cast<uint32_t>(std::max(kvox_scalar_int(npsd), 0));
    l[7].count = static_cast<uint32_t>(std::max(kvox_scalar_int(nchannel), 0));
    return l;
}

// f0 and the noise model are required. fharext, vtharmagn, f0delta, vsphse and the waveform
// segment are optional and leave their places empty when absent, while rd defaults to 1. Phases
// are wrapped before storage.
std::optional<fr::field_list> encode_kvox_frame(const kvox_container* frame) {
    if (frame == nullptr) return std::nullopt;
    const void* f0 = kvox_container_get(frame, kvox_frame_f0);
    const auto* nm = static_cast<const kvox_nm*>(kvox_container_get(frame, kvox_frame_nm));
    if (f0 == nullptr || nm == nullptr) return std::nullopt;
    fr::field_list l(10);
    if (const void* v = kvox_container_get(frame, kvox_frame_fharext))
        l.places[0] = std::make_unique<fr::fscalar_field>(kvox_scalar_float(v));
    if (const float* a = array_at(frame, kvox_frame_vtharmagn))
        l.places[1] = vector_of(a, kvox_array_length(a));
    if (const void* v = kvox_container_get(frame, kvox_frame_f0delta))
        l.places[2] = std::make_unique<fr::fscalar_field>(kvox_scalar_float(v));
    const float pitch = kvox_scalar_float(f0);
    l.places[3] = std::make_unique<fr::fscalar_field>(pitch);
    const void* rd = kvox_container_get(frame, kvox_frame_rd);
    l.places[4] = std::make_unique<fr::fscalar_field>(rd ? kvox_scalar_float(rd) : 1.0f);
    if (const float* a = array_at(frame, kvox_frame_vsphse)) {
        auto v = vector_of(a, kvox_array_length(a));
        for (float& x : v->data) x = wrap_phase(x);
        l.places[5] = std::move(v);
    }
    l.places[6] = vector_of(nm->psd, nm->npsd);
    l.places[7] = vector_of(nm->channel_levels, nm->nchannel);
    // An unvoiced frame never carries envelopes.
    if (nm->envelopes != nullptr && nm->nchannel > 0 && pitch > 0.0f)
        l.places[8] = bytes_field(envelope_bytes(*nm));
    if (const auto* trs = static_cast<const kvox_trs*>(kvox_container_get(frame, kvox_frame_trs)))
        l.places[9] = bytes_field(segment_bytes(*trs));
    return l;
}

// Exactly ten places are needed, and f0, rd, the PSD and the channel levels are required. Any
// place of the wrong class, or with a count that does not match its data, refuses the list.
kvox_container* decode_kvox_frame(const fr::field_list& fields) {
    if (fields.size() != 10) return nullptr;
    bool bad = false;
    const auto* fharext = field_at<fr::fscalar_field>(fields, 0, bad);
    const auto* vtharmagn = field_at<fr::float_field>(fields, 1, bad);
    const auto* f0delta = field_at<fr::fscalar_field>(fields, 2, bad);
    const auto* f0 = field_at<fr::fscalar_field>(fields, 3, bad);
    const auto* rd = field_at<fr::fscalar_field>(fields, 4, bad);
    const auto* vsphse = field_at<fr::float_field>(fields, 5, bad);
    const auto* psd = field_at<fr::float_field>(fields, 6, bad);
    const auto* levels = field_at<fr::float_field>(fields, 7, bad);
    const auto* envelopes = field_at<fr::byte_field>(fields, 8, bad);
    const auto* segment = field_at<fr::byte_field>(fields, 9, bad);
    if (bad || f0 == nullptr || rd == nullptr || psd == nullptr || levels == nullptr)
        return nullptr;
    // Both lengths become int32 counts below, so longer vectors are refused before the cast.
    if (psd->data.size() > 2147483647u || levels->data.size() > 2147483647u) return nullptr;

    container_ptr c(kvox_container_new(20));
    if (fharext) kvox_container_set_float(c.get(), kvox_frame_fharext, fharext->value);
    if (vtharmagn)
        kvox_container_set_array(c.get(), kvox_frame_vtharmagn, new_array(vtharmagn->data));
    if (f0delta) kvox_container_set_float(c.get(), kvox_frame_f0delta, f0delta->value);
    kvox_container_set_float(c.get(), kvox_frame_f0, f0->value);
    kvox_container_set_float(c.get(), kvox_frame_rd, rd->value);
    if (vsphse) kvox_container_set_array(c.get(), kvox_frame_vsphse, new_array(vsphse->data));

    const auto nchannel = static_cast<int32_t>(levels->data.size());
    const auto npsd = static_cast<int32_t>(psd->data.size());
    // nm is attached to the container right after allocation, with nchannel 0, so every early
    // return below releases it together with the container.
    auto* nm = static_cast<kvox_nm*>(dsp_alloc_zeroed(1, sizeof(kvox_nm)));
    nm->nchannel = 0;
    kvox_container_set(c.get(), kvox_frame_nm, nm, kvox_nm_free,
                       static_cast<kvox_copy_fn>(kvox_nm_copy));
    nm->psd = dsp_alloc_array_zeroed<float>(npsd);
    nm->npsd = npsd;
    nm->channel_levels = dsp_alloc_array_zeroed<float>(nchannel);
    std::copy(psd->data.begin(), psd->data.end(), nm->psd);
    std::copy(levels->data.begin(), levels->data.end(), nm->channel_levels);
    // The envelope array is filled one channel at a time; the count of set
    // channels is what a release walks.
    nm->envelopes = dsp_alloc_array_zeroed<kvox_hm*>(nchannel);
    if (envelopes) {
        const std::vector<uint8_t>& b = envelopes->data;
        size_t at = 0;
        for (int32_t ch = 0; ch < nchannel; ++ch) {
            // at never passes b.size(), so the subtraction cannot wrap. Each channel needs 5
            // header bytes and then 2n code bytes, the layout envelope_bytes writes. For example,
            // amplitude code 63 with m = 2 decodes to about 0.494, and phase code 128 decodes to
            // 0.
            if (b.size() - at < 5) return nullptr;
            const int32_t n = b[at];
            const float m = get<float>(b, at + 1);
            at += 5;
            if (b.size() - at < 2 * static_cast<size_t>(n)) return nullptr;
            kvox_hm* e = kvox_hm_new(n);
            nm->envelopes[ch] = e;
            nm->nchannel = ch + 1;
            for (int32_t j = 0; j < n; ++j) {
                e->amplitudes[j] = static_cast<float>(b[at + static_cast<size_t>(j)]) / 255.0f * m;
                const float unit =
                    static_cast<float>(b[at + static_cast<size_t>(n + j)]) * (1.0f / 256.0f);
                e->phases[j] = static_cast<float>(static_cast<double>(unit) * (2.0 * k_pi) - k_pi);
            }
            at += 2 * static_cast<size_t>(n);
        }
    } else {
        // Without stored envelopes, each channel still gets an empty envelope, so there is one
        // envelope per level.
        for (int32_t ch = 0; ch < nchannel; ++ch) {
            nm->envelopes[ch] = kvox_hm_new(0);
            nm->nchannel = ch + 1;
        }
    }
    nm->nchannel = nchannel;

    if (segment) {
        const std::vector<uint8_t>& b = segment->data;
        if (b.size() < 16) return nullptr;
        const auto k = get<int32_t>(b, 0);
        // k must be non-negative and fit in the bytes after the 16-byte header, and any extra
        // trailing bytes are ignored. For example, 36 bytes allow at most 10 samples.
        if (k < 0 || (b.size() - 16) / 2 < static_cast<size_t>(k)) return nullptr;
        const auto rate = get<float>(b, 4);
        const auto start = get<float>(b, 8);
        const auto m = get<float>(b, 12);
        std::vector<float> samples(static_cast<size_t>(k));
        for (int32_t i = 0; i < k; ++i)
            samples[static_cast<size_t>(i)] =
                static_cast<float>(get<int16_t>(b, 16 + 2 * static_cast<size_t>(i))) / 32767.0f * m;
        kvox_trs* trs = kvox_trs_new(samples.data(), k, rate);
        trs->start = start;
        kvox_container_set(c.get(), kvox_frame_trs, trs, kvox_trs_free,
                           static_cast<kvox_copy_fn>(kvox_trs_copy));
    }
    return c.release();
}

// found is set only when the entry holds at least four bytes; otherwise hop keeps the default from
// frame_hop.
frame_hop read_frame_hop(nofs::archive& archive, const std::string& name) {
    const std::string raw = archive.read(name);
    frame_hop out;
    if (raw.size() >= 4) {
        out.found = true;
        std::memcpy(&out.hop, raw.data(), 4);
    }
    return out;
}

bool write_frame_table(nofs::archive& archive, const std::string& name, const kvox_container* conf,
                       const std::vector<const kvox_container*>& frames, float hop) {
    std::optional<fr::layout> layout = frame_field_layout(conf);
    if (!layout) return false;
    std::vector<fr::field_list> encoded;
    encoded.reserve(frames.size());
    for (const kvox_container* f : frames) {
        std::optional<fr::field_list> l = encode_kvox_frame(f);
        if (!l) return false;
        encoded.push_back(std::move(*l));
    }
    // The hop is stored as four raw bytes in host order, the form read_frame_hop copies back.
    std::string raw(4, '\0');
    std::memcpy(raw.data(), &hop, 4);
    if (!archive.write_frame_table(name, std::move(*layout), std::move(raw))) return false;
    // An empty frame list writes only the table. Otherwise the encoded frames are stored through
    // update_frames, and its result is returned.
    return encoded.empty() || archive.update_frames(name, std::move(encoded));
}

} // namespace tovek::vocstruct
