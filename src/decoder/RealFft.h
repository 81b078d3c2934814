// SPDX-License-Identifier: Apache-2.0
#pragma once

// A real-input FFT of a fixed power-of-two size, in single precision: the
// decoder runs one per analysis frame, so it keeps its tables and scratch
// and never allocates after construction. Real and imaginary parts are kept
// in separate arrays so that the butterflies run in vector lanes.

#include <complex>
#include <cstddef>
#include <vector>

namespace talu::decoder {

class RealFft {
public:
    // size: a power of two, at least 8.
    explicit RealFft(std::size_t size);

    std::size_t size() const { return m_size; }
    // Bins 0 .. size/2 of the transform of in[0 .. size-1] (unnormalised).
    void transform(const float* in, std::complex<float>* out);

private:
    void complexTransform();

    std::size_t m_size;
    std::size_t m_half;
    // Stage with butterfly span h uses entries [h, 2h): e^{-j pi k / h}.
    std::vector<float> m_twRe, m_twIm;
    std::vector<float> m_splitRe, m_splitIm;  // e^{-j 2 pi k / size}
    std::vector<std::size_t> m_reverse;
    std::vector<float> m_re, m_im;
};

}  // namespace talu::decoder
