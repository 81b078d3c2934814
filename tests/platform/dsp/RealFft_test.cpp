// SPDX-License-Identifier: Apache-2.0
#include "platform/dsp/RealFft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <stdexcept>
#include <vector>

using talu::platform::dsp::magnitudes;
using talu::platform::dsp::RealFft;

namespace talu::test {
namespace {

// Direct evaluation of the definition, in long double, with k*n reduced
// modulo N so that every twiddle comes from a small exact angle.
template <typename T>
std::vector<std::complex<long double>> directDft(const std::vector<T>& x)
{
    const size_t n = x.size();
    // Real input gives a mirrored spectrum, where bin n-k is the conjugate of bin k, so bins 0 to
    // n/2 say it all: 5 bins for n = 8.
    std::vector<std::complex<long double>> X(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k) {
        long double re = 0, im = 0;
        for (size_t i = 0; i < n; ++i) {
            // For n = 256, k = 128, i = 255 the product 32640 leaves 128, so the angle is -pi
            // instead of -255 pi. The cast comes before the division, which would otherwise
            // truncate to 0.
            const long double angle = -2.0L * std::numbers::pi_v<long double> * (long double)((k * i) % n) / n;
            re += x[i] * std::cos(angle);
            im += x[i] * std::sin(angle);
        }
        X[k] = {re, im};
    }
    return X;
}

// order is the exponent of the block size: 8 means 256 samples.
struct RandomBlockCase {
    int order;
    unsigned seed;
    bool int16Values;  // sample values as the measurement feeds them
};

class FftAgainstDft : public ::testing::TestWithParam<RandomBlockCase> {};

template <typename T>
void expectTheDefinition(const std::vector<T>& x, double tolerance)
{
    SCOPED_TRACE(sizeof(T) == sizeof(float) ? "float" : "double");
    const size_t n = x.size();
    RealFft<T> fft(n);
    // A failed ASSERT leaves this function, so the bin loop below never indexes a wrongly sized X;
    // the caller still goes on to its next precision.
    ASSERT_EQ(fft.size(), n);
    ASSERT_EQ(fft.bins(), n / 2 + 1);
    std::vector<std::complex<T>> X(fft.bins());
    fft.transform(x, X);

    const auto expected = directDft(x);
    for (size_t k = 0; k <= n / 2; ++k) {
        EXPECT_NEAR(double(X[k].real()), double(expected[k].real()), tolerance) << "bin " << k;
        EXPECT_NEAR(double(X[k].imag()), double(expected[k].imag()), tolerance) << "bin " << k;
    }
    // Exact, not within tolerance: at bins 0 and n/2 every sine factor is zero by definition, so
    // real input leaves no imaginary part.
    EXPECT_EQ(X[0].imag(), T(0));
    EXPECT_EQ(X[n / 2].imag(), T(0));
}

// Both precisions against the definition. Tolerance: 1e-12 (double) or 1e-5
// (float) of N * max|x|, the largest magnitude a bin can reach. A wrong
// twiddle, permutation or split step is off by far more than that.
TEST_P(FftAgainstDft, MatchesTheDefinitionOnRandomBlocks)
{
    const auto [order, seed, int16Values] = GetParam();
    const size_t n = size_t(1) << order;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> pcm(-32768, 32767);
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    std::vector<double> x(n);
    double peak = 0;
    for (auto& v : x) {
        v = int16Values ? double(pcm(rng)) : real(rng);
        // The tolerance scales with the block's real peak, so PCM and unit-range blocks are judged
        // equally strictly.
        peak = std::max(peak, std::abs(v));
    }

    // With 256 samples and a peak of 32768 this allows about 8.4e-6 for double and 84 for float.
    expectTheDefinition(x, 1e-12 * double(n) * peak);
    // The reference is computed from the already rounded floats, so converting the input does not
    // count as transform error.
    expectTheDefinition(std::vector<float>(x.begin(), x.end()), 1e-5 * double(n) * peak);
}

// Order 1 is the two-sample block, where both bins are purely real.
INSTANTIATE_TEST_SUITE_P(Blocks, FftAgainstDft,
                         ::testing::Values(RandomBlockCase{8, 1, true}, RandomBlockCase{8, 2, true},
                                           RandomBlockCase{8, 3, false}, RandomBlockCase{1, 4, false},
                                           RandomBlockCase{2, 5, false}, RandomBlockCase{3, 6, true},
                                           RandomBlockCase{5, 7, false}, RandomBlockCase{10, 8, true}),
                         [](const auto& paramInfo) {
                             // Test names must be unique within the suite. Three cases share order
                             // 8, so the seed tells them apart.
                             return "order" + std::to_string(paramInfo.param.order) + "_seed"
                                    + std::to_string(paramInfo.param.seed);
                         });

TEST(RealFft, ReusingOneGivesTheSameResultAsAFreshOne)
{
    // The transform must not keep anything of one block into the next.
    RealFft<double> fft(256);
    std::vector<double> a(256), b(256);
    for (size_t i = 0; i < 256; ++i) {
        a[i] = std::sin(0.3 * double(i)) * 1000;
        b[i] = double(i % 7) - 3;
    }
    std::vector<std::complex<double>> first(129), again(129);
    fft.transform(b, first);
    // An unrelated block goes through in between, and overwrites again as well, so leftovers in
    // either would show in the last transform.
    fft.transform(a, again);
    fft.transform(b, again);
    // Exact equality holds because the same arithmetic runs on the same input.
    for (size_t k = 0; k < 129; ++k) EXPECT_EQ(first[k], again[k]) << "bin " << k;
}

TEST(RealFft, RefusesBadSizesAndBufferSizes)
{
    // Below the minimum, not a power of two, and 2097152 as too large. The braces matter:
    // RealFft<float>(size) as a statement would declare a variable called size.
    for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(1) << 21})
        EXPECT_THROW(RealFft<float>{size}, std::invalid_argument) << size;
    RealFft<double> fft(256);
    std::vector<double> block(256), shortBlock(255);
    // 256 samples need 129 bins, so each short buffer misses by one element, and each call below
    // gets just one wrong argument.
    std::vector<std::complex<double>> out(129), shortOut(128);
    EXPECT_THROW(fft.transform(shortBlock, out), std::invalid_argument);
    EXPECT_THROW(fft.transform(block, shortOut), std::invalid_argument);
    // The same object must still work after two refused calls.
    EXPECT_NO_THROW(fft.transform(block, out));
}

TEST(Magnitudes, AreTheEuclideanLengthOfEachBin)
{
    const std::vector<std::complex<double>> X{{3, 4}, {-3, -4}, {0, -2}, {0, 0}, {-32768, 0}, {99, 99}};
    // Prefilled with -1, which no magnitude can be, so an entry left unwritten would fail the
    // comparison.
    std::vector<double> m(5, -1.0);
    // The output's size sets how many bins are read: five of the six here, while seven would ask
    // for more than exist and must throw.
    magnitudes<double>(X, m);
    EXPECT_EQ(m, (std::vector<double>{5, 5, 2, 0, 32768}));  // the sixth bin is not asked for
    std::vector<double> tooMany(7);
    EXPECT_THROW(magnitudes<double>(X, tooMany), std::invalid_argument);
}

}  // namespace
}  // namespace talu::test
