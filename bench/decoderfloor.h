// What the libraries alone take to decode a picture, nothing else done: the
// floor a decoder built on them is measured against.
#pragma once

#include <optional>
#include <string>

namespace zelto::bench {

struct Cover {
    int width = 0;
    int height = 0;
};

// Which of libjpeg-turbo's scales a floor takes: the smallest eighth of the
// stored picture that covers, or the smallest of those it has SIMD for (1/8,
// 1/4, 1/2 and whole), which decodes faster than the plain C eighths between.
enum class JpegScales { Eighths, Simd };

// libjpeg-turbo at the smallest of `scales` that covers `cover`, into 4-byte
// pixels (CMYK as it comes), a batch of rows at a time.
std::optional<double> jpegFloorMs(const std::string& file, Cover cover, JpegScales scales = JpegScales::Eighths);
// libpng reading every row of every pass, untransformed, into one row's buffer.
std::optional<double> pngFloorMs(const std::string& file);
// giflib decoding the first frame line by line.
std::optional<double> gifFloorMs(const std::string& file);

}  // namespace zelto::bench
