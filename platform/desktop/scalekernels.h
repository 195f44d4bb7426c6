#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The sums that scale a picture's rows: which source pixels make each target
// pixel, and the loops that add them up, the plain one and those that use the
// vector units of the CPU they run on.
namespace zelto::rootpixels::detail {

// Which source pixels make each target pixel along one axis, in 1/2^14ths.
struct Taps {
    static constexpr int kOne = 1 << 14;
    std::vector<int> first;   // per target pixel, its first source pixel
    std::vector<int> count;   // how many follow
    std::vector<int> offset;  // where its weights start in `weights`
    std::vector<std::int32_t> weights;
    bool identity = false;
};

// Shrinking averages the source span each target pixel covers; enlarging is
// bilinear between pixel centres. Either way only [start, start + length) is read.
[[nodiscard]] Taps tapsFor(int start, int length, int target);

// The taps of one axis for the vector loops: each target pixel reads `pairs`
// pairs of neighbouring source pixels from `first` on, their weights packed
// two to a word (the even tap's in the low half), 0 past the pixel's own taps.
// Where the pairs would run off the row's end, `first` moves left and the
// weights move with it. Empty when the row is narrower than the pairs.
struct PairedTaps {
    int pairs = 0;
    std::vector<int> first;
    std::vector<std::int32_t> weights;  // `pairs` words a target pixel
};

// Empty where the taps do not fit the vector loops.
[[nodiscard]] PairedTaps pairedTaps(const Taps& t, int rowWidth);

// Whether every weight fits in 16 bits, as the vector loops take them.
[[nodiscard]] bool fitsPairs(std::span<const std::int32_t> weights);

// The loops, from the plain one to the widest. Each makes the plain loop's
// sums exactly, so that a picture looks the same on every machine.
enum class Kernel { Plain, Ssse3, Avx2 };

// The widest loop this CPU runs.
[[nodiscard]] Kernel widestKernel();

// One row across: target pixel x from the source pixels its taps name.
// `paired` is pairedTaps(across, ...); where it is empty the plain loop runs.
void narrowRow(const std::uint32_t* src, const Taps& across, const PairedTaps& paired, int width, std::uint32_t* dst,
               Kernel kernel);

// One target row down: the weighted sum of `count` narrowed rows.
void blendRows(const std::uint32_t* const* rows, const std::int32_t* w, int count, int width, std::uint32_t* dst,
               Kernel kernel);

}  // namespace zelto::rootpixels::detail
