// A program's other starts and its start with the session on Windows, under
// Wine: the real message windows, the real mutex, the real registry.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/windows/runkeyautostart.h"
#include "platform/windows/windowsotherstarts.h"
#include "support/temphome.h"

namespace zelto {
namespace {

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RawValue {
    DWORD type = 0;
    std::string bytes;
};

// The Run key's `Zelto` value as the registry holds it, read around the code under test.
std::optional<RawValue> runValue() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kRun, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    RawValue v;
    BYTE buffer[4096];
    DWORD size = sizeof buffer;
    const LONG status = RegQueryValueExW(key, L"Zelto", nullptr, &v.type, buffer, &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    v.bytes.assign(reinterpret_cast<const char*>(buffer), size);
    return v;
}

// UTF-16LE bytes of ASCII text, as a REG_SZ value of the W functions holds it.
std::string utf16(const std::string& ascii) {
    std::string out;
    for (const char c : ascii) out += {c, '\0'};
    return out;
}

class RunKey : public ::testing::Test {
protected:
    void SetUp() override { (void)RunKeyAutostart(L"").disable(); }
    void TearDown() override { (void)RunKeyAutostart(L"").disable(); }
};

TEST_F(RunKey, RunWritesTheQuotedPathAndTheOptionAsRegSz) {
    RunKeyAutostart autostart(L"C:\\Program Files\\Zelto Wallpaper\\zelto.exe");
    ASSERT_TRUE(autostart.enable());
    const std::optional<RawValue> value = runValue();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, DWORD{REG_SZ});
    EXPECT_EQ(value->bytes,
              utf16("\"C:\\Program Files\\Zelto Wallpaper\\zelto.exe\" --autostart") + std::string(2, '\0'));
}

TEST_F(RunKey, APathOutsideTheCodePageIsHeldExactly) {
    // Omega has no spelling in code page 1252; the value is written wide.
    RunKeyAutostart autostart(L"C:\\\u03A9\\zelto.exe");
    ASSERT_TRUE(autostart.enable());
    const std::optional<RawValue> value = runValue();
    ASSERT_TRUE(value);
    EXPECT_EQ(value->bytes, utf16("\"C:\\") + "\xA9\x03" + utf16("\\zelto.exe\" --autostart") + std::string(2, '\0'));
}

TEST_F(RunKey, StopRemovesTheValueAndAMissingOneIsNoFailure) {
    RunKeyAutostart autostart(L"C:\\zelto.exe");
    ASSERT_TRUE(autostart.enable());
    ASSERT_TRUE(runValue());
    EXPECT_TRUE(autostart.disable());
    EXPECT_FALSE(runValue());
    EXPECT_TRUE(autostart.disable());
}

void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// What the running program was handed.
struct Taken {
    std::vector<std::string> files;
    std::vector<std::string> requests;
    OtherStarts::Handlers handlers(const std::string& reply) {
        return {[this](const std::string& file) { files.push_back(file); },
                [this, reply](const std::string& request, const OtherStarts::Reply& answer) {
                    requests.push_back(request);
                    answer(reply);
                }};
    }
};

TEST(OtherStarts, ALaterStartHandsItsFileToTheRunningOne) {
    test::TempHome home;
    WindowsOtherStarts running(home.path());
    ASSERT_EQ(running.handOver(""), OtherStarts::HandOver::NoneRunning);
    Taken taken;
    running.take(taken.handlers({}));
    // A name in the code page (0xE9 is é in 1252) arrives byte for byte.
    EXPECT_EQ(WindowsOtherStarts(home.path()).handOver("C:\\coll\\caf\xE9.zel"), OtherStarts::HandOver::Done);
    EXPECT_EQ(WindowsOtherStarts(home.path()).handOver(""), OtherStarts::HandOver::Done);
    // Delivered once the sender has its answer, not inside its call.
    EXPECT_TRUE(taken.files.empty());
    pump();
    EXPECT_EQ(taken.files, (std::vector<std::string>{"C:\\coll\\caf\xE9.zel", ""}));
}

TEST(OtherStarts, AFileHandedOverBeforeTheHandlersAreThereWaitsForThem) {
    test::TempHome home;
    WindowsOtherStarts running(home.path());
    ASSERT_EQ(running.handOver(""), OtherStarts::HandOver::NoneRunning);
    EXPECT_EQ(WindowsOtherStarts(home.path()).handOver("C:\\a.zel"), OtherStarts::HandOver::Done);
    pump();
    Taken taken;
    running.take(taken.handlers({}));
    pump();
    EXPECT_EQ(taken.files, std::vector<std::string>{"C:\\a.zel"});
}

TEST(OtherStarts, ARequestGetsTheRunningProgramsReply) {
    test::TempHome home;
    WindowsOtherStarts running(home.path());
    ASSERT_EQ(running.handOver(""), OtherStarts::HandOver::NoneRunning);
    Taken taken;
    running.take(taken.handlers("0\n12\nC:\\pics\\a.bmp\n"));
    EXPECT_EQ(WindowsOtherStarts(home.path()).ask("current"), std::optional<std::string>("0\n12\nC:\\pics\\a.bmp\n"));
    EXPECT_EQ(taken.requests, std::vector<std::string>{"current"});
    EXPECT_TRUE(taken.files.empty());
}

TEST(OtherStarts, StartsOnAnotherStoreOrAfterTheListenerStoppedRunOnTheirOwn) {
    test::TempHome home, other;
    WindowsOtherStarts running(home.path());
    ASSERT_EQ(running.handOver(""), OtherStarts::HandOver::NoneRunning);
    EXPECT_EQ(WindowsOtherStarts(other.path()).ask("next"), std::nullopt);
    WindowsOtherStarts elsewhere(other.path());
    EXPECT_EQ(elsewhere.handOver("C:\\a.zel"), OtherStarts::HandOver::NoneRunning);

    running.stopListening();
    EXPECT_EQ(WindowsOtherStarts(home.path()).ask("next"), std::nullopt);
    WindowsOtherStarts next(home.path());
    EXPECT_EQ(next.handOver("C:\\a.zel"), OtherStarts::HandOver::NoneRunning);
}

}  // namespace
}  // namespace zelto
