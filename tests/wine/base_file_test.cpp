// platform/base's Windows side on the real API: crash-safe replace, owner-only creation, errors as
// values with the system's texts, appends, and stop requests through the console handler.

#include "platform/base/file.h"
#include "platform/base/file_lock.h"
#include "platform/base/os_error.h"
#include "platform/base/process_signals.h"

#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "wine/support/wine_limits.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder under the prefix's temporary folder, removed afterwards.
struct Scratch {
    fs::path dir;
    Scratch() {
        dir = fs::temp_directory_path() / ("fw-base-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                           std::to_string(::GetTickCount64()));
        fs::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
};

std::vector<unsigned char> current_user_sid() {
    ::HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    ::DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    ::GetTokenInformation(token, TokenUser, user.data(), size, &size);
    ::CloseHandle(token);
    ::PSID const sid = reinterpret_cast<::TOKEN_USER*>(user.data())->User.Sid;
    auto const* bytes = static_cast<unsigned char const*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

TEST(BaseFile, ReplaceRoundTripsBytesAndLeavesNoTemporary) {
    Scratch s;
    fs::path const file = s.dir / L"設定.json";
    std::string const bytes("{\"a\":1}\0\xff tail", 14);
    ASSERT_TRUE(base::write_file_atomic(file, bytes));
    auto read = base::read_file(file);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, bytes);
    // Replacing an existing file with shorter content leaves nothing of the old.
    ASSERT_TRUE(base::write_file_atomic(file, "x"));
    EXPECT_EQ(base::read_file(file).value_or(""), "x");
    EXPECT_EQ(s.entries(), 1u);
}

TEST(BaseFile, NewFileGrantsOnlyTheCurrentUser) {
    Scratch s;
    fs::path const file = s.dir / "a.json";
    ASSERT_TRUE(base::write_file_atomic(file, "1"));
    ::PACL dacl = nullptr;
    ::PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                      nullptr, &sd),
              ERROR_SUCCESS);
    ASSERT_NE(dacl, nullptr);
    auto const user = current_user_sid();
    ::SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    ::PSID system = nullptr;
    ASSERT_TRUE(::AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system));
    bool const wine = wine_test::under_wine();
    // Every entry lets in the user; under Wine also the system account it derives from the file's mode.
    for (::DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        auto const* allowed = static_cast<::ACCESS_ALLOWED_ACE*>(ace);
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        ::PSID const sid = const_cast<::DWORD*>(&allowed->SidStart);
        EXPECT_TRUE(::EqualSid(sid, const_cast<unsigned char*>(user.data())) || (wine && ::EqualSid(sid, system)))
            << "entry " << i << " lets someone else in";
    }
    ::FreeSid(system);
    ::SECURITY_DESCRIPTOR_CONTROL control = 0;
    ::DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    ::LocalFree(sd);
    if (wine) GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::FileSecurity);
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherited entries would let others in";
    EXPECT_EQ(dacl->AceCount, 1);
}

TEST(BaseFile, FailuresCarryTheSystemErrorAndItsText) {
    Scratch s;
    ASSERT_TRUE(base::write_file_atomic(s.dir / "file", "x"));
    struct Row {
        char const* what;
        base::Error error;
        int code;
        bool not_found;
    } const rows[] = {
        {"read missing", base::read_file(s.dir / "none").error(), ERROR_FILE_NOT_FOUND, true},
        {"write into missing folder", base::write_file_atomic(s.dir / "no" / "f", "x").error(), ERROR_PATH_NOT_FOUND, true},
        {"remove missing", base::remove_file(s.dir / "none").error(), ERROR_FILE_NOT_FOUND, true},
        {"remove a folder", base::remove_file(s.dir).error(), ERROR_ACCESS_DENIED, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(r.error.code, r.code);
        EXPECT_EQ(r.error.message, base::os_error_text(r.code));
        EXPECT_EQ(base::is_not_found(r.error), r.not_found);
        EXPECT_EQ(r.error.message.find('\n'), std::string::npos);
        EXPECT_TRUE(r.error.message.ends_with(" (os error " + std::to_string(r.code) + ")")) << r.error.message;
    }
    EXPECT_TRUE(fs::is_directory(s.dir)) << "remove_file must refuse a folder";
    EXPECT_EQ(s.entries(), 1u);
}

TEST(BaseFile, AppendsAddWholeRecordsAtTheEnd) {
    Scratch s;
    fs::path const log = s.dir / "debug.log";
    ASSERT_TRUE(base::append_to_file(log, "one\n"));
    ASSERT_TRUE(base::append_to_file(log, "two\n", base::OpenWait::Never));
    EXPECT_EQ(base::read_file(log).value_or(""), "one\ntwo\n");
    EXPECT_FALSE(base::append_to_file(s.dir / "no" / "x.log", "x"));
}

TEST(BaseFileLock, SecondHolderWaitsUntilTheFirstLetsGo) {
    Scratch s;
    fs::path const path = s.dir / "settings.lock";
    {
        auto first = base::FileLock::wait(path);
        ASSERT_TRUE(first.held());
        // Another handle on the same file (as another process would have) does not get it.
        EXPECT_FALSE(base::FileLock::try_for(path, 0).held());
        auto moved = std::move(first);
        EXPECT_TRUE(moved.held());
        EXPECT_FALSE(base::FileLock::try_for(path, 20).held());
    }
    EXPECT_TRUE(base::FileLock::try_for(path, 0).held());
    EXPECT_FALSE(base::FileLock::wait(s.dir / "no" / "x.lock").held());
}

TEST(BaseSignals, ConsoleCtrlCBecomesOneStopRequest) {
    // A console of its own that Ctrl+C can be sent to (under Wine the test starts on a Unix
    // terminal that takes no console events).
    ::FreeConsole();
    ASSERT_TRUE(::AllocConsole()) << ::GetLastError();
    base::catch_stop_requests();
    std::atomic<int> stops{0};
    ::HANDLE const told = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    base::deliver_stop_requests([&] {
        ++stops;
        ::SetEvent(told);
    });
    ASSERT_TRUE(::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) << ::GetLastError();
    ASSERT_EQ(::WaitForSingleObject(told, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(stops.load(), 1);
    ::CloseHandle(told);
    // Its window would stand between the shell's windows in the desktop tests.
    ::FreeConsole();
}

}  // namespace
