#include "platform/windows/windowsotherstarts.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <set>
#include <utility>

namespace zelto {

namespace {

constexpr const char* kListenerClass = "ZeltoOtherStarts";
constexpr const char* kAskerClass = "ZeltoOtherStartsReply";
// What a WM_COPYDATA message carries (its dwData).
constexpr ULONG_PTR kFile = 1;
constexpr ULONG_PTR kRequest = 2;
constexpr ULONG_PTR kReply = 3;
// The handlers run after the sender has its confirmation, never inside its
// SendMessage: an Open Collection that asks a question must not hold it.
constexpr UINT kDeliver = WM_APP + 1;
constexpr DWORD kConfirmMs = 2000;
constexpr DWORD kStartLockMs = 5000;
// A file's name with room to spare: a sender of more is none of ours.
constexpr std::size_t kMaxMessage = std::size_t{64} * 1024;

// A stable name for the store's folder (FNV-1a).
std::string folderKey(const std::string& folder) {
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : folder) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string key(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4u) key[static_cast<std::size_t>(i)] = kDigits[hash & 0xFu];
    return key;
}

// Held while a start looks for the running program and, finding none,
// starts listening. The system lets go of it when its holder dies.
class StartLock {
public:
    explicit StartLock(const std::string& name)
        : mutex_(::CreateMutexA(nullptr, FALSE, ("Local\\" + name + "-start").c_str())) {
        if (!mutex_) return;
        const DWORD waited = ::WaitForSingleObject(mutex_, kStartLockMs);
        held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~StartLock() {
        if (held_) ::ReleaseMutex(mutex_);
        if (mutex_) ::CloseHandle(mutex_);
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    HANDLE mutex_;
    bool held_ = false;
};

bool registerClass(const char* name, WNDPROC proc) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = name;
    return ::RegisterClassExA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

HWND messageWindow(const char* windowClass, const std::string& name, void* owner) {
    return ::CreateWindowExA(0, windowClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleA(nullptr), owner);
}

HWND findListener(const std::string& name) {
    return ::FindWindowExA(HWND_MESSAGE, nullptr, kListenerClass, name.c_str());
}

// True once the receiver has taken the bytes.
bool sendBytes(HWND to, HWND from, ULONG_PTR kind, const std::string& bytes) {
    COPYDATASTRUCT data{kind, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
    DWORD_PTR taken = FALSE;
    return ::SendMessageTimeoutA(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&data),
                                 SMTO_ABORTIFHUNG | SMTO_BLOCK, kConfirmMs, &taken) != 0 &&
           taken == TRUE;
}

const COPYDATASTRUCT* received(LPARAM lParam, ULONG_PTR kind) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!data || data->dwData != kind || data->cbData > kMaxMessage || (data->cbData && !data->lpData)) return nullptr;
    return data;
}

std::string bytesOf(const COPYDATASTRUCT& data) {
    return data.cbData ? std::string(static_cast<const char*>(data.lpData), data.cbData) : std::string();
}

void* ownerOf(HWND window, UINT message, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        void* owner = reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams;
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        return owner;
    }
    return reinterpret_cast<void*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
}

LRESULT CALLBACK askerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* reply = static_cast<std::optional<std::string>*>(ownerOf(window, message, lParam));
    if (message == WM_COPYDATA && reply) {
        const COPYDATASTRUCT* data = received(lParam, kReply);
        if (!data) return FALSE;
        *reply = bytesOf(*data);
        return TRUE;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

struct WindowsOtherStarts::Listener : std::enable_shared_from_this<Listener> {
    struct Pending {
        bool request;
        std::string bytes;
        HWND asker;
    };

    HWND window = nullptr;
    Handlers handlers;
    std::deque<Pending> pending;
    // Askers whose reply is still to come.
    std::set<HWND> waiting;

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = static_cast<Listener*>(ownerOf(window, message, lParam));
        if (self && message == WM_COPYDATA) {
            const COPYDATASTRUCT* data = received(lParam, kFile);
            if (!data) data = received(lParam, kRequest);
            if (!data) return FALSE;
            self->pending.push_back({data->dwData == kRequest, bytesOf(*data), reinterpret_cast<HWND>(wParam)});
            ::PostMessageA(window, kDeliver, 0, 0);
            return TRUE;
        }
        if (self && message == kDeliver) {
            self->deliver();
            return 0;
        }
        return ::DefWindowProcA(window, message, wParam, lParam);
    }

    void deliver() {
        while (!pending.empty() && handlers.anotherStart && handlers.request) {
            Pending next = std::move(pending.front());
            pending.pop_front();
            if (!next.request) {
                handlers.anotherStart(next.bytes);
                continue;
            }
            waiting.insert(next.asker);
            const std::weak_ptr<Listener> self = weak_from_this();
            handlers.request(next.bytes, [self, asker = next.asker](const std::string& reply) {
                if (const std::shared_ptr<Listener> listener = self.lock()) listener->answer(asker, reply);
            });
        }
    }

    void answer(HWND asker, const std::string& reply) {
        if (waiting.erase(asker) == 0) return;
        // An asker that has gone away gets nothing; the program goes on.
        (void)sendBytes(asker, window, kReply, reply);
    }
};

WindowsOtherStarts::WindowsOtherStarts(const std::filesystem::path& folder)
    : name_("Zelto-" + folderKey(folder.string())), listener_(std::make_shared<Listener>()) {}

WindowsOtherStarts::~WindowsOtherStarts() { WindowsOtherStarts::stopListening(); }

OtherStarts::HandOver WindowsOtherStarts::handOver(const std::string& file) {
    const StartLock lock(name_);
    if (const HWND running = findListener(name_)) {
        // Its window may come to the front when it takes the file.
        DWORD process = 0;
        ::GetWindowThreadProcessId(running, &process);
        ::AllowSetForegroundWindow(process);
        // Someone listens: that program runs, whether or not it says so in time.
        return sendBytes(running, nullptr, kFile, file) ? HandOver::Done : HandOver::Unconfirmed;
    }
    // Without the class or the window a later start opens a window of its own.
    if (registerClass(kListenerClass, &Listener::proc))
        listener_->window = messageWindow(kListenerClass, name_, listener_.get());
    return HandOver::NoneRunning;
}

void WindowsOtherStarts::take(Handlers handlers) {
    listener_->handlers = std::move(handlers);
    if (listener_->window && !listener_->pending.empty()) ::PostMessageA(listener_->window, kDeliver, 0, 0);
}

void WindowsOtherStarts::stopListening() {
    if (!listener_->window) return;
    ::DestroyWindow(listener_->window);
    listener_->window = nullptr;
    // Taken but not yet delivered: files go unopened, and askers hear that the
    // program no longer takes commands.
    std::deque<Listener::Pending> taken = std::exchange(listener_->pending, {});
    for (Listener::Pending& p : taken) {
        if (!p.request || !listener_->handlers.request) continue;
        listener_->waiting.insert(p.asker);
        const std::weak_ptr<Listener> self = listener_;
        listener_->handlers.request(p.bytes, [self, asker = p.asker](const std::string& reply) {
            if (const std::shared_ptr<Listener> listener = self.lock()) listener->answer(asker, reply);
        });
    }
}

std::optional<std::string> WindowsOtherStarts::ask(const std::string& request) const {
    HWND running = nullptr;
    {
        // A program that is starting listens before it lets go of the lock.
        const StartLock lock(name_);
        running = findListener(name_);
    }
    if (!running || !registerClass(kAskerClass, &askerProc)) return std::nullopt;
    DWORD id = 0;
    ::GetWindowThreadProcessId(running, &id);
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
    std::optional<std::string> reply;
    const HWND asker = messageWindow(kAskerClass, {}, &reply);
    if (asker && sendBytes(running, asker, kRequest, request)) {
        // The reply arrives as a sent message, dispatched while this waits;
        // the program's end ends the wait.
        while (!reply) {
            const DWORD woke = process ? ::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT)
                                       : ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 500, QS_ALLINPUT);
            MSG msg;
            while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
            if (reply) break;
            if (process ? woke == WAIT_OBJECT_0 : !::IsWindow(running)) break;
        }
    }
    if (asker) ::DestroyWindow(asker);
    if (process) ::CloseHandle(process);
    return reply.value_or(std::string());
}

}  // namespace zelto
