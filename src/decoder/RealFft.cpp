// SPDX-License-Identifier: Apache-2.0
#include "decoder/RealFft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace talu::decoder {

// Computes the spectrum of real input by packing it into a complex signal of half the length,
// transforming that in place and separating the result into size/2 + 1 bins. The constructor
// prepares the rotation tables, the bit-reversed order and the scratch arrays. transform() fills
// the scratch in that order, has complexTransform() work on it, then reads it back through the
// split table. Calls share the scratch, so one object can serve only one transform at a time.
RealFft::RealFft(std::size_t size) : m_size(size), m_half(size / 2)
{
    // The minimum of 8 makes m_half at least 4, so the second pass of complexTransform(), which
    // reaches i + 3, stays inside its arrays.
    if (size < 8 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
    m_twRe.assign(m_half, 0.0f);
    m_twIm.assign(m_half, 0.0f);
    for (std::size_t h = 1; h < m_half; h <<= 1) {
        for (std::size_t k = 0; k < h; ++k) {
            const double a = -std::numbers::pi * double(k) / double(h);
            m_twRe[h + k] = float(std::cos(a));
            m_twIm[h + k] = float(std::sin(a));
        }
    }
    m_splitRe.resize(m_half + 1);
    m_splitIm.resize(m_half + 1);
    for (std::size_t k = 0; k <= m_half; ++k) {
        const double a = -2.0 * std::numbers::pi * double(k) / double(m_size);
        m_splitRe[k] = float(std::cos(a));
        m_splitIm[k] = float(std::sin(a));
    }
    m_reverse.resize(m_half);
    std::size_t bits = 0;
    while ((std::size_t(1) << bits) < m_half) ++bits;
    // Mirrors the index bits: with size 256, m_half is 128 and bits is 7, so 1 maps to 64 and 3 to
    // 96.
    for (std::size_t i = 0; i < m_half; ++i) {
        std::size_t r = 0;
        for (std::size_t b = 0; b < bits; ++b)
            if (i & (std::size_t(1) << b)) r |= std::size_t(1) << (bits - 1 - b);
        m_reverse[i] = r;
    }
    m_re.resize(m_half);
    m_im.resize(m_half);
}

void RealFft::complexTransform()
{
    float* __restrict re = m_re.data();
    float* __restrict im = m_im.data();
    const std::size_t n = m_half;
    // Spans 1 and 2 need no multiplications.
    for (std::size_t i = 0; i < n; i += 2) {
        const float ar = re[i], ai = im[i], br = re[i + 1], bi = im[i + 1];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 1] = ar - br;
        im[i + 1] = ai - bi;
    }
    for (std::size_t i = 0; i < n; i += 4) {
        const float ar = re[i], ai = im[i], br = re[i + 2], bi = im[i + 2];
        re[i] = ar + br;
        im[i] = ai + bi;
        re[i + 2] = ar - br;
        im[i + 2] = ai - bi;
        // times -j
        const float cr = re[i + 1], ci = im[i + 1], dr = im[i + 3], di = -re[i + 3];
        re[i + 1] = cr + dr;
        im[i + 1] = ci + di;
        re[i + 3] = cr - dr;
        im[i + 3] = ci - di;
    }
    // Each stage joins pairs of finished blocks of h into blocks of 2h, so spans must grow in this
    // order; for n = 128 they are 4, 8, 16, 32 and 64.
    for (std::size_t h = 4; h < n; h <<= 1) {
        const float* __restrict wr = m_twRe.data() + h;
        const float* __restrict wi = m_twIm.data() + h;
        for (std::size_t start = 0; start < n; start += 2 * h) {
            float* __restrict ur = re + start;
            float* __restrict ui = im + start;
            float* __restrict xr = re + start + h;
            float* __restrict xi = im + start + h;
            for (std::size_t k = 0; k < h; ++k) {
                const float vr = xr[k] * wr[k] - xi[k] * wi[k];
                const float vi = xr[k] * wi[k] + xi[k] * wr[k];
                // Both outputs need the old upper value, so it is copied before being overwritten.
                const float a = ur[k], b = ui[k];
                ur[k] = a + vr;
                ui[k] = b + vi;
                xr[k] = a - vr;
                xi[k] = b - vi;
            }
        }
    }
}

void RealFft::transform(const float* in, std::complex<float>* out)
{
    // Even samples as real parts, odd ones as imaginary parts: one complex
    // transform of half the size, then split into the real spectrum.
    for (std::size_t i = 0; i < m_half; ++i) {
        // Storing in bit-reversed order lets the in-place butterflies leave their result in
        // natural order.
        m_re[m_reverse[i]] = in[2 * i];
        m_im[m_reverse[i]] = in[2 * i + 1];
    }
    complexTransform();
    const float* re = m_re.data();
    const float* im = m_im.data();
    // Bin 0 is the even sum plus the odd sum, bin size/2 their difference; both are purely real.
    out[0] = {re[0] + im[0], 0.0f};
    out[m_half] = {re[0] - im[0], 0.0f};
    // At k = m_half / 2, m equals k and the formula reduces to the conjugate of Z[k].
    for (std::size_t k = 1; k < m_half; ++k) {
        const std::size_t m = m_half - k;
        // Z[k] and conj(Z[n-k]) give the even and odd halves' spectra.
        const float er = 0.5f * (re[k] + re[m]), ei = 0.5f * (im[k] - im[m]);
        const float dr = 0.5f * (re[k] - re[m]), di = 0.5f * (im[k] + im[m]);
        const float orr = di, oi = -dr;  // (Z[k] - conj Z[n-k]) / 2j
        const float wr = m_splitRe[k], wi = m_splitIm[k];
        out[k] = {er + orr * wr - oi * wi, ei + orr * wi + oi * wr};
    }
}

}  // namespace talu::decoder
