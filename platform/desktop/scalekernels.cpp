/*
 * Scales rows of 32-bit pixels with integer weights. tapsFor turns one axis into weights that sum
 * to exactly 1 << 14 for each target pixel, pairedTaps repacks them for the vector loops,
 * narrowRow applies them along a row, and blendRows combines several rows into one. Sums stay
 * exact in 32 bits until pack() or its vector counterpart rounds, clamps and sets alpha to 0xff. A
 * vector loop passes its leftover pixels to a narrower one. Where the weights or the row width do
 * not suit the vector loops, the plain ones run.
 */
#include "platform/desktop/scalekernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zelto::rootpixels::detail {

namespace {

// Adding half of kOne before the shift rounds to nearest: a sum of 8191 gives 0 and 8192 gives 1.
// The clamp is needed because a negative weight can push a sum below 0 or above 255.
inline std::uint32_t pack(std::int32_t r, std::int32_t g, std::int32_t b) {
    const auto level = [](std::int32_t v) { return std::uint32_t(std::clamp((v + Taps::kOne / 2) >> 14, 0, 255)); };
    return 0xff000000u | level(r) << 16 | level(g) << 8 | level(b);
}

// Two weights as pmaddwd takes them. A weight may be negative: rounding many
// small taps can overshoot, and the biggest one takes the correction.
std::int32_t pairOf(std::int32_t even, std::int32_t odd) {
    // The masks keep a negative even weight's sign bits out of the odd half: even -1 and odd 3
    // give 0x0003ffff.
    return std::int32_t((std::uint32_t(even) & 0xffffu) | (std::uint32_t(odd) & 0xffffu) << 16);
}

}  // namespace

// The weights of all target pixels lie end to end in one array, found through offset and count.
// `start` only shifts `first`; the weights depend on length and target alone.
Taps tapsFor(int start, int length, int target) {
    Taps t;
    // The taps are built even then: each target pixel gets one source pixel at the full weight.
    t.identity = length == target;
    const double ratio = double(length) / target;
    std::vector<double> w;
    for (int i = 0; i < target; ++i) {
        w.clear();
        int first = 0;
        if (ratio >= 1) {
            // Five pixels to two gives a ratio of 2.5: target 0 covers 0 to 2.5 with raw weights
            // 1, 1, 0.5, and target 1 starts at pixel 2 with 0.5, 1, 1.
            const double lo = i * ratio, hi = (i + 1) * ratio;
            first = int(std::floor(lo));
            // The test against length keeps a `hi` that rounding lifted just past the end from
            // adding a pixel outside the span.
            for (int j = first; j < hi && j < length; ++j) w.push_back(std::min(hi, j + 1.0) - std::max(lo, double(j)));
        } else {
            // The halves map pixel centre to pixel centre. Two pixels to four puts target 1 at c =
            // 0.25, so pixels 0 and 1 get 0.75 and 0.25, or 12288 and 4096.
            const double c = (i + 0.5) * ratio - 0.5;
            const int j0 = int(std::floor(c));
            const double f = c - j0;
            first = std::clamp(j0, 0, length - 1);
            // Beyond the outermost centres there is no second neighbour, so the end pixel counts
            // alone. In the same example, target 0 has c = -0.25 and takes pixel 0 only.
            if (j0 < 0 || j0 + 1 >= length)
                w.push_back(1);
            else
                w.insert(w.end(), {1 - f, f});
        }
        double sum = 0;
        for (double v : w) sum += v;
        t.first.push_back(start + first);
        t.count.push_back(int(w.size()));
        t.offset.push_back(int(t.weights.size()));
        std::int32_t total = 0;
        // The largest tap takes the rounding error, where it shows least. Raw weights 1, 1, 0.5
        // round to 6554, 6554, 3277, which is one too many, so the first becomes 6553.
        std::size_t biggest = 0;
        for (std::size_t k = 0; k < w.size(); ++k) {
            t.weights.push_back(std::int32_t(std::lround(w[k] / sum * Taps::kOne)));
            total += t.weights.back();
            if (w[k] > w[biggest]) biggest = k;
        }
        // Rounding must not brighten or darken a flat colour.
        t.weights[std::size_t(t.offset.back()) + biggest] += Taps::kOne - total;
    }
    return t;
}

// pmaddwd reads weights as signed 16-bit values, so a larger one would wrap silently. A lone tap
// of 16384 fits.
bool fitsPairs(std::span<const std::int32_t> weights) {
    return std::all_of(weights.begin(), weights.end(), [](std::int32_t w) { return w >= -32768 && w <= 32767; });
}

// Every target pixel gets as many pairs as the one with the most taps needs, so pixel x's weights
// start at x * pairs and no offset table is needed. At most three taps, for example, make two
// pairs.
PairedTaps pairedTaps(const Taps& t, int rowWidth) {
    PairedTaps p;
    int most = 1;
    for (int c : t.count) most = std::max(most, c);
    p.pairs = (most + 1) / 2;
    // The empty result has pairs == 0, which narrowRow takes as the sign to run the plain loop.
    if (2 * p.pairs > rowWidth || !fitsPairs(t.weights)) return {};
    std::vector<std::int32_t> spread(std::size_t(2 * p.pairs));
    for (std::size_t i = 0; i < t.first.size(); ++i) {
        // In a row of 10 with two pairs, taps starting at 8 are read from 6 instead, and their
        // weights move two places right behind zeros. They still fit in `spread` because the taps
        // themselves end within rowWidth.
        const int first = std::min(t.first[i], rowWidth - 2 * p.pairs);
        std::fill(spread.begin(), spread.end(), 0);
        const std::size_t shift = std::size_t(t.first[i] - first), from = std::size_t(t.offset[i]);
        for (std::size_t k = 0; k < std::size_t(t.count[i]); ++k) spread[shift + k] = t.weights[from + k];
        p.first.push_back(first);
        for (std::size_t k = 0; k < std::size_t(p.pairs); ++k)
            p.weights.push_back(pairOf(spread[2 * k], spread[2 * k + 1]));
    }
    return p;
}

namespace {

// Sets the result the vector versions must match bit for bit. With no negative weight a channel's
// sum is at most 255 * 16384 = 4177920, far inside 32 bits.
void narrowRowPlain(const std::uint32_t* src, const Taps& across, int width, std::uint32_t* dst) {
    for (int x = 0; x < width; ++x) {
        const std::int32_t* w = across.weights.data() + across.offset[std::size_t(x)];
        const std::uint32_t* p = src + across.first[std::size_t(x)];
        std::int32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < across.count[std::size_t(x)]; ++k) {
            r += w[k] * std::int32_t((p[k] >> 16) & 0xff);
            g += w[k] * std::int32_t((p[k] >> 8) & 0xff);
            b += w[k] * std::int32_t(p[k] & 0xff);
        }
        dst[x] = pack(r, g, b);
    }
}

// `from` lets a vector loop leave its last columns here; rows and dst are all indexed by the same
// x.
void blendRowsPlain(const std::uint32_t* const* rows, const std::int32_t* w, int count, int from, int width,
                    std::uint32_t* dst) {
    for (int x = from; x < width; ++x) {
        std::int32_t r = 0, g = 0, b = 0;
        for (int k = 0; k < count; ++k) {
            const std::uint32_t p = rows[k][x];
            r += w[k] * std::int32_t((p >> 16) & 0xff);
            g += w[k] * std::int32_t((p >> 8) & 0xff);
            b += w[k] * std::int32_t(p & 0xff);
        }
        dst[x] = pack(r, g, b);
    }
}

#if defined(__x86_64__)
// The vector loops make the same sums four channels at a time: pmaddwd
// multiplies 16-bit channel values (0..255) by 16-bit weights and adds each
// pair into 32 bits, exactly; the rounding and clamping are pack()'s. Used
// only where every weight fits in 16 bits, as it does unless one pixel
// averages tens of thousands. The alpha lane is summed too and then set to
// 0xff, as pack() sets it.
inline __m128i level4(__m128i sum) { return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(Taps::kOne / 2)), 14); }

// The two saturating packs do the clamping of pack(): a level of -3 ends as 0 and one of 260 as
// 255. Pixels come out in the order a, b, c, d, with a lowest.
inline __m128i packLevels(__m128i a, __m128i b, __m128i c, __m128i d) {
    return _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(level4(a), level4(b)), _mm_packs_epi32(level4(c), level4(d))),
                        _mm_set1_epi32(int(0xff000000u)));
}

// Across with SSSE3 (every x86-64 but the first ones): two pairs of source
// pixels come from one 16-byte load, and one pshufb spreads each pair's
// channels to 16 bits as pmaddwd takes them. These are target pixel x's sums;
// Pairs is t.pairs where it is known ahead, so that the common one and two
// pairs run without a loop.
template <int Pairs>
__attribute__((target("ssse3"))) inline __m128i pairedSumSsse3(const std::uint32_t* src, const PairedTaps& t, int x) {
    // b0 b1 g0 g1 r0 r1 a0 a1 from the first two pixels of a load, and from the last two.
    const __m128i firstPair = _mm_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    // An index of -1 has its top bit set, which makes pshufb write a zero byte, so each channel
    // widens to 16 bits in the same step.
    const __m128i secondPair = _mm_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    // Pairs == 0 means the count is known only at run time. Otherwise it must equal t.pairs, since
    // it is also the stride through the weights.
    const int pairs = Pairs ? Pairs : t.pairs;
    const std::uint32_t* p = src + t.first[std::size_t(x)];
    const std::int32_t* w = t.weights.data() + std::ptrdiff_t(x) * pairs;
    __m128i s = _mm_setzero_si128();
    int k = 0;
    // Two pairs are four pixels, one full load. Three pairs take one turn here and the single-pair
    // step below.
    for (; k + 2 <= pairs; k += 2, p += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Loads two weight words at once; shuffle 0x00 repeats the first in all four channels and
        // 0x55 the second.
        const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + k));
        s = _mm_add_epi32(s, _mm_madd_epi16(_mm_shuffle_epi8(four, firstPair), _mm_shuffle_epi32(both, 0x00)));
        s = _mm_add_epi32(s, _mm_madd_epi16(_mm_shuffle_epi8(four, secondPair), _mm_shuffle_epi32(both, 0x55)));
    }
    if (k < pairs) {
        // Loads only the 8 bytes of this pair. A full load could read past the row's end, as
        // pairedTaps keeps just 2 * pairs pixels inside it.
        const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        s = _mm_add_epi32(s, _mm_madd_epi16(_mm_shuffle_epi8(two, firstPair), _mm_set1_epi32(w[k])));
    }
    return s;
}

// Starts at `from` so that the AVX2 loop can hand over its remaining pixels.
template <int Pairs>
__attribute__((target("ssse3"))) void narrowRowSsse3(const std::uint32_t* src, const PairedTaps& t, int from, int width,
                                                     std::uint32_t* dst) {
    int x = from;
    for (; x + 4 <= width; x += 4) {
        const __m128i a = pairedSumSsse3<Pairs>(src, t, x), b = pairedSumSsse3<Pairs>(src, t, x + 1),
                      c = pairedSumSsse3<Pairs>(src, t, x + 2), d = pairedSumSsse3<Pairs>(src, t, x + 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packLevels(a, b, c, d));
    }
    for (; x < width; ++x) {
        // Packing wants four sums, so the one is given four times and the lowest pixel kept.
        const __m128i a = pairedSumSsse3<Pairs>(src, t, x);
        dst[x] = std::uint32_t(_mm_cvtsi128_si32(packLevels(a, a, a, a)));
    }
}

// Needs only SSE2, which every x86-64 CPU has, so it carries no target attribute and also serves
// Kernel::Ssse3.
void blendRowsSse2(const std::uint32_t* const* rows, const std::int32_t* w, int count, int from, int width,
                   std::uint32_t* dst) {
    const __m128i zero = _mm_setzero_si128();
    int x = from;
    for (; x + 4 <= width; x += 4) {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < count; k += 2) {
            // With an odd count the last row is paired with zeros at weight 0: three rows become
            // (0, 1) and (2, none). No pointer past rows[count - 1] is read.
            const bool both = k + 1 < count;
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x));
            const __m128i b = both ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + x)) : zero;
            const __m128i weights = _mm_set1_epi32(pairOf(w[k], both ? w[k + 1] : 0));
            // Widening to 16 bits and then interleaving puts each channel of row k just before
            // that of row k + 1, the order in which pairOf packs their weights. s0 to s3 then hold
            // pixels x to x + 3.
            const __m128i alo = _mm_unpacklo_epi8(a, zero), ahi = _mm_unpackhi_epi8(a, zero);
            const __m128i blo = _mm_unpacklo_epi8(b, zero), bhi = _mm_unpackhi_epi8(b, zero);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi16(alo, blo), weights));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi16(alo, blo), weights));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi16(ahi, bhi), weights));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi16(ahi, bhi), weights));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), packLevels(s0, s1, s2, s3));
    }
    blendRowsPlain(rows, w, count, x, width, dst);
}

// The same sums eight pixels at a time (AVX2). Each 128-bit lane holds four
// of them and every step stays in its lane, so the pixels come out in order.
__attribute__((target("avx2"))) inline __m256i level8(__m256i sum) {
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(Taps::kOne / 2)), 14);
}

__attribute__((target("avx2"))) void blendRowsAvx2(const std::uint32_t* const* rows, const std::int32_t* w, int count,
                                                   int width, std::uint32_t* dst) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        // Each sum holds two pixels, one a lane: s0 has x and x + 4, s1 has x + 1 and x + 5, and
        // so on.
        __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int k = 0; k < count; k += 2) {
            const bool both = k + 1 < count;
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x));
            const __m256i b = both ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k + 1] + x)) : zero;
            const __m256i weights = _mm256_set1_epi32(pairOf(w[k], both ? w[k + 1] : 0));
            const __m256i alo = _mm256_unpacklo_epi8(a, zero), ahi = _mm256_unpackhi_epi8(a, zero);
            const __m256i blo = _mm256_unpacklo_epi8(b, zero), bhi = _mm256_unpackhi_epi8(b, zero);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi16(alo, blo), weights));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi16(alo, blo), weights));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi16(ahi, bhi), weights));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi16(ahi, bhi), weights));
        }
        const __m256i levels =
            _mm256_packus_epi16(_mm256_packs_epi32(level8(s0), level8(s1)), _mm256_packs_epi32(level8(s2), level8(s3)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_or_si256(levels, _mm256_set1_epi32(int(0xff000000u))));
    }
    // The compiler leaves the upper halves dirty on a tail call, and the SSE
    // code after would pay for that at every instruction until the next clear.
    _mm256_zeroupper();
    // Up to seven columns remain. A width of 23 runs 16 here, 4 in the SSE2 loop and 3 in the
    // plain one.
    blendRowsSse2(rows, w, count, x, width, dst);
}

// The same eight target pixels at a time (AVX2): pixel x in the low lane
// beside pixel x + 4 in the high one, so that the lane-wise packing puts all
// eight in order.
__attribute__((target("avx2"))) inline __m256i both(__m128i low, __m128i high) {
    // The cast leaves the upper half undefined; the insert fills it.
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Computes two target pixels, x and x + 4, so x + 4 must be below the target width.
template <int Pairs>
__attribute__((target("avx2"))) inline __m256i pairedSumAvx2(const std::uint32_t* src, const PairedTaps& t, int x) {
    const __m256i firstPair = _mm256_setr_epi8(0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1,  //
                                               0, -1, 4, -1, 1, -1, 5, -1, 2, -1, 6, -1, 3, -1, 7, -1);
    const __m256i secondPair = _mm256_setr_epi8(8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1,  //
                                                8, -1, 12, -1, 9, -1, 13, -1, 10, -1, 14, -1, 11, -1, 15, -1);
    const int pairs = Pairs ? Pairs : t.pairs;
    const std::uint32_t* low = src + t.first[std::size_t(x)];
    // The two pixels' sources may lie any distance apart, so each lane has its own pointer and
    // load.
    const std::uint32_t* high = src + t.first[std::size_t(x) + 4];
    const std::int32_t* lowWeights = t.weights.data() + std::ptrdiff_t(x) * pairs;
    const std::int32_t* highWeights = lowWeights + std::ptrdiff_t(4) * pairs;
    __m256i s = _mm256_setzero_si256();
    int k = 0;
    for (; k + 2 <= pairs; k += 2, low += 4, high += 4) {
        const __m256i four = both(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)));
        const __m256i weights = both(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lowWeights + k)),
                                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(highWeights + k)));
        s = _mm256_add_epi32(
            s, _mm256_madd_epi16(_mm256_shuffle_epi8(four, firstPair), _mm256_shuffle_epi32(weights, 0x00)));
        s = _mm256_add_epi32(
            s, _mm256_madd_epi16(_mm256_shuffle_epi8(four, secondPair), _mm256_shuffle_epi32(weights, 0x55)));
    }
    if (k < pairs) {
        const __m256i two = both(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(high)));
        // The shuffle below repeats the low word within its own lane, so each of the two pixels
        // keeps its own weight.
        const __m256i weights = both(_mm_cvtsi32_si128(lowWeights[k]), _mm_cvtsi32_si128(highWeights[k]));
        s = _mm256_add_epi32(
            s, _mm256_madd_epi16(_mm256_shuffle_epi8(two, firstPair), _mm256_shuffle_epi32(weights, 0x00)));
    }
    return s;
}

template <int Pairs>
__attribute__((target("avx2"))) void narrowRowAvx2(const std::uint32_t* src, const PairedTaps& t, int width,
                                                   std::uint32_t* dst) {
    int x = 0;
    // Four calls at x to x + 3 give eight pixels, because each also covers the one four further
    // on.
    for (; x + 8 <= width; x += 8) {
        const __m256i a = pairedSumAvx2<Pairs>(src, t, x), b = pairedSumAvx2<Pairs>(src, t, x + 1),
                      c = pairedSumAvx2<Pairs>(src, t, x + 2), d = pairedSumAvx2<Pairs>(src, t, x + 3);
        const __m256i levels =
            _mm256_packus_epi16(_mm256_packs_epi32(level8(a), level8(b)), _mm256_packs_epi32(level8(c), level8(d)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_or_si256(levels, _mm256_set1_epi32(int(0xff000000u))));
    }
    // As in the blend: clean upper halves before the SSE code.
    _mm256_zeroupper();
    narrowRowSsse3<Pairs>(src, t, x, width, dst);
}
#endif

}  // namespace

// The CPU is asked once, on the first call; the static keeps the answer, and C++ makes its
// initialisation thread-safe.
Kernel widestKernel() {
#if defined(__x86_64__)
    static const Kernel widest = __builtin_cpu_supports("avx2")    ? Kernel::Avx2
                                 : __builtin_cpu_supports("ssse3") ? Kernel::Ssse3
                                                                   : Kernel::Plain;
    return widest;
#else
    return Kernel::Plain;
#endif
}

// `paired` must be built from this same `across`, since the vector loops read only the former and
// the plain loop only the latter. `kernel` must be one the CPU supports, or the call ends in an
// illegal instruction.
void narrowRow(const std::uint32_t* src, const Taps& across, const PairedTaps& paired, int width, std::uint32_t* dst,
               Kernel kernel) {
#if defined(__x86_64__)
    if (paired.pairs && kernel == Kernel::Avx2) {
        // One and two pairs get loops with the count fixed at compile time; 0 selects the version
        // that reads it from `paired`.
        if (paired.pairs == 1) return narrowRowAvx2<1>(src, paired, width, dst);
        if (paired.pairs == 2) return narrowRowAvx2<2>(src, paired, width, dst);
        return narrowRowAvx2<0>(src, paired, width, dst);
    }
    if (paired.pairs && kernel == Kernel::Ssse3) {
        if (paired.pairs == 1) return narrowRowSsse3<1>(src, paired, 0, width, dst);
        if (paired.pairs == 2) return narrowRowSsse3<2>(src, paired, 0, width, dst);
        return narrowRowSsse3<0>(src, paired, 0, width, dst);
    }
#else
    (void)paired;
    (void)kernel;
#endif
    narrowRowPlain(src, across, width, dst);
}

void blendRows(const std::uint32_t* const* rows, const std::int32_t* w, int count, int width, std::uint32_t* dst,
               Kernel kernel) {
#if defined(__x86_64__)
    // The weights arrive here as a bare array with no PairedTaps to vouch for them, so their range
    // is checked on each call.
    if (kernel != Kernel::Plain && fitsPairs({w, std::size_t(count)})) {
        if (kernel == Kernel::Avx2) return blendRowsAvx2(rows, w, count, width, dst);
        return blendRowsSse2(rows, w, count, 0, width, dst);
    }
#else
    (void)kernel;
#endif
    blendRowsPlain(rows, w, count, 0, width, dst);
}

}  // namespace zelto::rootpixels::detail
