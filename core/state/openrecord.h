#pragma once

#include <filesystem>

#include "state/recordfile.h"

namespace zelto {

// A record file open on a number for the length of a scope. close() commits
// it; a scope left with the file still open (a failure on the way) gives it up
// without committing, so a failing step neither keeps a number taken nor
// replaces a file with half its new content.
class OpenRecord {
public:
    // Takes the lowest free number.
    OpenRecord(RecordFiles& files, const std::filesystem::path& path, OpenMode mode)
        : OpenRecord(files, path, mode, files.FreeFileNumber()) {}
    // Takes `number`; a number already in use fails with FileAlreadyOpen and
    // stays with the file that holds it.
    OpenRecord(RecordFiles& files, const std::filesystem::path& path, OpenMode mode, int number)
        : files_(files), number_(number) {
        files_.OpenRecordFile(path, mode, number_);
    }
    ~OpenRecord() {
        if (open_) files_.AbandonRecordFile(number_);
    }
    OpenRecord(const OpenRecord&) = delete;
    OpenRecord& operator=(const OpenRecord&) = delete;

    [[nodiscard]] int number() const { return number_; }
    // Commits a file open for writing; its failure passes to the caller, and
    // the number is free either way.
    void close() {
        open_ = false;
        files_.CloseRecordFile(number_);
    }

private:
    RecordFiles& files_;
    int number_;
    bool open_ = true;
};

}  // namespace zelto
