#include "state/filereader.h"

#include <algorithm>
#include <new>

#include "state/filereader_detail.h"

namespace zelto {

namespace fs = std::filesystem;

namespace filereader_detail {

void fail(const fs::path& path, std::error_code code, std::string reason) {
    throw FileReadError(path, code, std::move(reason));
}

void checkSize(const fs::path& path, std::uintmax_t size, std::size_t limit) {
    if (size > limit)
        fail(path, std::make_error_code(std::errc::file_too_large), "larger than " + std::to_string(limit) + " bytes");
}

std::string readAll(const fs::path& path, std::uintmax_t sizeHint, std::size_t limit,
                    const std::function<std::size_t(char*, std::size_t)>& read) {
    checkSize(path, sizeHint, limit);
    // The size is a hint only: the file may change while it is read, and one
    // byte more than the limit is all that is ever read.
    std::string data(static_cast<std::size_t>(sizeHint) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == data.size()) {
            checkSize(path, got, limit);
            data.resize(std::min(limit + 1, std::max<std::size_t>(got * 2, 4096)));
        }
        const std::size_t n = read(data.data() + got, data.size() - got);
        if (n == 0) break;
        got += n;
    }
    checkSize(path, got, limit);
    data.resize(got);
    return data;
}

}  // namespace filereader_detail

std::string readRegularFile(const fs::path& path, std::size_t limit) {
    try {
        return filereader_detail::readRegular(path, limit);
    } catch (const std::bad_alloc&) {
        filereader_detail::fail(path, std::make_error_code(std::errc::not_enough_memory), "not enough memory");
    }
}

}  // namespace zelto
