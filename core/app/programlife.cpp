#include "app/programlife.h"

#include "app/application.h"

namespace zelto {

std::optional<int> ProgramLife::handOver(const std::string& file) {
    switch (others_.handOver(file)) {
        case OtherStarts::HandOver::Done: return 0;
        // A program listens but did not confirm: this start must not make a
        // second window beside it, nor claim the file was opened.
        case OtherStarts::HandOver::Unconfirmed: return 1;
        case OtherStarts::HandOver::NoneRunning: break;
    }
    return std::nullopt;
}

ProgramLife::FirstShow ProgramLife::start(Application& app, const StartOptions& options, bool trayAvailable) {
    app_ = &app;
    ++open_;
    others_.take({
        [this](const std::string& file) {
            if (app_) app_->anotherStart(file);
        },
        [this](const std::string& request, const OtherStarts::Reply& reply) {
            const ShellCommand command = commandNamed(request);
            if (!app_ || command == ShellCommand::None) {
                // Closing (an Add Files dialog keeps it alive), or a start of another version.
                reply(encodeAnswer({1, {}, "zelto: the running program cannot do '" + request + "' now\n"}));
                return;
            }
            app_->shellCommand(command, [reply](const CommandAnswer& answer) { reply(encodeAnswer(answer)); });
        },
    });
    app.Form_Load();
    if (!options.file.empty()) app.openCollection(options.file);
    // A start with the session hides only a rotation it resumes: an entry
    // left behind with none shows its window, as a plain start does.
    if (!options.autostart || !app.rotationRuns()) return FirstShow::Window;
    return trayAvailable ? FirstShow::Tray : FirstShow::Minimized;
}

void ProgramLife::windowClosed() {
    if (--open_ == 0 && quit_) quit_();
}

void ProgramLife::mainWindowUnloaded() {
    if (!app_) return;
    app_ = nullptr;
    others_.stopListening();
    windowClosed();
}

}  // namespace zelto
