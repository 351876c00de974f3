// Linear prediction, root finding, complex polynomials and dense matrices
// (column-major: element (r, c) of an R-row matrix at r + c R).
#pragma once

// Prediction-error polynomial (a[0] = 1) of order count - 1 from count
// autocorrelation values, by the Levinson-Durbin recursion; a new array.
float* dsp_levinson(const float* r, int count);

using dsp_root_fn = float (*)(float x, void* user);
// Brent's method on the bracket [a, b]; an unbracketed root gives the midpoint.
float dsp_find_root(dsp_root_fn f, float a, float b, void* user);

struct dsp_complex {
    float re;
    float im;
};

// p(z) for n coefficients, highest power first, as a sum of powers.
dsp_complex dsp_cpoly_eval(const dsp_complex* a, int n, dsp_complex z);
// The n - 1 roots by Durand-Kerner iteration; null for n < 2.
dsp_complex* dsp_cpoly_roots(const dsp_complex* a, int n);

// Row interchanges that put the largest magnitude of each column on the
// diagonal; returns the record (free it), a is reordered.
int* dsp_matrix_pivot(float* a, int n);
void dsp_matrix_swap_rows(float* a, const int* pivots, int count, int n);
// Doolittle factorisation in place, without pivoting.
void dsp_lu_decompose(float* a, int n);
void dsp_lu_solve(const float* lu, float* b, int n);
// C (m x n) = A (m x k) B (k x n); C must not share storage with A or B.
void dsp_matrix_multiply(const float* a, const float* b, float* c, int m, int k, int n);
// y (m) = A (m x n) x (n).
void dsp_matrix_vector_multiply(const float* a, const float* x, float* y, int m, int n);
