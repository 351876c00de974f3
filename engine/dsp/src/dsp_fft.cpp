/*
 * In-place complex FFT of count floats holding count / 2 interleaved (re, im) points, unscaled:
 * dsp_cfft_positive sums with e^(+2 pi i jk/N), dsp_cfft_negative with e^(-2 pi i jk/N). From 64
 * floats up, a transform runs one plain pass over the whole array, then works depth first from the
 * end through blocks of plain or shifted (half-step) kind down to leaves of 256 or 512 floats.
 * Each leaf ends in unrolled 8- or 16-point kernels, and a bit reversal restores natural order.
 * The scalar, SSE2 or AVX path is resolved on first use, and vector passes read factor tables
 * built once per size.
 */
#include "dsp/dsp_fft.h"
#include "dsp_fft_kernels.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct cpx {
    float re;
    float im;
};

constexpr float k_r = dsp_fft_const::r;
constexpr float k_c8 = dsp_fft_const::c8;
constexpr float k_s8 = dsp_fft_const::s8;

// Point p occupies floats 2p and 2p + 1; ldx<true> returns its conjugate.
inline cpx ld(const float* a, int p) {
    return {a[2 * p], a[2 * p + 1]};
}
template <bool Conj> inline cpx ldx(const float* a, int p) {
    if constexpr (Conj) return {a[2 * p], -a[2 * p + 1]};
    return {a[2 * p], a[2 * p + 1]};
}
inline void st(float* a, int p, cpx v) {
    a[2 * p] = v.re;
    a[2 * p + 1] = v.im;
}
inline cpx add(cpx x, cpx y) {
    return {x.re + y.re, x.im + y.im};
}
inline cpx sub(cpx x, cpx y) {
    return {x.re - y.re, x.im - y.im};
}
// x + i y and x - i y
inline cpx add_i(cpx x, cpx y) {
    return {x.re - y.im, x.im + y.re};
}
inline cpx sub_i(cpx x, cpx y) {
    return {x.re + y.im, x.im - y.re};
}
inline cpx mul(cpx x, cpx w) {
    return {x.re * w.re - x.im * w.im, x.re * w.im + x.im * w.re};
}
// Products with e^(i pi/4) and e^(3i pi/4) from the one constant 1/sqrt(2).
inline cpx mul_e1(cpx x) {
    return {k_r * (x.re - x.im), k_r * (x.re + x.im)};
}
inline cpx mul_e3(cpx x) {
    return {-(k_r * (x.re + x.im)), k_r * (x.re - x.im)};
}

// ---------------------------------------------------------------------------
// Fixed-size kernels: the finishing rule unrolled at compile time, with the
// rotation factors as literal constants. Angles are in units of pi/16.

using dsp_fft_const::cos_units;
using dsp_fft_const::sin_units;

// Multiplies by e^(i U pi / 16). U is reduced into 0 .. 31, one full turn, so negative or large
// indices are valid. 0 needs no work, and 4 and 12 use the single-constant products.
template <int U> inline cpx rotate(cpx x) {
    constexpr int u = ((U % 32) + 32) % 32;
    if constexpr (u == 0)
        return x;
    else if constexpr (u == 4)
        return mul_e1(x);
    else if constexpr (u == 12)
        return mul_e3(x);
    else
        return mul(x, cpx{cos_units(u), sin_units(u)});
}

// One butterfly at point J of each quarter of an N-point kernel. The plain kind forms u +- s and v
// +- t and rotates only the last two quarters, by W^J and W^3J with W = e^(2 pi i / N). The
// shifted kind mixes with +-i and rotates all four outputs by the half-step angles pi J / N and 3
// pi J / N.
template <int N, bool Plain, int J> inline void fixed_step(float* a) {
    constexpr int q = N / 4;
    const cpx u = ld(a, J), v = ld(a, J + q), s = ld(a, J + 2 * q), t = ld(a, J + 3 * q);
    if constexpr (Plain) {
        const cpx x0 = add(u, s), x1 = sub(u, s), x2 = add(v, t), x3 = sub(v, t);
        st(a, J, add(x0, x2));
        st(a, J + q, sub(x0, x2));
        st(a, J + 2 * q, rotate<32 * J / N>(add_i(x1, x3)));
        st(a, J + 3 * q, rotate<96 * J / N>(sub_i(x1, x3)));
    } else {
        // Shifted angles must be whole units of pi/16; the assertion rejects any instantiated size
        // where they are not.
        static_assert((16 * J) % N == 0 && (16 * (J + q)) % N == 0);
        const cpx x0 = add_i(u, s), x1 = sub_i(u, s), x2 = add_i(v, t), x3 = sub_i(v, t);
        const cpx p = rotate<16 * J / N>(x0), r = rotate<16 * (J + q) / N>(x2);
        const cpx c = rotate<48 * J / N>(x1), d = rotate<48 * (J + q) / N>(x3);
        st(a, J, add(p, r));
        st(a, J + q, sub(p, r));
        st(a, J + 2 * q, add(c, d));
        st(a, J + 3 * q, sub(c, d));
    }
}

// Unrolled kernel on N points: the butterflies for every J < N/4 are expanded from an integer
// sequence. The four quarters are then finished as plain, shifted, plain and the parent's own
// kind, the same pattern the passes, leaves and dsp_cfft_tree_step follow. N = 1 does nothing.
template <int N, bool Plain> inline void fixed_finish(float* a) {
    if constexpr (N == 2) {
        const cpx b0 = ld(a, 0), b1 = ld(a, 1);
        if constexpr (Plain) {
            st(a, 0, add(b0, b1));
            st(a, 1, sub(b0, b1));
        } else {
            st(a, 0, add_i(b0, b1));
            st(a, 1, sub_i(b0, b1));
        }
    } else if constexpr (N >= 4) {
        constexpr int q = N / 4;
        [&]<int... J>(std::integer_sequence<int, J...>) {
            (fixed_step<N, Plain, J>(a), ...);
        }
        (std::make_integer_sequence<int, q>{});
        fixed_finish<q, true>(a);
        fixed_finish<q, false>(a + 2 * q);
        fixed_finish<q, true>(a + 4 * q);
        fixed_finish<q, Plain>(a + 6 * q);
    }
}

// ---------------------------------------------------------------------------
// Passes with generated rotation factors.

inline cpx cube(cpx w) {
    // Computes w^3 for a unit w = (cos x, sin x): cos 3x = cos x - sin x t and sin 3x = t cos x -
    // sin x, with t = 4 cos x sin x. A w not of unit length does not give its cube.
    const float t = (4.0f * w.re) * w.im;
    return {w.re - w.im * t, t * w.re - w.im};
}
inline cpx rot1(cpx w) {
    return {(w.re - w.im) * k_r, (w.re + w.im) * k_r};
}
inline cpx rot3(cpx w) {
    return {-((w.re + w.im) * k_r), (w.re - w.im) * k_r};
}
// z[j+1] = z[j-1] + i m z[j]
inline cpx next(cpx prev, cpx cur, float m) {
    // With m = 2 sin(delta) and z[j] = e^(i j delta), this yields e^(i (j+1) delta). The passes
    // step each factor stream with it, two indices per trip.
    return {prev.re - m * cur.im, prev.im + m * cur.re};
}

// Angle step of a pass: delta = theta + theta, theta rounded to single.
struct pass_angle {
    // theta is rounded to single before doubling, so reseed's angle 2 j0 theta is j0 times the
    // delta used to build the stepping multipliers.
    float theta;
    float c;
    float s;
};

inline pass_angle make_angle(double quotient) {
    const float theta = static_cast<float>(quotient);
    const float delta = theta + theta;
    return {theta, std::cos(delta), std::sin(delta)};
}

// Fresh seed for index j0 and j0 + 1 after every 64 indices.
inline void reseed(const pass_angle& g, int j0, cpx& at, cpx& after) {
    // Sets at = e^(i j0 delta) and after = at e^(i delta) from cos and sin, discarding the
    // rounding the recurrence has gathered. Callers pass the index whose factor sits in the
    // earlier slot.
    const float alpha = static_cast<float>(2 * j0) * g.theta;
    const float ca = std::cos(alpha), sa = std::sin(alpha);
    at = {ca, sa};
    after = {g.c * ca - g.s * sa, g.s * ca + g.c * sa};
}

template <bool Conj> void pass_plain_impl(int n, float* a) {
    // Plain pass over n floats as four quarters of q = n/8 points. The first two quarters get (u +
    // s) +- (v + t) unrotated; the last two get (u - s) +- i (v - t) times W^j and W^3j, with W =
    // e^(i delta) and delta = 4 pi / n (pi/16 for n = 64). Only j < h = q/2 generates factors;
    // both() fills q - j from the identities shown. Conj conjugates every input as it is read.
    assert(n >= 32 && (n & (n - 1)) == 0);
    const int q = n / 8; // n / 2 points, a quarter of them
    const int h = q / 2;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;

    auto load = [&](int j, cpx& x0, cpx& x1, cpx& x2, cpx& x3) {
        const cpx u = ldx<Conj>(a, j), v = ldx<Conj>(p1, j), s = ldx<Conj>(p2, j),
                  t = ldx<Conj>(p3, j);
        x0 = add(u, s);
        x1 = sub(u, s);
        x2 = add(v, t);
        x3 = sub(v, t);
        st(a, j, add(x0, x2));
        st(p1, j, sub(x0, x2));
    };
    auto general = [&](int j, cpx w1, cpx w3) {
        cpx x0, x1, x2, x3;
        load(j, x0, x1, x2, x3);
        st(p2, j, mul(add_i(x1, x3), w1));
        st(p3, j, mul(sub_i(x1, x3), w3));
    };
    // W^(q-j) = i conj(W^j), W^(3(q-j)) = -i conj(W^(3j))
    auto both = [&](int j, cpx w1, cpx w3) {
        general(j, w1, w3);
        general(q - j, {w1.im, w1.re}, {-w3.im, -w3.re});
    };

    {
        // Since h delta = pi/4, index 0 has factor 1 and index h has e^(i pi/4) and e^(3i pi/4),
        // so both skip the recurrence.
        cpx x0, x1, x2, x3;
        load(0, x0, x1, x2, x3);
        st(p2, 0, add_i(x1, x3));
        st(p3, 0, sub_i(x1, x3));
        load(h, x0, x1, x2, x3);
        st(p2, h, mul_e1(add_i(x1, x3)));
        st(p3, h, mul_e3(sub_i(x1, x3)));
    }

    const pass_angle g = make_angle(1.5707963267948966 / static_cast<double>(n / 4));
    cpx bp{1.0f, 0.0f}, bc{g.c, g.s};
    // Two streams run here: b steps W^j with multiplier 2 sin(delta), and c steps W^3j with 2
    // sin(3 delta). Each is seeded at indices 0 and 1.
    cpx cp{1.0f, 0.0f}, cc = cube(bc);
    const float mb = g.s + g.s;
    const float mc = cc.im + cc.im;
    both(1, bc, cc);
    for (int j = 2; j < h; j += 2) {
        const cpx b0 = next(bp, bc, mb), b1 = next(bc, b0, mb);
        const cpx c0 = next(cp, cc, mc), c1 = next(cc, c0, mc);
        both(j, b0, c0);
        both(j + 1, b1, c1);
        bp = b0;
        bc = b1;
        cp = c0;
        cc = c1;
        // Every 64 indices both streams restart from exact values.
        if ((j & 63) == 0) {
            reseed(g, j, bp, bc);
            cp = cube(bp);
            cc = cube(bc);
        }
    }
}

// ---------------------------------------------------------------------------
// Rotation factor tables for the vector passes: the scalar passes' own
// recurrences run once per size and store every factor they would use.

// Stores factor f of index j in a table of q indices: its real part twice
// at floats 2j of array 2 i, its imaginary part twice in array 2 i + 1.
inline void put_factor(float* w, int q, int i, int j, cpx f) {
    // For q = 8, array 1 and j = 3, the real part lands at floats 38 and 39 and the imaginary part
    // at 54 and 55.
    float* const re = w + 4 * i * q + 2 * j;
    float* const im = re + 2 * q;
    re[0] = re[1] = f.re;
    im[0] = im[1] = f.im;
}

// A table of n floats: two factor arrays of 4q floats. Apart from indices 0 and h, which are
// stored as 1, every entry is the factor pass_plain_impl computes, reached by the same recurrence,
// seeds and reseeds.
void fill_plain_table(int n, float* w) {
    const int q = n / 8;
    const int h = q / 2;
    auto put = [&](int j, cpx w1, cpx w3) {
        put_factor(w, q, 0, j, w1);
        put_factor(w, q, 1, j, w3);
    };
    auto both = [&](int j, cpx w1, cpx w3) {
        put(j, w1, w3);
        put(q - j, {w1.im, w1.re}, {-w3.im, -w3.re});
    };
    put(0, {1.0f, 0.0f}, {1.0f, 0.0f});
    put(h, {1.0f, 0.0f}, {1.0f, 0.0f});

    const pass_angle g = make_angle(1.5707963267948966 / static_cast<double>(n / 4));
    cpx bp{1.0f, 0.0f}, bc{g.c, g.s};
    cpx cp{1.0f, 0.0f}, cc = cube(bc);
    const float mb = g.s + g.s;
    const float mc = cc.im + cc.im;
    both(1, bc, cc);
    for (int j = 2; j < h; j += 2) {
        const cpx b0 = next(bp, bc, mb), b1 = next(bc, b0, mb);
        const cpx c0 = next(cp, cc, mc), c1 = next(cc, c0, mc);
        both(j, b0, c0);
        both(j + 1, b1, c1);
        bp = b0;
        bc = b1;
        cp = c0;
        cc = c1;
        if ((j & 63) == 0) {
            reseed(g, j, bp, bc);
            cp = cube(bp);
            cc = cube(bc);
        }
    }
}

// Four factor arrays b, r, c and d make 2n floats. r and d are b and c turned by pi/4 and 3pi/4,
// seeded through rot1 and rot3 and stepped with the same multipliers. Index 0 is stored as all
// ones; the other entries match pass_shifted_scalar.
void fill_shifted_table(int n, float* w) {
    const int q = n / 8;
    const int h = q / 2;
    auto put = [&](int j, cpx b, cpx r, cpx c, cpx d) {
        put_factor(w, q, 0, j, b);
        put_factor(w, q, 1, j, r);
        put_factor(w, q, 2, j, c);
        put_factor(w, q, 3, j, d);
    };
    auto both = [&](int j, cpx b, cpx r, cpx c, cpx d) {
        put(j, b, r, c, d);
        // Since q delta = pi/4, b at q - j is i conj(r) and r at q - j is i conj(b). d and c map
        // likewise, with -i.
        put(q - j, {r.im, r.re}, {b.im, b.re}, {-d.im, -d.re}, {-c.im, -c.re});
    };
    put(0, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f});
    put(h, {k_c8, k_s8}, {k_s8, k_c8}, {k_s8, k_c8}, {-k_c8, -k_s8});

    const pass_angle g = make_angle(1.5707963267948966 / static_cast<double>(n / 2));
    cpx bp{1.0f, 0.0f}, bc{g.c, g.s};
    cpx cp{1.0f, 0.0f}, cc = cube(bc);
    cpx rp = rot1(bp), rc = rot1(bc);
    cpx dp = rot3(cp), dc = rot3(cc);
    const float mb = g.s + g.s;
    const float mc = cc.im + cc.im;
    both(1, bc, rc, cc, dc);
    for (int j = 2; j < h; j += 2) {
        const cpx b0 = next(bp, bc, mb), b1 = next(bc, b0, mb);
        const cpx r0 = next(rp, rc, mb), r1 = next(rc, r0, mb);
        const cpx c0 = next(cp, cc, mc), c1 = next(cc, c0, mc);
        const cpx d0 = next(dp, dc, mc), d1 = next(dc, d0, mc);
        both(j, b0, r0, c0, d0);
        both(j + 1, b1, r1, c1, d1);
        bp = b0;
        bc = b1;
        rp = r0;
        rc = r1;
        cp = c0;
        cc = c1;
        dp = d0;
        dc = d1;
        if ((j & 63) == 0) {
            reseed(g, j, bp, bc);
            rp = rot1(bp);
            rc = rot1(bc);
            cp = cube(bp);
            cc = cube(bc);
            dp = rot3(cp);
            dc = rot3(cc);
        }
    }
}

// Tables of every size from 64 to k_fft_table_max floats, built on first
// use: a plain table of n floats takes n floats at offset n - 64, a shifted
// one 2 n floats at offset 2 (n - 64).
constexpr int k_table_sizes = 10;
// By this assertion k_fft_table_max is 32768 floats. The ten sizes 64 .. 32768 sum to 2 * 32768 -
// 64, which is the size of the plain storage.
static_assert((64 << (k_table_sizes - 1)) == k_fft_table_max);
alignas(64) float g_plain_tables[2 * k_fft_table_max - 64];
alignas(64) float g_shifted_tables[4 * k_fft_table_max - 128];
std::once_flag g_plain_once[k_table_sizes];
std::once_flag g_shifted_once[k_table_sizes];

// n must be a power of two within the table range; ctz(64) = 6 gives index 0.
int table_index(int n) {
    return __builtin_ctz(static_cast<unsigned>(n)) - 6;
}

// -1 until the first pass asks.
std::atomic<int> g_isa{-1};

bool cpu_has_avx() {
#if defined(__x86_64__) || defined(_M_X64)
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool isa_available(dsp_fft_isa isa) {
#if defined(__x86_64__) || defined(_M_X64)
    switch (isa) {
        case dsp_fft_isa::scalar:
        case dsp_fft_isa::sse2:
            return true;
        case dsp_fft_isa::avx:
            return cpu_has_avx();
    }
    return false;
#else
    return isa == dsp_fft_isa::scalar;
#endif
}

// ATELIER_DSP_ISA set to scalar or sse2 asks for that path; unset or any other value asks for AVX.
// The request then steps down one enumerator at a time until isa_available accepts it, and scalar
// is accepted everywhere.
dsp_fft_isa initial_isa() {
    const char* env = std::getenv("ATELIER_DSP_ISA");
    dsp_fft_isa wanted = dsp_fft_isa::avx;
    if (env != nullptr) {
        if (std::strcmp(env, "scalar") == 0)
            wanted = dsp_fft_isa::scalar;
        else if (std::strcmp(env, "sse2") == 0)
            wanted = dsp_fft_isa::sse2;
    }
    // An unknown or unavailable request falls to the widest path below it.
    while (!isa_available(wanted)) wanted = static_cast<dsp_fft_isa>(static_cast<int>(wanted) - 1);
    return wanted;
}

// The first call resolves the path. compare_exchange lets exactly one value win when threads race,
// and a losing caller adopts the stored value, including one stored by dsp_cfft_set_isa.
dsp_fft_isa current_isa() {
    int v = g_isa.load(std::memory_order_relaxed);
    if (v < 0) {
        v = static_cast<int>(initial_isa());
        int expected = -1;
        if (!g_isa.compare_exchange_strong(expected, v, std::memory_order_relaxed)) v = expected;
    }
    return static_cast<dsp_fft_isa>(v);
}

// Vector passes need a table, and tables exist only for 64 .. k_fft_table_max floats; other sizes
// take the scalar pass.
inline bool vector_size(int n) {
    return n >= 64 && n <= k_fft_table_max;
}

template <bool Conj> void pass_plain_dispatch(int n, float* a) {
    const dsp_fft_isa isa = current_isa();
    if (isa == dsp_fft_isa::scalar || !vector_size(n)) {
        pass_plain_impl<Conj>(n, a);
        return;
    }
    const float* w = dsp_cfft_plain_table(n);
    if (isa == dsp_fft_isa::avx)
        dsp_cfft_pass_plain_avx(n, a, w, Conj);
    else
        dsp_cfft_pass_plain_sse2(n, a, w, Conj);
}

// Defined further down, after the public pass entry points that call it.
void pass_shifted_scalar(int n, float* a);

} // namespace

// call_once fills each size's slice exactly once however many threads ask, and later callers get
// the filled slice.
const float* dsp_cfft_plain_table(int n) {
    const int i = table_index(n);
    float* w = g_plain_tables + (n - 64);
    std::call_once(g_plain_once[i], [&] { fill_plain_table(n, w); });
    return w;
}

const float* dsp_cfft_shifted_table(int n) {
    const int i = table_index(n);
    float* w = g_shifted_tables + 2 * (n - 64);
    std::call_once(g_shifted_once[i], [&] { fill_shifted_table(n, w); });
    return w;
}

dsp_fft_isa dsp_cfft_isa() {
    return current_isa();
}

bool dsp_cfft_isa_available(dsp_fft_isa isa) {
    return isa_available(isa);
}

// Refuses a path this CPU or build cannot run; otherwise the given path replaces the chosen one
// for later transforms.
bool dsp_cfft_set_isa(dsp_fft_isa isa) {
    if (!isa_available(isa)) return false;
    g_isa.store(static_cast<int>(isa), std::memory_order_relaxed);
    return true;
}

void dsp_cfft_pass_plain(int n, float* a) {
    pass_plain_dispatch<false>(n, a);
}

void dsp_cfft_pass_plain_conj(int n, float* a) {
    pass_plain_dispatch<true>(n, a);
}

void dsp_cfft_pass_shifted(int n, float* a) {
    const dsp_fft_isa isa = current_isa();
    if (isa == dsp_fft_isa::scalar || !vector_size(n)) {
        pass_shifted_scalar(n, a);
        return;
    }
    const float* w = dsp_cfft_shifted_table(n);
    if (isa == dsp_fft_isa::avx)
        dsp_cfft_pass_shifted_avx(n, a, w);
    else
        dsp_cfft_pass_shifted_sse2(n, a, w);
}

namespace {

void pass_shifted_scalar(int n, float* a) {

    // Shifted pass: each quarter pair is mixed with +-i before rotation, and all four outputs are
    // turned, with delta = 2 pi / n, half the plain step. Index h = q/2 takes constant factors.
    // The loop covers 1 .. h-1 together with the mirrors q - j.
    assert(n >= 32 && (n & (n - 1)) == 0);
    const int q = n / 8;
    const int h = q / 2;
    float* const p1 = a + 2 * q;
    float* const p2 = a + 4 * q;
    float* const p3 = a + 6 * q;

    // b = e^(ij delta), r = e^(i(j+q) delta), c = e^(3ij delta), d = e^(3i(j+q) delta)
    auto general = [&](int j, cpx b, cpx r, cpx c, cpx d) {
        const cpx u = ld(a, j), v = ld(p1, j), s = ld(p2, j), t = ld(p3, j);
        const cpx x0 = mul(add_i(u, s), b), x2 = mul(add_i(v, t), r);
        const cpx x1 = mul(sub_i(u, s), c), x3 = mul(sub_i(v, t), d);
        st(a, j, add(x0, x2));
        st(p1, j, sub(x0, x2));
        st(p2, j, add(x1, x3));
        st(p3, j, sub(x1, x3));
    };
    auto both = [&](int j, cpx b, cpx r, cpx c, cpx d) {
        general(j, b, r, c, d);
        general(q - j, {r.im, r.re}, {b.im, b.re}, {-d.im, -d.re}, {-c.im, -c.re});
    };

    {
        // At index 0 b and c are 1, while r and d are e^(i pi/4) and e^(3i pi/4) because q delta =
        // pi/4.
        const cpx u = ld(a, 0), v = ld(p1, 0), s = ld(p2, 0), t = ld(p3, 0);
        const cpx x0 = add_i(u, s), x2 = mul_e1(add_i(v, t));
        const cpx x1 = sub_i(u, s), x3 = mul_e3(sub_i(v, t));
        st(a, 0, add(x0, x2));
        st(p1, 0, sub(x0, x2));
        st(p2, 0, add(x1, x3));
        st(p3, 0, sub(x1, x3));
    }
    general(h, {k_c8, k_s8}, {k_s8, k_c8}, {k_s8, k_c8}, {-k_c8, -k_s8});

    const pass_angle g = make_angle(1.5707963267948966 / static_cast<double>(n / 2));
    cpx bp{1.0f, 0.0f}, bc{g.c, g.s};
    cpx cp{1.0f, 0.0f}, cc = cube(bc);
    cpx rp = rot1(bp), rc = rot1(bc);
    cpx dp = rot3(cp), dc = rot3(cc);
    const float mb = g.s + g.s;
    const float mc = cc.im + cc.im;
    both(1, bc, rc, cc, dc);
    for (int j = 2; j < h; j += 2) {
        const cpx b0 = next(bp, bc, mb), b1 = next(bc, b0, mb);
        const cpx r0 = next(rp, rc, mb), r1 = next(rc, r0, mb);
        const cpx c0 = next(cp, cc, mc), c1 = next(cc, c0, mc);
        const cpx d0 = next(dp, dc, mc), d1 = next(dc, d0, mc);
        both(j, b0, r0, c0, d0);
        both(j + 1, b1, r1, c1, d1);
        bp = b0;
        bc = b1;
        rp = r0;
        rc = r1;
        cp = c0;
        cc = c1;
        dp = d0;
        dc = d1;
        if ((j & 63) == 0) {
            reseed(g, j, bp, bc);
            rp = rot1(bp);
            rc = rot1(bc);
            cp = cube(bp);
            cc = cube(bc);
            dp = rot3(cp);
            dc = rot3(cc);
        }
    }
}

} // namespace

void dsp_cfft_plain8(float* a) {
    fixed_finish<8, true>(a);
}
void dsp_cfft_shifted8(float* a) {
    fixed_finish<8, false>(a);
}
void dsp_cfft_plain16(float* a) {
    fixed_finish<16, true>(a);
}
void dsp_cfft_shifted16(float* a) {
    fixed_finish<16, false>(a);
}

namespace {

// A nonzero kind selects the plain pass, zero the shifted one.
inline void pass_of_kind(int kind, int n, float* a) {
    if (kind != 0)
        dsp_cfft_pass_plain(n, a);
    else
        dsp_cfft_pass_shifted(n, a);
}

// One quarter of a leaf: its pass, then its four sub-blocks of 8 or 16 points.
template <int SubPoints> void leaf_quarter(int kind, float* a) {
    // Finishes one quarter of a leaf: its own pass over 8 SubPoints floats, then its four blocks
    // of SubPoints points as plain, shifted, plain and the quarter's kind. SubPoints is 8 or 16,
    // so the pass covers 64 or 128 floats, inside the table range.
    constexpr int sub = 2 * SubPoints; // floats
    pass_of_kind(kind, 4 * sub, a);
    fixed_finish<SubPoints, true>(a);
    fixed_finish<SubPoints, false>(a + sub);
    fixed_finish<SubPoints, true>(a + 2 * sub);
    if (kind != 0)
        fixed_finish<SubPoints, true>(a + 3 * sub);
    else
        fixed_finish<SubPoints, false>(a + 3 * sub);
}

// Leaf quarters waiting for their pass and fixed kernels, gathered by kind
// across leaves so that every batch but the last fills the vector lanes. A
// leaf is only touched again by the bit reversal: the passes still to come
// run on the part of the array below the finished leaves.
class quarter_queue {
public:
    // Lanes are the quarters one batch holds: 8 under AVX and 4 under SSE2. tables_ is indexed by
    // kind (0 shifted, 1 plain) for passes of 8 * points floats.
    quarter_queue(dsp_fft_isa isa, int points)
        : avx_(isa == dsp_fft_isa::avx), lanes_(avx_ ? 8 : 4),
          points_(points), tables_{dsp_cfft_shifted_table(8 * points),
                                   dsp_cfft_plain_table(8 * points)} {}
    quarter_queue(const quarter_queue&) = delete;
    quarter_queue& operator=(const quarter_queue&) = delete;
    // The last quarters: a batch at least half full runs whole, the rest
    // of both kinds goes through the blocks' kernels together.
    ~quarter_queue() {
        // A kind with more than half the lanes waiting runs as one batch, and the rest goes
        // through run_by_blocks. Every queued leaf is finished when the queue is destroyed, which
        // must happen before the bit reversal reads the array.
        for (bool plain : {true, false})
            if (2 * count_[plain ? 1 : 0] > lanes_) run(plain);
        run_by_blocks();
    }
    // Queues a quarter of the given kind and runs that kind's batch as soon as it is full.
    void push(bool plain, float* quarter) {
        int& c = count_[plain ? 1 : 0];
        quarters_[plain ? 1 : 0][c++] = quarter;
        if (c == lanes_) run(plain);
    }

private:
    void run(bool plain) {
        const int k = plain ? 1 : 0;
        if (count_[k] == 0) return;
        if (avx_)
            dsp_cfft_quarters_avx(points_, plain, tables_[k], quarters_[k], count_[k]);
        else
            dsp_cfft_quarters_sse2(points_, plain, tables_[k], quarters_[k], count_[k]);
        count_[k] = 0;
    }
    // Each waiting quarter's pass on its own, then all their blocks through
    // the fixed kernels, which fill their lanes better than a batch of a few
    // quarters would.
    void run_by_blocks() {
        // At most lanes / 2 = 4 quarters per kind remain. A plain quarter yields 3 plain blocks
        // and 1 shifted block; a shifted quarter yields 2 of each. So at most 20 plain and 12
        // shifted entries use the 32 slots.
        const int sub = 2 * points_; // floats
        float* blocks[2][32];
        int nb[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            for (int i = 0; i < count_[k]; ++i) {
                float* const qa = quarters_[k][i];
                if (k != 0) {
                    if (avx_)
                        dsp_cfft_pass_plain_avx(4 * sub, qa, tables_[k], false);
                    else
                        dsp_cfft_pass_plain_sse2(4 * sub, qa, tables_[k], false);
                } else {
                    if (avx_)
                        dsp_cfft_pass_shifted_avx(4 * sub, qa, tables_[k]);
                    else
                        dsp_cfft_pass_shifted_sse2(4 * sub, qa, tables_[k]);
                }
                blocks[1][nb[1]++] = qa;
                blocks[0][nb[0]++] = qa + sub;
                blocks[1][nb[1]++] = qa + 2 * sub;
                blocks[k][nb[k]++] = qa + 3 * sub;
            }
            count_[k] = 0;
        }
        for (int kind = 0; kind < 2; ++kind) {
            if (nb[kind] == 0) continue;
            if (avx_)
                dsp_cfft_fixed_blocks_avx(points_, kind != 0, blocks[kind], nb[kind]);
            else
                dsp_cfft_fixed_blocks_sse2(points_, kind != 0, blocks[kind], nb[kind]);
        }
    }
    bool avx_;
    int lanes_;
    int points_;
    const float* tables_[2];
    float* quarters_[2][8]{};
    int count_[2] = {0, 0};
};

// Treats a leaf of 32 SubPoints floats as quarters of kinds plain, shifted, plain and the leaf's
// kind. The scalar path finishes each quarter at once. A vector path queues them, either into the
// caller's queue or into one local to this call, which flushes on return.
template <int SubPoints> void leaf_impl(int kind, float* a, quarter_queue* queue) {
    constexpr int quarter = 8 * SubPoints; // floats
    const dsp_fft_isa isa = current_isa();
    if (isa == dsp_fft_isa::scalar) {
        leaf_quarter<SubPoints>(1, a);
        leaf_quarter<SubPoints>(0, a + quarter);
        leaf_quarter<SubPoints>(1, a + 2 * quarter);
        leaf_quarter<SubPoints>(kind, a + 3 * quarter);
        return;
    }
    // On the vector paths the quarters go to the queue whole.
    const int kinds[4] = {1, 0, 1, kind};
    quarter_queue* q = queue;
    std::optional<quarter_queue> own;
    if (q == nullptr) q = &own.emplace(isa, SubPoints);
    for (int i = 0; i < 4; ++i) q->push(kinds[i] != 0, a + i * quarter);
}

// n == 512 takes 16-point blocks; any other n is treated as a 256-float leaf with 8-point blocks.
void leaf_any(int n, int kind, float* a, quarter_queue* queue) {
    if (n == 512)
        leaf_impl<16>(kind, a, queue);
    else
        leaf_impl<8>(kind, a, queue);
}

} // namespace

void dsp_cfft_leaf(int n, int kind, float* a) {
    leaf_any(n, kind, a, nullptr);
}

// Runs after the plain pass of a 64- or 128-float transform: four blocks of 8 or 16 points, of
// kinds plain, shifted, plain and plain. Any count but 128 is treated as 64.
void dsp_cfft_leaf_small(int count, float* data) {
    if (count == 128) {
        fixed_finish<16, true>(data);
        fixed_finish<16, false>(data + 32);
        fixed_finish<16, true>(data + 64);
        fixed_finish<16, true>(data + 96);
    } else {
        fixed_finish<8, true>(data);
        fixed_finish<8, false>(data + 16);
        fixed_finish<8, true>(data + 32);
        fixed_finish<8, true>(data + 48);
    }
}

// Runs the passes that must precede leaf k, counted from the end, whose block ends at float j, for
// leaves of n floats. If k % 4 is not 0, the leaf is child 2, 1 or 0 of its parent and only its
// own pass runs, plain for odd k. Otherwise it is the last child of nested blocks of n 4^e floats
// that all end at j. A last child inherits its parent's kind, so one kind, from the parity of k /
// 4^e, serves every pass. With n = 256 and k = 4: d = 1 and s = 1024, giving plain passes of 1024
// and 256 floats.
int dsp_cfft_tree_step(int n, int j, int k, float* a) {
    if (k % 4 != 0) {
        const int kind = (k % 2 != 0) ? 1 : 0;
        pass_of_kind(kind, n, a + j - n);
        return kind;
    }
    int d = k;
    int s = n;
    while (d % 4 == 0) {
        d /= 4;
        s *= 4;
    }
    const int kind = (d % 2 != 0) ? 1 : 0;
    for (; s > 128 && s >= n; s /= 4) pass_of_kind(kind, s, a + j - s);
    return kind;
}

// Peels plain passes off the last quarter until the block is 256 or 512 floats; the last quarter
// of a plain block is itself plain. That block is finished as the first leaf. The walk then moves
// toward the start, with dsp_cfft_tree_step running each pending pass just before the leaf it
// feeds, so no pass reads a finished leaf.
void dsp_cfft_recursive(int n, float* a) {
    int m = n;
    while (m > 512) {
        m /= 4;
        dsp_cfft_pass_plain(m, a + n - m);
    }
    const dsp_fft_isa isa = current_isa();
    if (isa == dsp_fft_isa::scalar) {
        dsp_cfft_leaf(m, 1, a + n - m);
        int k = 0;
        for (int j = n - m; j >= m; j -= m) {
            ++k;
            const int kind = dsp_cfft_tree_step(m, j, k, a);
            dsp_cfft_leaf(m, kind, a + j - m);
        }
        return;
    }
    quarter_queue queue(isa, m == 512 ? 16 : 8);
    leaf_any(m, 1, a + n - m, &queue);
    int k = 0;
    for (int j = n - m; j >= m; j -= m) {
        ++k;
        const int kind = dsp_cfft_tree_step(m, j, k, a);
        leaf_any(m, kind, a + j - m, &queue);
    }
}

namespace {

template <bool Conj> inline void swap_points(float* d, int x, int y) {
    const float re = d[x], im = d[x + 1];
    d[x] = d[y];
    d[y] = re;
    if constexpr (Conj) {
        d[x + 1] = -d[y + 1];
        d[y + 1] = -im;
    } else {
        d[x + 1] = d[y + 1];
        d[y + 1] = im;
    }
}

// Reversed increment over the float offsets below nh.
inline int advance_reversed(int v, int nh) {
    // Adds one to v in bit-reversed order over the float offsets below nh: the top bit is flipped
    // and carries run downward. For nh = 16: 0, 8, 4, 12.
    int h = nh / 2;
    v ^= h;
    while (h > v) {
        h /= 2;
        v ^= h;
    }
    return v;
}

// Exchanges in pairs without a table: two counters, each the bit reversal of
// the other, run over the low and high bit fields; the lowest, top and middle
// point bits are combined as fixed offsets f with reversals fr.
template <bool Conj> void bitrev_impl(int count, float* d) {
    // Point bits split into the lowest bit (float offset 2), the top bit (offset nh) and middle
    // bits; m and l decide whether one or two middle bits join the fixed offsets. In the diagonal
    // block b only f < fr swaps, so no pair is exchanged twice. Under Conj a point mapped to
    // itself is negated in place, since every imaginary part must change sign.
    const int nh = count / 2;
    int m = 4;
    int l = count / 4;
    while (l > 8) {
        l /= 4;
        m *= 2;
    }
    int f[16], fr[16];
    int nf = 0;
    const int nmid = l == 4 ? 1 : 2;
    for (int lo = 0; lo < 2; ++lo)
        for (int top = 0; top < 2; ++top)
            for (int mid = 0; mid < (1 << nmid); ++mid) {
                int off = lo * 2 + top * nh;
                int rev = top * 2 + lo * nh;
                if (nmid == 1) {
                    off += mid * m;
                    rev += mid * m;
                } else {
                    const int b0 = mid & 1, b1 = mid >> 1;
                    off += b0 * m + b1 * 2 * m;
                    rev += b1 * m + b0 * 2 * m;
                }
                f[nf] = off;
                fr[nf] = rev;
                ++nf;
            }
    int j0 = 0;
    for (int k0 = 0; k0 < m; k0 += 4) {
        int k = k0;
        for (int j = j0; j < j0 + k0; j += 4) {
            for (int i = 0; i < nf; ++i) swap_points<Conj>(d, j + f[i], k + fr[i]);
            k = advance_reversed(k, nh);
        }
        const int b = j0 + k0;
        for (int i = 0; i < nf; ++i) {
            if (f[i] < fr[i])
                swap_points<Conj>(d, b + f[i], b + fr[i]);
            else if (Conj && f[i] == fr[i])
                d[b + f[i] + 1] = -d[b + f[i] + 1];
        }
        j0 = advance_reversed(j0, nh);
    }
}

#if defined(__SSE2__)
// The same permutation by 4 x 4 tiles of points: with a point index split
// into its top two bits, a middle field m and its low two bits, tile m goes
// to tile rev(m) transposed with both of its small indices reversed. Pure
// data movement (and the one sign flip per imaginary part), so the bits are
// those of bitrev_impl. count >= 64.
template <bool Conj> void bitrev_tiles(int count, float* d) {
    const int n = count / 2;
    const int quarter = n / 4; // points
    // mb counts the middle bits, so n = 16 * 2^mb points; count = 64 gives mb = 1.
    int mb = 0;
    while ((16 << mb) < n) ++mb;
    // Sign bits of float lanes 1 and 3, the imaginary parts of the two points in a register; XOR
    // with this mask conjugates.
    const __m128 flip = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
    auto load_tile = [&](int m, __m128d* a, __m128d* b) {
        for (int hi = 0; hi < 4; ++hi) {
            const float* p = d + 2 * (hi * quarter + 4 * m);
            a[hi] = _mm_castps_pd(_mm_loadu_ps(p));
            b[hi] = _mm_castps_pd(_mm_loadu_ps(p + 4));
        }
    };
    auto store_row = [&](int t, int row, __m128d x, __m128d y) {
        float* p = d + 2 * (row * quarter + 4 * t);
        __m128 u = _mm_castpd_ps(x), v = _mm_castpd_ps(y);
        if constexpr (Conj) {
            u = _mm_xor_ps(u, flip);
            v = _mm_xor_ps(v, flip);
        }
        _mm_storeu_ps(p, u);
        _mm_storeu_ps(p + 4, v);
    };
    // Row rev(lo) of the moved tile holds input points (0, lo), (2, lo), (1, lo), (3, lo).
    auto store_tile = [&](int t, const __m128d* a, const __m128d* b) {
        store_row(t, 0, _mm_unpacklo_pd(a[0], a[2]), _mm_unpacklo_pd(a[1], a[3]));
        store_row(t, 2, _mm_unpackhi_pd(a[0], a[2]), _mm_unpackhi_pd(a[1], a[3]));
        store_row(t, 1, _mm_unpacklo_pd(b[0], b[2]), _mm_unpacklo_pd(b[1], b[3]));
        store_row(t, 3, _mm_unpackhi_pd(b[0], b[2]), _mm_unpackhi_pd(b[1], b[3]));
    };
    // Each tile pair is handled once, from its lower index, and a tile equal to its reversal is
    // transposed in place.
    for (int m = 0; m < (1 << mb); ++m) {
        int r = 0;
        for (int bit = 0; bit < mb; ++bit)
            if (m & (1 << bit)) r |= 1 << (mb - 1 - bit);
        if (r < m) continue;
        __m128d a[4], b[4];
        load_tile(m, a, b);
        if (r == m) {
            store_tile(m, a, b);
        } else {
            __m128d e[4], f[4];
            load_tile(r, e, f);
            store_tile(r, a, b);
            store_tile(m, e, f);
        }
    }
}
#endif

// From 64 floats up, AVX and SSE2 use tile reversal. Smaller counts, the scalar choice and builds
// without SSE2 use bitrev_impl.
template <bool Conj> inline void bitrev_any(int count, float* d) {
#if defined(__SSE2__)
    const dsp_fft_isa isa = current_isa();
    if (count >= 64 && isa == dsp_fft_isa::avx) {
        dsp_cfft_bitrev_tiles_avx(count, d, Conj);
        return;
    }
    if (count >= 64 && isa != dsp_fft_isa::scalar) {
        bitrev_tiles<Conj>(count, d);
        return;
    }
#endif
    bitrev_impl<Conj>(count, d);
}

// Counts 4 and 8 are 2 and 4 points; from 16 up the count must be a power of two. Other counts are
// left untouched.
inline bool valid_count(int count) {
    return count == 4 || count == 8 || (count >= 16 && (count & (count - 1)) == 0);
}

// Routing after the top-level plain pass: 64 and 128 floats end in fixed blocks, 256 and 512 as
// one leaf, larger arrays in the recursive walk.
inline void finish_large(int count, float* data) {
    if (count <= 128)
        dsp_cfft_leaf_small(count, data);
    else if (count <= 512)
        dsp_cfft_leaf(count, 1, data);
    else
        dsp_cfft_recursive(count, data);
}

// Reads the finished block y back so that point k takes y[order[k]].
template <int N> inline void gather(float* data, const int (&order)[N]) {
    float y[2 * N];
    std::memcpy(y, data, sizeof y);
    for (int k = 0; k < N; ++k) {
        data[2 * k] = y[2 * order[k]];
        data[2 * k + 1] = y[2 * order[k] + 1];
    }
}

// Where each output point of a fixed kernel of N points lies: the kernels
// leave the plain transform in bit-reversed order, and the negative sign
// takes point k from the plain result's point (N - k) mod N.
template <int N, bool Conj> struct kernel_order {
    // Built at compile time: point k reads kernel slot rev(src), with src = k, or (N - k) mod N
    // for the negative sign, since that transform is the positive one read at the mirrored index.
    // For N = 8 with the negative sign, k = 2 reads slot 3 (6 reversed).
    int order[N]{};
    constexpr kernel_order() {
        for (int k = 0; k < N; ++k) {
            const int src = Conj ? (N - k) % N : k;
            int rev = 0;
            for (int bit = 1, top = N / 2; bit < N; bit *= 2, top /= 2)
                if (src & bit) rev |= top;
            order[k] = rev;
        }
    }
};

// Conj selects the negative sign.
template <bool Conj> void cfft_impl(int count, float* data) {
    // Counts 4 and 8 are written out, and 4 is the same for both signs. Counts 16 and 32 run the
    // unrolled plain kernel, then gather its bit-reversed result, mirrored for the negative sign.
    // From 64 up, the first pass conjugates for the negative sign and the bit reversal conjugates
    // again, giving the negative exponent.
    if (!valid_count(count)) return;
    switch (count) {
        case 4: {
            const cpx x0 = ld(data, 0), x1 = ld(data, 1);
            st(data, 0, add(x0, x1));
            st(data, 1, sub(x0, x1));
            return;
        }
        case 8: {
            const cpx x0 = ld(data, 0), x1 = ld(data, 1), x2 = ld(data, 2), x3 = ld(data, 3);
            const cpx a = add(x0, x2), b = sub(x0, x2), c = add(x1, x3), d = sub(x1, x3);
            st(data, 0, add(a, c));
            st(data, 1, Conj ? sub_i(b, d) : add_i(b, d));
            st(data, 2, sub(a, c));
            st(data, 3, Conj ? add_i(b, d) : sub_i(b, d));
            return;
        }
        case 16: {
            static constexpr kernel_order<8, Conj> k;
            dsp_cfft_plain8(data);
            gather(data, k.order);
            return;
        }
        case 32: {
            static constexpr kernel_order<16, Conj> k;
            dsp_cfft_plain16(data);
            gather(data, k.order);
            return;
        }
        default:
            if constexpr (Conj)
                dsp_cfft_pass_plain_conj(count, data);
            else
                dsp_cfft_pass_plain(count, data);
            finish_large(count, data);
            bitrev_any<Conj>(count, data);
    }
}

} // namespace

// The public reversals always take the table-free scalar path, whatever path was chosen.
void dsp_cfft_bitrev(int count, float* data) {
    bitrev_impl<false>(count, data);
}

void dsp_cfft_bitrev_conj(int count, float* data) {
    bitrev_impl<true>(count, data);
}

void dsp_cfft_positive(int count, float* data) {
    cfft_impl<false>(count, data);
}

void dsp_cfft_negative(int count, float* data) {
    cfft_impl<true>(count, data);
}

// sign < 0 selects the negative exponent; any other sign selects the positive one.
void dsp_cfft(int count, int sign, float* data) {
    if (sign < 0)
        dsp_cfft_negative(count, data);
    else
        dsp_cfft_positive(count, data);
}
