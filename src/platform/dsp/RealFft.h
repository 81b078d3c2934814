// SPDX-License-Identifier: Apache-2.0
#pragma once

// Forward discrete Fourier transform of real blocks of N = 2^k samples:
// X[k] = sum over n of x[n] * e^(-2*pi*i*k*n/N) for k = 0..N/2, unscaled and
// unwindowed, in the precision of T (float for the decoder's frames, double
// for the line monitor). The even samples are the real and the odd ones the
// imaginary parts of one complex transform of N/2 points (iterative radix-2,
// decimation in time), which is then split into the real spectrum. Real and
// imaginary parts are kept in separate arrays so that the butterflies run in
// vector lanes.
//
// The tables and the scratch are built once by the constructor; transform()
// then allocates nothing. One thread at a time per object.

#include <complex>
#include <cstddef>
#include <span>
#include <vector>

namespace talu::platform::dsp {

template <typename T>
class RealFft {
public:
    // size: N, a power of two from 2 to 2^20; throws std::invalid_argument
    // otherwise.
    explicit RealFft(std::size_t size);

    // N, the number of real input samples.
    std::size_t size() const { return m_size; }
    // N/2 + 1, the number of bins transform() writes.
    std::size_t bins() const { return m_half + 1; }

    // in.size() must be size() and out.size() at least bins(); throws
    // std::invalid_argument otherwise. out[0..N/2] receives X[0..N/2];
    // X[0] and X[N/2] have a zero imaginary part.
    void transform(std::span<const T> in, std::span<std::complex<T>> out);

private:
    void complexTransform();

    std::size_t m_size;
    std::size_t m_half;
    // Stage with butterfly span h uses entries [h, 2h): e^{-j pi k / h}.
    std::vector<T> m_twRe, m_twIm;
    std::vector<T> m_splitRe, m_splitIm;  // e^{-j 2 pi k / size}
    std::vector<std::size_t> m_reverse;
    std::vector<T> m_re, m_im;
};

// m[k] = sqrt(re(X[k])^2 + im(X[k])^2) for k = 0..m.size()-1.
// X.size() must be at least m.size(); throws std::invalid_argument otherwise.
template <typename T>
void magnitudes(std::span<const std::complex<T>> X, std::span<T> m);

extern template class RealFft<float>;
extern template class RealFft<double>;
extern template void magnitudes<double>(std::span<const std::complex<double>>, std::span<double>);

}  // namespace talu::platform::dsp
