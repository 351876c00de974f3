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

template <bool Conj> inline void plain_body(int n, float* a, const float* w) {
    const int q = n / 8;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    const float* const w1r = w;
    const float* const w1i = w + q;
    const float* const w3r = w + 2 * q;
    const float* const w3i = w + 3 * q;
    for (int g = 0; g < q; g += 8)
        for (int s = 0; s < 8 / k_lanes; ++s) {
            const int o = 2 * g + step_offset(s);
            const int t = g + k_lanes * s;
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
            store_points(p2, o, cmul(cadd_i(x1, x3), load_table(w1r, w1i, t)));
            store_points(p3, o, cmul(csub_i(x1, x3), load_table(w3r, w3i, t)));
        }
}

inline void shifted_body(int n, float* a, const float* w) {
    const int q = n / 8;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    for (int g = 0; g < q; g += 8)
        for (int s = 0; s < 8 / k_lanes; ++s) {
            const int o = 2 * g + step_offset(s);
            const int t = g + k_lanes * s;
            const cvec u = load_points(a, o), v = load_points(p1, o), x = load_points(p2, o),
                       y = load_points(p3, o);
            const cvec x0 = cmul(cadd_i(u, x), load_table(w, w + q, t));
            const cvec x2 = cmul(cadd_i(v, y), load_table(w + 2 * q, w + 3 * q, t));
            const cvec x1 = cmul(csub_i(u, x), load_table(w + 4 * q, w + 5 * q, t));
            const cvec x3 = cmul(csub_i(v, y), load_table(w + 6 * q, w + 7 * q, t));
            store_points(a, o, cadd(x0, x2));
            store_points(p1, o, csub(x0, x2));
            store_points(p2, o, cadd(x1, x3));
            store_points(p3, o, csub(x1, x3));
        }
}
