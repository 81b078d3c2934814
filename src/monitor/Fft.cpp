// SPDX-License-Identifier: Apache-2.0
#include "monitor/Fft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace talu::monitor {

namespace {

using Complex = std::complex<double>;

// std::complex's operator* checks for NaN results on every product; these
// inputs are always finite, so the plain formula is enough and much faster.
inline Complex mul(Complex a, Complex b)
{
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// e^(-2*pi*i*j/n), each from its own angle so that no error accumulates.
Complex unitRoot(size_t j, size_t n)
{
    const double angle = -2.0 * std::numbers::pi * double(j) / double(n);
    return {std::cos(angle), std::sin(angle)};
}

uint32_t reverseBits(uint32_t value, int bits)
{
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) {
        r = (r << 1) | (value & 1u);
        value >>= 1;
    }
    return r;
}

}  // namespace

FftPlan::FftPlan(int order) : m_order(order)
{
    if (order < 1 || order > 20) throw std::invalid_argument("FftPlan: order must be 1..20");
    m_size = size_t(1) << order;
    const size_t half = m_size / 2;

    m_bitReverse.resize(half);
    for (size_t n = 0; n < half; ++n) m_bitReverse[n] = reverseBits(uint32_t(n), order - 1);

    m_halfTwiddles.resize(std::max<size_t>(half / 2, 1));
    for (size_t j = 0; j < m_halfTwiddles.size(); ++j) m_halfTwiddles[j] = unitRoot(j, half);

    m_splitTwiddles.resize(half / 2 + 1);
    for (size_t k = 0; k < m_splitTwiddles.size(); ++k) m_splitTwiddles[k] = unitRoot(k, m_size);
}

void FftPlan::forward(std::span<const double> x, std::span<Complex> out) const
{
    if (x.size() != m_size || out.size() < bins()) throw std::invalid_argument("FftPlan::forward: wrong buffer size");
    halfTransform(x, out.data());
    splitReal(out.data());
}

// Packs the even samples as real and the odd ones as imaginary parts of N/2
// complex points and transforms them in place (iterative radix-2,
// decimation in time): z[k] = E[k] + i*O[k].
void FftPlan::halfTransform(std::span<const double> x, Complex* z) const
{
    const size_t half = m_size / 2;
    for (size_t n = 0; n < half; ++n) z[m_bitReverse[n]] = {x[2 * n], x[2 * n + 1]};

    for (size_t len = 2; len <= half; len <<= 1) {
        const size_t span = len / 2;
        const size_t stride = half / len;
        for (size_t start = 0; start < half; start += len) {
            for (size_t j = 0; j < span; ++j) {
                const Complex u = z[start + j];
                const Complex v = mul(z[start + j + span], m_halfTwiddles[j * stride]);
                z[start + j] = u + v;
                z[start + j + span] = u - v;
            }
        }
    }
}

// Turns z[0..N/2-1] into X[0..N/2]: with E[k] = (z[k] + conj(z[M-k]))/2 and
// O[k] = (z[k] - conj(z[M-k]))/(2i), M = N/2,
//   X[k]   = E[k] + W^k O[k]
//   X[M-k] = conj(E[k] - W^k O[k])       (W = e^(-2*pi*i/N))
// which lets each pair be done in place.
void FftPlan::splitReal(Complex* z) const
{
    const size_t half = m_size / 2;
    const Complex z0 = z[0];
    z[0] = {z0.real() + z0.imag(), 0.0};
    z[half] = {z0.real() - z0.imag(), 0.0};

    for (size_t k = 1; k <= half / 2; ++k) {
        const Complex a = z[k];
        const Complex b = std::conj(z[half - k]);
        const Complex even = (a + b) * 0.5;
        const Complex diff = a - b;
        const Complex odd{diff.imag() * 0.5, -diff.real() * 0.5};  // diff / (2i)
        const Complex t = mul(m_splitTwiddles[k], odd);
        z[k] = even + t;
        if (half - k != k) z[half - k] = std::conj(even - t);
    }
}

void magnitudes(std::span<const Complex> X, std::span<double> m)
{
    if (X.size() < m.size()) throw std::invalid_argument("magnitudes: too few bins");
    for (size_t k = 0; k < m.size(); ++k) m[k] = std::sqrt(X[k].real() * X[k].real() + X[k].imag() * X[k].imag());
}

}  // namespace talu::monitor
