// Body of the vector passes, included once per instruction set by
// dsp_fft_simd.cpp inside a namespace that defines
//   vec, k_lanes (complex points per vec) and the operations
//   add, sub, mul, neg, loadu, storeu, deinterleave, interleave.
// One vec pair holds the real and the imaginary parts of k_lanes points of
// a group of eight in the order 0, 1, 4, 5, 2, 3, 6, 7 (for two lanes per
// half of the group, as loaded from floats 2p .. 2p + 3 and 2p + 8 .. 2p + 11).
// Every lane does the scalar pass's operations in the scalar pass's order.

struct cvec {
    vec re;
    vec im;
};

// Points at float offset o (k_lanes / 2 of them) and o + 8 (the rest).
inline cvec load_points(const float* a, int o) {
    cvec v;
    deinterleave(loadu(a + o), loadu(a + o + 8), v.re, v.im);
    return v;
}
inline void store_points(float* a, int o, cvec v) {
    vec x, y;
    interleave(v.re, v.im, x, y);
    storeu(a + o, x);
    storeu(a + o + 8, y);
}
inline cvec load_table(const float* re, const float* im, int o) {
    return {loadu(re + o), loadu(im + o)};
}
inline cvec cadd(cvec x, cvec y) {
    return {add(x.re, y.re), add(x.im, y.im)};
}
inline cvec csub(cvec x, cvec y) {
    return {sub(x.re, y.re), sub(x.im, y.im)};
}
inline cvec cadd_i(cvec x, cvec y) {
    return {sub(x.re, y.im), add(x.im, y.re)};
}
inline cvec csub_i(cvec x, cvec y) {
    return {add(x.re, y.im), sub(x.im, y.re)};
}
inline cvec cmul(cvec x, cvec w) {
    return {sub(mul(x.re, w.re), mul(x.im, w.im)), add(mul(x.re, w.im), mul(x.im, w.re))};
}

// Float offset of the first point of step s (k_lanes points) of a group
// of eight, and the table offset of its rotation factors.
inline int step_offset(int s) {
    return k_lanes == 4 ? 4 * s : 0;
}

#ifndef DSP_FFT_INLINE
#define DSP_FFT_INLINE inline __attribute__((always_inline))
#endif

DSP_FFT_INLINE cvec cmul_const(cvec x, float wr, float wi) {
    const vec r = set1(wr), i = set1(wi);
    return {sub(mul(x.re, r), mul(x.im, i)), add(mul(x.re, i), mul(x.im, r))};
}
DSP_FFT_INLINE cvec cmul_e1(cvec x) {
    const vec r = set1(dsp_fft_const::r);
    return {mul(r, sub(x.re, x.im)), mul(r, add(x.re, x.im))};
}
DSP_FFT_INLINE cvec cmul_e3(cvec x) {
    const vec r = set1(dsp_fft_const::r);
    return {neg(mul(r, add(x.re, x.im))), mul(r, sub(x.re, x.im))};
}

// The exact forms of the special indices: lanes 0 and 2 of step 0 hold
// points 0 and 4 of a group. Selection is pure data movement.
inline cvec cselect(vec m, cvec x, cvec y) {
    return {select(m, x.re, y.re), select(m, x.im, y.im)};
}
// One step of the plain pass. Zero and Eighth mark the step that holds
// index 0 (lane 0, no rotation) and index q / 2 (lane Eighth, the
// eighth-turn products; -1 when the step has none).
template <bool Conj, bool Zero, int Eighth>
inline void plain_step(float* a, float* p1, float* p2, float* p3, const float* w1r,
                       const float* w1i, const float* w3r, const float* w3i, int o, int t) {
    cvec u = load_points(a, o), v = load_points(p1, o), x = load_points(p2, o),
         y = load_points(p3, o);
    if constexpr (Conj) {
        u.im = neg(u.im);
        v.im = neg(v.im);
        x.im = neg(x.im);
        y.im = neg(y.im);
    }
    const cvec x0 = cadd(u, x), x1 = csub(u, x), x2 = cadd(v, y), x3 = csub(v, y);
    store_points(a, o, cadd(x0, x2));
    store_points(p1, o, csub(x0, x2));
    const cvec s1 = cadd_i(x1, x3), s3 = csub_i(x1, x3);
    cvec r1 = cmul(s1, load_table(w1r, w1i, t)), r3 = cmul(s3, load_table(w3r, w3i, t));
    if constexpr (Eighth >= 0) {
        const vec m = lane_mask(Eighth);
        r1 = cselect(m, cmul_e1(s1), r1);
        r3 = cselect(m, cmul_e3(s3), r3);
    }
    if constexpr (Zero) {
        const vec m = lane_mask(0);
        r1 = cselect(m, s1, r1);
        r3 = cselect(m, s3, r3);
    }
    store_points(p2, o, r1);
    store_points(p3, o, r3);
}

template <bool Conj> inline void plain_body(int n, float* a, const float* w) {
    const int q = n / 8;
    const int h = q / 2;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    const float* const w1r = w;
    const float* const w1i = w + q;
    const float* const w3r = w + 2 * q;
    const float* const w3i = w + 3 * q;
    auto group = [&](int g) {
        for (int s = 0; s < 8 / k_lanes; ++s)
            plain_step<Conj, false, -1>(a, p1, p2, p3, w1r, w1i, w3r, w3i, 2 * g + step_offset(s),
                                        g + k_lanes * s);
    };
    auto special_group = [&]<bool Zero, int Eighth>(int g) {
        plain_step<Conj, Zero, Eighth>(a, p1, p2, p3, w1r, w1i, w3r, w3i, 2 * g, g);
        for (int s = 1; s < 8 / k_lanes; ++s)
            plain_step<Conj, false, -1>(a, p1, p2, p3, w1r, w1i, w3r, w3i, 2 * g + step_offset(s),
                                        g + k_lanes * s);
    };
    if (q == 8) {
        special_group.template operator()<true, 2>(0);
        return;
    }
    special_group.template operator()<true, -1>(0);
    for (int g = 8; g < h; g += 8) group(g);
    special_group.template operator()<false, 0>(h);
    for (int g = h + 8; g < q; g += 8) group(g);
}

// One step of the shifted pass; Zero marks the step holding index 0, which
// takes the eighth-turn products instead of table factors.
template <bool Zero>
inline void shifted_step(float* a, float* p1, float* p2, float* p3, const float* w, int q, int o,
                         int t) {
    const cvec u = load_points(a, o), v = load_points(p1, o), x = load_points(p2, o),
               y = load_points(p3, o);
    const cvec s0 = cadd_i(u, x), s2 = cadd_i(v, y), s1 = csub_i(u, x), s3 = csub_i(v, y);
    cvec x0 = cmul(s0, load_table(w, w + q, t));
    cvec x2 = cmul(s2, load_table(w + 2 * q, w + 3 * q, t));
    cvec x1 = cmul(s1, load_table(w + 4 * q, w + 5 * q, t));
    cvec x3 = cmul(s3, load_table(w + 6 * q, w + 7 * q, t));
    if constexpr (Zero) {
        const vec m = lane_mask(0);
        x0 = cselect(m, s0, x0);
        x2 = cselect(m, cmul_e1(s2), x2);
        x1 = cselect(m, s1, x1);
        x3 = cselect(m, cmul_e3(s3), x3);
    }
    store_points(a, o, cadd(x0, x2));
    store_points(p1, o, csub(x0, x2));
    store_points(p2, o, cadd(x1, x3));
    store_points(p3, o, csub(x1, x3));
}

inline void shifted_body(int n, float* a, const float* w) {
    const int q = n / 8;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    shifted_step<true>(a, p1, p2, p3, w, q, 0, 0);
    for (int s = 1; s < 8 / k_lanes; ++s)
        shifted_step<false>(a, p1, p2, p3, w, q, step_offset(s), k_lanes * s);
    for (int g = 8; g < q; g += 8)
        for (int s = 0; s < 8 / k_lanes; ++s)
            shifted_step<false>(a, p1, p2, p3, w, q, 2 * g + step_offset(s), g + k_lanes * s);
}

// ---------------------------------------------------------------------------
// Fixed-size kernels, one block per lane: k_lanes blocks of the same kind
// are transposed so that every vec holds one point's part from each block,
// and each lane runs the scalar kernel's operations unchanged.

template <int U> DSP_FFT_INLINE cvec crotate(cvec x) {
    constexpr int u = ((U % 32) + 32) % 32;
    if constexpr (u == 0)
        return x;
    else if constexpr (u == 4)
        return cmul_e1(x);
    else if constexpr (u == 12)
        return cmul_e3(x);
    else
        return cmul_const(x, dsp_fft_const::cos_units(u), dsp_fft_const::sin_units(u));
}

// A block in registers: v[2p] and v[2p + 1] hold point p's real and
// imaginary parts.

DSP_FFT_INLINE cvec get(const vec* v, int p) {
    return {v[2 * p], v[2 * p + 1]};
}
DSP_FFT_INLINE void put(vec* v, int p, cvec x) {
    v[2 * p] = x.re;
    v[2 * p + 1] = x.im;
}

template <int N, bool Plain, int J> DSP_FFT_INLINE void cfixed_step(vec* c) {
    constexpr int q = N / 4;
    const cvec u = get(c, J), v = get(c, J + q), s = get(c, J + 2 * q), t = get(c, J + 3 * q);
    if constexpr (Plain) {
        const cvec x0 = cadd(u, s), x1 = csub(u, s), x2 = cadd(v, t), x3 = csub(v, t);
        put(c, J, cadd(x0, x2));
        put(c, J + q, csub(x0, x2));
        put(c, J + 2 * q, crotate<32 * J / N>(cadd_i(x1, x3)));
        put(c, J + 3 * q, crotate<96 * J / N>(csub_i(x1, x3)));
    } else {
        const cvec x0 = cadd_i(u, s), x1 = csub_i(u, s), x2 = cadd_i(v, t), x3 = csub_i(v, t);
        const cvec p = crotate<16 * J / N>(x0), r = crotate<16 * (J + q) / N>(x2);
        const cvec d0 = crotate<48 * J / N>(x1), d1 = crotate<48 * (J + q) / N>(x3);
        put(c, J, cadd(p, r));
        put(c, J + q, csub(p, r));
        put(c, J + 2 * q, cadd(d0, d1));
        put(c, J + 3 * q, csub(d0, d1));
    }
}

template <int N, bool Plain, int... J>
DSP_FFT_INLINE void cfixed_steps(vec* c, std::integer_sequence<int, J...>) {
    (cfixed_step<N, Plain, J>(c), ...);
}

template <int N, bool Plain> DSP_FFT_INLINE void cfixed_finish(vec* c) {
    if constexpr (N == 2) {
        const cvec b0 = get(c, 0), b1 = get(c, 1);
        if constexpr (Plain) {
            put(c, 0, cadd(b0, b1));
            put(c, 1, csub(b0, b1));
        } else {
            put(c, 0, cadd_i(b0, b1));
            put(c, 1, csub_i(b0, b1));
        }
    } else if constexpr (N >= 4) {
        constexpr int q = N / 4;
        cfixed_steps<N, Plain>(c, std::make_integer_sequence<int, q>{});
        cfixed_finish<q, true>(c);
        cfixed_finish<q, false>(c + 2 * q);
        cfixed_finish<q, true>(c + 4 * q);
        cfixed_finish<q, Plain>(c + 6 * q);
    }
}

// k_lanes blocks of P points each (rows may repeat: every load of a batch
// comes before its first store).
template <int P, bool Plain> inline void kernel_batch(float* const* rows) {
    static_assert((2 * P) % k_lanes == 0);
    vec c[2 * P];
    for (int off = 0; off < 2 * P; off += k_lanes) transpose_load(rows, off, c + off);
    cfixed_finish<P, Plain>(c);
    for (int off = 0; off < 2 * P; off += k_lanes) transpose_store(c + off, rows, off);
}

// Runs the kernel on `count` blocks, padding the last batch with repeats.
template <int P, bool Plain> inline void kernel_blocks(float* const* blocks, int count) {
    int b = 0;
    for (; b + k_lanes <= count; b += k_lanes) kernel_batch<P, Plain>(blocks + b);
    if (b < count) {
        float* rows[k_lanes];
        for (int i = 0; i < k_lanes; ++i) rows[i] = blocks[b + i < count ? b + i : count - 1];
        kernel_batch<P, Plain>(rows);
    }
}

inline void fixed_blocks(int points, bool plain, float* const* blocks, int count) {
    if (points == 16) {
        if (plain)
            kernel_blocks<16, true>(blocks, count);
        else
            kernel_blocks<16, false>(blocks, count);
    } else {
        if (plain)
            kernel_blocks<8, true>(blocks, count);
        else
            kernel_blocks<8, false>(blocks, count);
    }
}
