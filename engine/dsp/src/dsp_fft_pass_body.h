// Body of the vector passes, included once per instruction set by
// dsp_fft_simd.cpp inside a namespace that defines vec, k_lanes (floats
// per vec) and the operations add, sub, mul, neg, loadu, storeu, set1,
// select, swap_pairs (re and im of every point exchanged), addsub (even
// lanes subtract, odd lanes add), odd_sign and even_sign (those lanes' sign
// flipped)
// and low_pair (a mask of the first point's two lanes), and for the fixed
// kernels transpose_load and transpose_store.
// Every lane does the scalar code's operations in the scalar code's order.

struct cvec {
    vec re;
    vec im;
};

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

// ---------------------------------------------------------------------------
// Passes on interleaved points: a vec holds k_lanes / 2 points as re, im
// pairs, exactly as in memory, and a table holds every factor's real part
// twice, then its imaginary part twice, in index order. The complex
// operations map to whole-vec ones without changing any lane's arithmetic:
// x + i y is addsub(x, swap(y)), x - i y is x + odd_sign(swap(y)), and
// x w is addsub(x w.re, swap(x) w.im) (the real part subtracts, the
// imaginary part adds its two products).

constexpr int k_points = k_lanes / 2;

DSP_FFT_INLINE vec padd_i(vec x, vec y_swapped) {
    return addsub(x, y_swapped);
}
DSP_FFT_INLINE vec psub_i(vec x, vec y_swapped) {
    return add(x, odd_sign(y_swapped));
}
DSP_FFT_INLINE vec pmul(vec x, const float* wr, const float* wi, int o) {
    return addsub(mul(x, loadu(wr + o)), mul(swap_pairs(x), loadu(wi + o)));
}
// k_r (x.re - x.im), k_r (x.re + x.im)
DSP_FFT_INLINE vec pmul_e1(vec x) {
    return mul(set1(dsp_fft_const::r), addsub(x, swap_pairs(x)));
}
// -(k_r (x.re + x.im)), k_r (x.re - x.im)
DSP_FFT_INLINE vec pmul_e3(vec x) {
    return even_sign(mul(set1(dsp_fft_const::r), swap_pairs(addsub(x, swap_pairs(x)))));
}

// One vec of the plain pass at float offset o. Zero: its first point is
// index 0 (no rotation); Eighth: index q / 2 (the eighth-turn products).
template <bool Conj, bool Zero, bool Eighth>
DSP_FFT_INLINE void plain_step(float* a, int q, const float* w, int o) {
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    vec u = loadu(a + o), v = loadu(p1 + o), x = loadu(p2 + o), y = loadu(p3 + o);
    if constexpr (Conj) {
        u = odd_sign(u);
        v = odd_sign(v);
        x = odd_sign(x);
        y = odd_sign(y);
    }
    const vec x0 = add(u, x), x1 = sub(u, x), x2 = add(v, y), x3 = sub(v, y);
    storeu(a + o, add(x0, x2));
    storeu(p1 + o, sub(x0, x2));
    const vec sw = swap_pairs(x3);
    const vec s1 = padd_i(x1, sw), s3 = psub_i(x1, sw);
    vec r1 = pmul(s1, w, w + 2 * q, o), r3 = pmul(s3, w + 4 * q, w + 6 * q, o);
    if constexpr (Zero) {
        r1 = select(low_pair(), s1, r1);
        r3 = select(low_pair(), s3, r3);
    }
    if constexpr (Eighth) {
        r1 = select(low_pair(), pmul_e1(s1), r1);
        r3 = select(low_pair(), pmul_e3(s3), r3);
    }
    storeu(p2 + o, r1);
    storeu(p3 + o, r3);
}

template <bool Conj> inline void plain_body(int n, float* a, const float* w) {
    const int q = n / 8;
    const int h = q / 2;
    plain_step<Conj, true, false>(a, q, w, 0);
    for (int j = k_points; j < h; j += k_points) plain_step<Conj, false, false>(a, q, w, 2 * j);
    plain_step<Conj, false, true>(a, q, w, 2 * h);
    for (int j = h + k_points; j < q; j += k_points) plain_step<Conj, false, false>(a, q, w, 2 * j);
}

// One vec of the shifted pass; Zero: its first point is index 0, which
// takes the eighth-turn products instead of table factors.
template <bool Zero> DSP_FFT_INLINE void shifted_step(float* a, int q, const float* w, int o) {
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;
    const vec u = loadu(a + o), v = loadu(p1 + o), x = loadu(p2 + o), y = loadu(p3 + o);
    const vec xs = swap_pairs(x), ys = swap_pairs(y);
    const vec s0 = padd_i(u, xs), s2 = padd_i(v, ys), s1 = psub_i(u, xs), s3 = psub_i(v, ys);
    vec x0 = pmul(s0, w, w + 2 * q, o);
    vec x2 = pmul(s2, w + 4 * q, w + 6 * q, o);
    vec x1 = pmul(s1, w + 8 * q, w + 10 * q, o);
    vec x3 = pmul(s3, w + 12 * q, w + 14 * q, o);
    if constexpr (Zero) {
        x0 = select(low_pair(), s0, x0);
        x2 = select(low_pair(), pmul_e1(s2), x2);
        x1 = select(low_pair(), s1, x1);
        x3 = select(low_pair(), pmul_e3(s3), x3);
    }
    storeu(a + o, add(x0, x2));
    storeu(p1 + o, sub(x0, x2));
    storeu(p2 + o, add(x1, x3));
    storeu(p3 + o, sub(x1, x3));
}

inline void shifted_body(int n, float* a, const float* w) {
    const int q = n / 8;
    shifted_step<true>(a, q, w, 0);
    for (int j = k_points; j < q; j += k_points) shifted_step<false>(a, q, w, 2 * j);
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

// ---------------------------------------------------------------------------
// Whole leaf quarters, one per lane: a quarter of 4 P points gets its own
// pass (P indices, factors from the table of 8 P floats, the same for every
// lane) and then its four blocks of P points, all in registers. Every lane
// does the scalar pass's and kernels' operations in their order.

template <int P, bool Plain> DSP_FFT_INLINE void cquarter_pass(vec* c, const float* w) {
    constexpr int q = P;
    constexpr int h = q / 2;
    auto factor = [&](int array, int j) -> cvec {
        return {set1(w[4 * array * q + 2 * j]), set1(w[(4 * array + 2) * q + 2 * j])};
    };
    for (int j = 0; j < q; ++j) {
        const cvec u = get(c, j), v = get(c, j + q), s = get(c, j + 2 * q), t = get(c, j + 3 * q);
        if constexpr (Plain) {
            const cvec x0 = cadd(u, s), x1 = csub(u, s), x2 = cadd(v, t), x3 = csub(v, t);
            put(c, j, cadd(x0, x2));
            put(c, j + q, csub(x0, x2));
            const cvec a1 = cadd_i(x1, x3), a3 = csub_i(x1, x3);
            if (j == 0) {
                put(c, j + 2 * q, a1);
                put(c, j + 3 * q, a3);
            } else if (j == h) {
                put(c, j + 2 * q, cmul_e1(a1));
                put(c, j + 3 * q, cmul_e3(a3));
            } else {
                put(c, j + 2 * q, cmul(a1, factor(0, j)));
                put(c, j + 3 * q, cmul(a3, factor(1, j)));
            }
        } else {
            cvec x0 = cadd_i(u, s), x2 = cadd_i(v, t), x1 = csub_i(u, s), x3 = csub_i(v, t);
            if (j == 0) {
                x2 = cmul_e1(x2);
                x3 = cmul_e3(x3);
            } else {
                x0 = cmul(x0, factor(0, j));
                x2 = cmul(x2, factor(1, j));
                x1 = cmul(x1, factor(2, j));
                x3 = cmul(x3, factor(3, j));
            }
            put(c, j, cadd(x0, x2));
            put(c, j + q, csub(x0, x2));
            put(c, j + 2 * q, cadd(x1, x3));
            put(c, j + 3 * q, csub(x1, x3));
        }
    }
}

// k_lanes quarters of one kind (rows may repeat, as for kernel_batch).
template <int P, bool Plain> inline void quarter_batch(float* const* rows, const float* w) {
    static_assert((8 * P) % k_lanes == 0);
    vec c[8 * P];
    for (int off = 0; off < 8 * P; off += k_lanes) transpose_load(rows, off, c + off);
    cquarter_pass<P, Plain>(c, w);
    cfixed_finish<P, true>(c);
    cfixed_finish<P, false>(c + 2 * P);
    cfixed_finish<P, true>(c + 4 * P);
    cfixed_finish<P, Plain>(c + 6 * P);
    for (int off = 0; off < 8 * P; off += k_lanes) transpose_store(c + off, rows, off);
}

template <int P, bool Plain>
inline void quarter_blocks(float* const* quarters, int count, const float* w) {
    int b = 0;
    for (; b + k_lanes <= count; b += k_lanes) quarter_batch<P, Plain>(quarters + b, w);
    if (b < count) {
        float* rows[k_lanes];
        for (int i = 0; i < k_lanes; ++i) rows[i] = quarters[b + i < count ? b + i : count - 1];
        quarter_batch<P, Plain>(rows, w);
    }
}

inline void quarters(int points, bool plain, const float* w, float* const* q, int count) {
    if (points == 16) {
        if (plain)
            quarter_blocks<16, true>(q, count, w);
        else
            quarter_blocks<16, false>(q, count, w);
    } else {
        if (plain)
            quarter_blocks<8, true>(q, count, w);
        else
            quarter_blocks<8, false>(q, count, w);
    }
}
