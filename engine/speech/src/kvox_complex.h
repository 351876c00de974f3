// Single-precision complex arithmetic by the plain formulas, one rounded
// operation at a time and without scaling in the quotient, so that the
// results do not depend on how a library implements std::complex.
#pragma once

struct kvox_cf {
    float re;
    float im;
};

inline kvox_cf operator+(kvox_cf a, kvox_cf b) {
    return {a.re + b.re, a.im + b.im};
}

inline kvox_cf operator*(kvox_cf a, kvox_cf b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}

inline kvox_cf operator/(kvox_cf a, kvox_cf b) {
    const float d = b.re * b.re + b.im * b.im;
    return {(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
}
