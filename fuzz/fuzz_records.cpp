// The record reader: the bytes of an input are a record file, read through
// the table of open files as the program reads its store and collections.
// The first byte picks which reads are made (text, 16-bit or 32-bit numbers).
// The codec is also checked on its own: every field ends past where it starts,
// and what the writer writes reads back as it was.
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "fuzz/scratch.h"
#include "state/recordcodec.h"
#include "state/recordfile.h"

using namespace zelto;

namespace {

void readThroughTable(std::uint8_t pattern, std::string_view content) {
    const std::filesystem::path file = fuzz::scratchHome().path() / "records.dat";
    test::writeBytes(file, std::string(content));

    RecordFiles files;
    const int number = files.FreeFileNumber();
    files.OpenRecordFile(file, OpenMode::Input, number);
    // Each read moves on, so a file of n bytes gives at most n + 1 reads.
    std::size_t reads = 0;
    for (unsigned i = 0; !files.AtEndOfFile(number); ++i) {
        ZELTO_FUZZ_CHECK(++reads <= content.size() + 1);
        try {
            switch ((pattern >> (2 * (i % 4))) & 3) {
                case 1: (void)files.ReadInt16(number); break;
                case 2: (void)files.ReadInt32(number); break;
                default: {
                    const std::string text = files.ReadText(number);
                    ZELTO_FUZZ_CHECK(text.size() <= RecordFiles::kMaxRecordBytes);
                }
            }
        } catch (const RecordFileError& e) {
            if (e.kind() == FileErrorKind::InputPastEndOfFile) break;
        }
    }
    files.CloseAllRecordFiles();
    ZELTO_FUZZ_CHECK(files.OpenCount() == 0);
}

void decodeAll(std::string_view data, std::size_t maxBytes) {
    std::size_t pos = 0;
    while (pos < data.size()) {
        const std::optional<DecodedField> field = decodeField(data, pos, maxBytes);
        if (!field) break;
        ZELTO_FUZZ_CHECK(field->next > pos);
        ZELTO_FUZZ_CHECK(field->next <= data.size());
        ZELTO_FUZZ_CHECK(field->text.size() <= maxBytes);
        ZELTO_FUZZ_CHECK(!field->tooLong || field->text.empty());
        (void)fieldToInteger(field->text, std::numeric_limits<std::int16_t>::min(),
                             std::numeric_limits<std::int16_t>::max());
        pos = field->next;
    }
}

void roundTrip(std::string_view text) {
    if (!recordCanHold(text)) return;
    std::string written;
    appendTextRecord(written, text);
    const std::optional<DecodedField> field = decodeField(written, 0);
    ZELTO_FUZZ_CHECK(field.has_value());
    ZELTO_FUZZ_CHECK(field->text == text);
    ZELTO_FUZZ_CHECK(field->next == written.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view content = fuzz::bytes(data + 1, size - 1);
    readThroughTable(data[0], content);
    decodeAll(content, RecordFiles::kMaxRecordBytes);
    decodeAll(content, data[0]);
    roundTrip(content);
    return 0;
}
