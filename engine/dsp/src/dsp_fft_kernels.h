// Internal stages of the complex FFT: the split-radix kernels and the
// fixed-size blocks behind dsp_cfft. Callers use dsp/dsp_fft.h.
#pragma once

// Kernels of the split-radix decomposition. A plain block of N points
// finishes as sum_j b[j] e^(+2 pi i jk/N), a shifted block as
// sum_j b[j] e^(+i pi j(2k+1)/N), both left in bit-reversed order.
// kind: 1 plain, 0 shifted. n counts the block's floats.
void dsp_cfft_pass_plain(int n, float* a);      // n >= 32
void dsp_cfft_pass_plain_conj(int n, float* a); // conjugates the block, then the plain pass
void dsp_cfft_pass_shifted(int n, float* a);    // n >= 32
void dsp_cfft_plain8(float* a);
void dsp_cfft_shifted8(float* a);
void dsp_cfft_plain16(float* a);
void dsp_cfft_shifted16(float* a);
// Finishes a block of 256 or 512 floats whose own pass of `kind` has run.
void dsp_cfft_leaf(int n, int kind, float* a);
// Finishes a plain block of 64 or 128 floats whose plain pass has run.
void dsp_cfft_leaf_small(int count, float* data);
// Runs the passes pending above the leaf block a[j - n, j) of the depth-first
// walk (k counts leaves from the end, from 1) and returns the block's kind.
int dsp_cfft_tree_step(int n, int j, int k, float* a);
// Finishes a whole plain array (n >= 256 floats) after its first plain pass.
void dsp_cfft_recursive(int n, float* a);

// Rotation constants of the fixed kernels, shared by every path. Angles of
// cos_units and sin_units are in units of pi/16.
namespace dsp_fft_const {
constexpr float r = 0.70710677f;    // cos(pi/4)
constexpr float c8 = 0.9238795f;    // cos(pi/8)
constexpr float s8 = 0.38268343f;   // sin(pi/8)
constexpr float c16 = 0.98078525f;  // cos(pi/16)
constexpr float s16 = 0.19509032f;  // sin(pi/16)
constexpr float c316 = 0.8314696f;  // cos(3pi/16)
constexpr float s316 = 0.55557024f; // sin(3pi/16)
constexpr float cos_units(int u) {
    constexpr float table[9] = {1.0f, c16, c8, c316, r, s316, s8, s16, 0.0f};
    u = ((u % 32) + 32) % 32;
    if (u > 16) u = 32 - u;
    return u > 8 ? -table[16 - u] : table[u];
}
constexpr float sin_units(int u) {
    return cos_units(8 - u);
}
} // namespace dsp_fft_const

// Instruction paths of the passes. Every path gives the scalar path's bits.
enum class dsp_fft_isa { scalar = 0, sse2 = 1, avx = 2 };
// The path in use: chosen once from ATELIER_DSP_ISA ("scalar", "sse2",
// "avx") or, without it, the widest one the CPU runs.
dsp_fft_isa dsp_cfft_isa();
bool dsp_cfft_isa_available(dsp_fft_isa isa);
// Switches the path for tests and benchmarks; an unavailable path is refused.
bool dsp_cfft_set_isa(dsp_fft_isa isa);

// Rotation factors of one pass over n floats (q = n / 8 indices), laid out
// for the vector passes, which read points as interleaved re, im pairs: an
// array of 2 q floats holds each index's real part twice in index order,
// the next array its imaginary part twice. A plain table holds the arrays
// of w1 and w3, a shifted one those of b, r, c and d. Entries 0 and q / 2
// of a plain table and entry 0 of a shifted one are placeholders: the
// passes give those indices their exact special forms.
constexpr int k_fft_table_max = 32768;      // largest n with a table
const float* dsp_cfft_plain_table(int n);   // 64 <= n <= k_fft_table_max
const float* dsp_cfft_shifted_table(int n); // 64 <= n <= k_fft_table_max

// Vector passes over all q indices from a table (q a multiple of 8),
// the special indices included.
void dsp_cfft_pass_plain_sse2(int n, float* a, const float* w, bool conj);
void dsp_cfft_pass_shifted_sse2(int n, float* a, const float* w);
void dsp_cfft_pass_plain_avx(int n, float* a, const float* w, bool conj);
void dsp_cfft_pass_shifted_avx(int n, float* a, const float* w);

// The fixed kernel of `points` (8 or 16) points, plain or shifted, on each
// of `count` blocks at once, with the scalar kernels' bits.
void dsp_cfft_fixed_blocks_sse2(int points, bool plain, float* const* blocks, int count);
void dsp_cfft_fixed_blocks_avx(int points, bool plain, float* const* blocks, int count);
// Whole quarters of a leaf (4 `points` points each, points 8 or 16), all of
// one kind: each quarter's pass from the table w of 8 `points` floats of
// that kind, then its four fixed kernels, `count` quarters at once.
void dsp_cfft_quarters_sse2(int points, bool plain, const float* w, float* const* quarters,
                            int count);
void dsp_cfft_quarters_avx(int points, bool plain, const float* w, float* const* quarters,
                           int count);
// The bit-reversal permutation of dsp_cfft_bitrev (conj: of dsp_cfft_bitrev_conj)
// by tiles of 4 x 4 points, count >= 64.
void dsp_cfft_bitrev_tiles_avx(int count, float* d, bool conj);
