// The messages between a later start and the running program. A message that
// starts with a NUL byte asks for a command: a name is either one of the
// commands, which reads back as itself, or none. A reply to the asker reads
// back either as nothing or as an answer that travels unchanged again, with a
// status an exit can carry.
#include <cstdint>
#include <string>

#include "app/shellcommand.h"
#include "fuzz/scratch.h"

using namespace zelto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view message = fuzz::bytes(data, size);
    if (!message.empty() && message.front() == '\0') {
        const std::string_view name = message.substr(1);
        const ShellCommand command = commandNamed(name);
        if (command != ShellCommand::None) ZELTO_FUZZ_CHECK(commandName(command) == name);
    }
    const std::optional<CommandAnswer> answer = decodeAnswer(message);
    if (!answer) return 0;
    ZELTO_FUZZ_CHECK(answer->status >= 0 && answer->status <= 255);
    ZELTO_FUZZ_CHECK(answer->out.size() + answer->err.size() <= message.size());
    const std::optional<CommandAnswer> again = decodeAnswer(encodeAnswer(*answer));
    ZELTO_FUZZ_CHECK(again.has_value());
    ZELTO_FUZZ_CHECK(again->status == answer->status && again->out == answer->out && again->err == answer->err);
    return 0;
}
