// SPDX-License-Identifier: Apache-2.0
#include "platform/dsp/RealFft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace talu::platform::dsp {

namespace {

// Turns a block of real samples into its spectrum through two scratch arrays, m_re and m_im.
// transform() scatters the samples into them in bit-reversed order, complexTransform() works on
// them in place, and transform() then splits the result into bins. The constructor builds the
// tables these steps read; the scratch is refilled by each call, so no result depends on an
// earlier block. magnitudes() stands apart and works on finished bins.
constexpr std::size_t kLargestSize = std::size_t(1) << 20;

}  // namespace

template <typename T>
RealFft<T>::RealFft(std::size_t size) : m_size(size), m_half(size / 2)
{
    // size & (size - 1) clears the lowest set bit, so only a power of two leaves 0: 12 & 11 = 8 is
    // refused. Zero would pass that test, hence the lower bound.
    if (size < 2 || size > kLargestSize || (size & (size - 1)) != 0)
        throw std::invalid_argument("FFT size must be a power of two from 2 to 2^20");
    m_twRe.assign(m_half, T(0));
    m_twIm.assign(m_half, T(0));
    // The stages' tables lie back to back: h = 1 fills entry 1, h = 2 entries 2 and 3, h = 4
    // entries 4 to 7. Entry 0 belongs to no stage.
    for (std::size_t h = 1; h < m_half; h <<= 1) {
        for (std::size_t k = 0; k < h; ++k) {
            const double a = -std::numbers::pi * double(k) / double(h);
            m_twRe[h + k] = T(std::cos(a));
            m_twIm[h + k] = T(std::sin(a));
        }
    }
    m_splitRe.resize(m_half + 1);
    m_splitIm.resize(m_half + 1);
    for (std::size_t k = 0; k <= m_half; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(m_size);
        m_splitRe[k] = T(std::cos(a));
        m_splitIm[k] = T(std::sin(a));
    }
    m_reverse.resize(m_half);
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < m_half) ++bits;
    // Mirrors the low `bits` bits of i: with m_half = 8, 1 (001) maps to 4 (100) and 3 (011) to 6
    // (110).
    for (std::size_t i = 0; i < m_half; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b)) r |= std::size_t(1) << (bits - 1 - b);
        m_reverse[i] = r;
    }
    m_re.resize(m_half);
    m_im.resize(m_half);
}

template <typename T>
void RealFft<T>::complexTransform()
{
    T* __restrict re = m_re.data();
    T* __restrict im = m_im.data();
    const std::size_t n = m_half;
    // Spans 1 and 2 need no multiplications.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        const T ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
    // Joins pairs into 4-point spectra; the factors here are just 1 and -j. With n below 4 the
    // loop doesn't run.
    for (std::size_t i = 0; i + 3 < n; i += 4) {
        const T ar = re[i], ai = im[i], br = re[i + 2], bi = im[i + 2];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 2] = ar - br;
        im[i + 2] = ai - bi;
        // times -j
        const T cr = re[i + 1], ci = im[i + 1], dr = im[i + 3], di = -re[i + 3];
        re[i + 1] = cr + dr;
        im[i + 1] = ci + di;
        re[i + 3] = cr - dr;
        im[i + 3] = ci - di;
    }
    for (std::size_t h = 4; h < n; h <<= 1) {
        const T* __restrict wr = m_twRe.data() + h;
        const T* __restrict wi = m_twIm.data() + h;
        // Merges neighbouring h-point spectra into one of 2h points. The halves u and x never
        // overlap, which __restrict relies on.
        for (std::size_t start = 0; start < n; start += 2 * h) {
            T* __restrict ur = re + start;
            T* __restrict ui = im + start;
            T* __restrict xr = re + start + h;
            T* __restrict xi = im + start + h;
            for (std::size_t k = 0; k < h; ++k) {
                const T vr = xr[k] * wr[k] - xi[k] * wi[k];
                const T vi = xr[k] * wi[k] + xi[k] * wr[k];
                const T a = ur[k], b = ui[k];
                ur[k] = a + vr;
                ui[k] = b + vi;
                xr[k] = a - vr;
                xi[k] = b - vi;
            }
        }
    }
}

template <typename T>
void RealFft<T>::transform(std::span<const T> in, std::span<std::complex<T>> out)
{
    if (in.size() != m_size || out.size() < bins()) throw std::invalid_argument("RealFft: wrong buffer size");
    // Even samples as real parts, odd ones as imaginary parts: one complex
    // transform of half the size, then split into the real spectrum.
    for (std::size_t i = 0; i < m_half; ++i) {
        // The in-place stages need bit-reversed input to leave Z in natural order.
        m_re[m_reverse[i]] = in[2 * i];
        m_im[m_reverse[i]] = in[2 * i + 1];
    }
    complexTransform();
    const T* re = m_re.data();
    const T* im = m_im.data();
    // Handled apart because k = 0 would read re[m_half], past the end. For N = 2 and input {3, 1}
    // the bins are 4 and 2.
    out[0] = {re[0] + im[0], T(0)};
    out[m_half] = {re[0] - im[0], T(0)};
    for (std::size_t k = 1; k < m_half; ++k) {
        const std::size_t m = m_half - k;
        // Z[k] and conj(Z[n-k]) give the even and odd halves' spectra.
        const T er = T(0.5) * (re[k] + re[m]), ei = T(0.5) * (im[k] - im[m]);
        const T dr = T(0.5) * (re[k] - re[m]), di = T(0.5) * (im[k] + im[m]);
        const T orr = di, oi = -dr;  // (Z[k] - conj Z[n-k]) / 2j
        const T wr = m_splitRe[k], wi = m_splitIm[k];
        out[k] = {er + orr * wr - oi * wi, ei + orr * wi + oi * wr};
    }
}

template <typename T>
void magnitudes(std::span<const std::complex<T>> X, std::span<T> m)
{
    if (X.size() < m.size()) throw std::invalid_argument("magnitudes: too few bins");
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::sqrt(X[k].real() * X[k].real() + X[k].imag() * X[k].imag());
}

// The template bodies are visible only here, so another element type needs its own instantiation.
template class RealFft<float>;
template class RealFft<double>;
template void magnitudes<double>(std::span<const std::complex<double>>, std::span<double>);

}  // namespace talu::platform::dsp
