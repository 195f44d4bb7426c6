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

// libjpeg-turbo at the smallest of 1/8, 1/4, 1/2 and whole of the stored
// picture that covers `cover` (the scales it has SIMD for: the fastest), into
// 4-byte pixels (CMYK as it comes), a batch of rows at a time.
std::optional<double> jpegFloorMs(const std::string& file, Cover cover);
// libpng reading every row of every pass, untransformed, into one row's buffer.
std::optional<double> pngFloorMs(const std::string& file);
// giflib decoding the first frame line by line.
std::optional<double> gifFloorMs(const std::string& file);

}  // namespace zelto::bench
