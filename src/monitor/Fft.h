// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace talu::monitor {

// Forward discrete Fourier transform of real blocks of N = 2^order samples:
// X[k] = sum over n of x[n] * e^(-2*pi*i*k*n/N) for k = 0..N/2, unscaled and
// unwindowed, in double precision. The twiddle and bit-reversal tables are
// built once by the constructor; forward() then allocates nothing.
//
// A plan is immutable after construction: forward() may be called from any
// number of threads at once.
class FftPlan {
public:
    // order 1..20; throws std::invalid_argument outside that range.
    explicit FftPlan(int order);

    int order() const { return m_order; }
    // N, the number of real input samples.
    size_t size() const { return m_size; }
    // N/2 + 1, the number of bins forward() writes.
    size_t bins() const { return m_size / 2 + 1; }

    // x.size() must be size() and out.size() at least bins(); throws
    // std::invalid_argument otherwise. out[0..N/2] receives X[0..N/2];
    // X[0] and X[N/2] have a zero imaginary part.
    void forward(std::span<const double> x, std::span<std::complex<double>> out) const;

private:
    void halfTransform(std::span<const double> x, std::complex<double>* z) const;
    void splitReal(std::complex<double>* z) const;

    int m_order;
    size_t m_size;                                      // N
    std::vector<uint32_t> m_bitReverse;                 // over N/2 points
    std::vector<std::complex<double>> m_halfTwiddles;   // e^(-2*pi*i*j/(N/2)), j < N/4 (at least 1)
    std::vector<std::complex<double>> m_splitTwiddles;  // e^(-2*pi*i*k/N), k <= N/4
};

// m[k] = sqrt(re(X[k])^2 + im(X[k])^2) for k = 0..m.size()-1.
// X.size() must be at least m.size(); throws std::invalid_argument otherwise.
void magnitudes(std::span<const std::complex<double>> X, std::span<double> m);

}  // namespace talu::monitor
