// Open Collection's reading: the bytes of an input are a .zel file, opened
// into a list that already holds an entry. Either the file is refused and the
// list stays as it was, or the list holds what was read: never more than a
// list can hold, and no record longer than a path.
#include <cstdint>
#include <filesystem>
#include <string>

#include "collections/collectioncommands.h"
#include "fuzz/scratch.h"
#include "support/fakes.h"

using namespace zelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path file = fuzz::scratchHome().path() / "input.zel";
    test::writeBytes(file, std::string(fuzz::bytes(data, size)));

    test::FakeView view({"/before/open.jpg"});
    view.path = "/before/open.zel";
    FormState form;
    RecordFiles files;
    test::ScriptedMessages messages;
    test::ScriptedDialog dialog;
    CollectionCommands commands(view, form, files, messages, dialog);
    commands.openCollection(file.string());

    ZELTO_FUZZ_CHECK(files.OpenCount() == 0);
    ZELTO_FUZZ_CHECK(messages.shown.size() <= 1);
    ZELTO_FUZZ_CHECK(dialog.shown.empty());
    if (view.path == "/before/open.zel") {
        // Refused: nothing changed.
        ZELTO_FUZZ_CHECK(messages.shown.size() == 1);
        ZELTO_FUZZ_CHECK(view.items == std::vector<std::string>{"/before/open.jpg"});
        ZELTO_FUZZ_CHECK(!form.CollectionSaved);
        return 0;
    }
    ZELTO_FUZZ_CHECK(view.path == file.string());
    ZELTO_FUZZ_CHECK(view.listCount() <= MainView::kMaxEntries);
    for (const std::string& item : view.items) ZELTO_FUZZ_CHECK(item.size() <= RecordFiles::kMaxRecordBytes);
    // A whole read is a saved collection; a partial one is saved only under another name.
    ZELTO_FUZZ_CHECK(messages.shown.empty() == form.CollectionSaved);
    ZELTO_FUZZ_CHECK(messages.shown.empty() == form.partialSource.empty());
    if (form.CollectionSaved) ZELTO_FUZZ_CHECK(form.collectionPath == file.string());
    return 0;
}
