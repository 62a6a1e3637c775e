// The system services the host uses, on the real API under Wine: data protection, the registry,
// the version, known folders, system tools, and platform/base's clock and threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/clock.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/win32/crypt.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/registry.h"
#include "platform/win32/shell32.h"
#include "wine/support/wine_limits.h"

namespace {

std::vector<win::BYTE> bytes(std::string const& s) { return {s.begin(), s.end()}; }

// The blob borrows the vector's storage, so the vector must outlive it and must not be resized
// while the blob is in use.
win::DATA_BLOB blob(std::vector<win::BYTE>& data) { return {static_cast<win::DWORD>(data.size()), data.data()}; }

TEST(DataProtection, RoundTripInUserScope) {
    auto plain = bytes("content key 0123456789abcdef");
    win::DATA_BLOB in = blob(plain), sealed;
    ASSERT_TRUE(win::CryptProtectData(&in, u"finwhirl", nullptr, nullptr, nullptr, 0, &sealed));
    // The API allocates the output and the caller owns it: copy the bytes first, then release them
    // with LocalFree.
    std::vector<win::BYTE> kept(sealed.pbData, sealed.pbData + sealed.cbData);
    win::LocalFree(sealed.pbData);
    // A round trip alone would also pass if both calls merely copied their input, so this checks
    // that the plain text is not readable in the sealed bytes.
    EXPECT_EQ(std::string(kept.begin(), kept.end()).find("content key"), std::string::npos);

    win::DATA_BLOB back_in = blob(kept), back;
    ASSERT_TRUE(win::CryptUnprotectData(&back_in, nullptr, nullptr, nullptr, nullptr, 0, &back));
    EXPECT_EQ(std::vector<win::BYTE>(back.pbData, back.pbData + back.cbData), plain);
    win::LocalFree(back.pbData);
}

TEST(DataProtection, DamagedBlobDoesNotUnprotect) {
    auto plain = bytes("secret");
    win::DATA_BLOB in = blob(plain), sealed;
    ASSERT_TRUE(win::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &sealed));
    std::vector<win::BYTE> damaged(sealed.pbData, sealed.pbData + sealed.cbData);
    win::LocalFree(sealed.pbData);
    // XOR with a nonzero value changes the byte whatever it was, and the length stays right, so
    // only a check of the content can refuse the blob.
    damaged[damaged.size() - 1] ^= 0x5A;
    win::DATA_BLOB d = blob(damaged), out;
    EXPECT_FALSE(win::CryptUnprotectData(&d, nullptr, nullptr, nullptr, nullptr, 0, &out));
}

// Opens the same key under HKEY_CURRENT_USER for each test. RegCreateKeyExW opens a key that
// already exists, and TearDown closes only the handle, so subkeys outlive the test: one added
// under another name would show up in the enumeration test.
class Registry : public ::testing::Test {
protected:
    static constexpr char16_t const* path = u"Software\\FinwhirlWineTest";
    win::HKEY key = nullptr;
    void SetUp() override {
        ASSERT_EQ(win::RegCreateKeyExW(win::HKEY_CURRENT_USER, path, 0, nullptr, win::REG_OPTION_NON_VOLATILE,
                                       win::KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  static_cast<win::LSTATUS>(win::ERROR_SUCCESS));
    }
    void TearDown() override { win::RegCloseKey(key); }
};

TEST_F(Registry, TextValueRoundTripAndShortBuffer) {
    std::u16string text = u"\"C:\\Program Files\\finwhirl.exe\" --autostart";
    // Registry sizes are in bytes and a REG_SZ value includes its terminator: 43 characters give
    // (43 + 1) * 2 = 88.
    auto const size = static_cast<win::DWORD>((text.size() + 1) * sizeof(char16_t));
    ASSERT_EQ(win::RegSetValueExW(key, u"finwhirl", 0, win::REG_SZ, reinterpret_cast<win::BYTE const*>(text.c_str()),
                                  size),
              0);
    // On input this is the buffer's capacity in bytes, two char16_t; on ERROR_MORE_DATA the call
    // replaces it with the size needed, 88.
    win::DWORD type = 0, got = 4;
    char16_t small[2];
    // The upper-case name must find the value stored in lower case, as registry names ignore case.
    EXPECT_EQ(win::RegQueryValueExW(key, u"FINWHIRL", nullptr, &type, reinterpret_cast<win::BYTE*>(small), &got),
              static_cast<win::LSTATUS>(win::ERROR_MORE_DATA));
    EXPECT_EQ(got, size);
    // 88 bytes make 44 units, terminator included, which is why the comparison below appends a
    // zero to the text.
    std::u16string back(got / sizeof(char16_t), u'\0');
    ASSERT_EQ(win::RegQueryValueExW(key, u"finwhirl", nullptr, &type, reinterpret_cast<win::BYTE*>(back.data()), &got),
              0);
    EXPECT_EQ(type, win::REG_SZ);
    EXPECT_EQ(back, text + u'\0');

    ASSERT_EQ(win::RegDeleteValueW(key, u"finwhirl"), 0);
    EXPECT_EQ(win::RegQueryValueExW(key, u"finwhirl", nullptr, &type, nullptr, &got),
              static_cast<win::LSTATUS>(win::ERROR_FILE_NOT_FOUND));
    // A second delete reports the missing value instead of succeeding, so code that wants "gone"
    // as its result has to accept this code too.
    EXPECT_EQ(win::RegDeleteValueW(key, u"finwhirl"), static_cast<win::LSTATUS>(win::ERROR_FILE_NOT_FOUND));
}

TEST_F(Registry, SubKeysEnumerateUntilNoMoreItems) {
    // Created in reverse, so the expected order shows that the names come back sorted and not as
    // created.
    for (auto name : {u"b", u"a"}) {
        win::HKEY sub = nullptr;
        ASSERT_EQ(win::RegCreateKeyExW(key, name, 0, nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &sub, nullptr), 0);
        win::RegCloseKey(sub);
    }
    std::vector<std::u16string> names;
    for (win::DWORD i = 0;; ++i) {
        char16_t name[64];
        // In: capacity with the terminator; out: length without it. It must be reset each round,
        // or after "a" it would be 1, too small for the next name.
        win::DWORD n = 64;
        auto rc = win::RegEnumKeyExW(key, i, name, &n, nullptr, nullptr, nullptr, nullptr);
        if (rc == static_cast<win::LSTATUS>(win::ERROR_NO_MORE_ITEMS)) break;
        ASSERT_EQ(rc, 0);
        names.emplace_back(name, n);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(RegistryMachine, MissingKeyAndHardwareDescription) {
    win::HKEY k = nullptr;
    EXPECT_EQ(win::RegOpenKeyExW(win::HKEY_CURRENT_USER, u"Software\\NoSuchFinwhirlKey", 0, win::KEY_READ, &k),
              static_cast<win::LSTATUS>(win::ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(win::RegOpenKeyExW(win::HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0,
                                 win::KEY_READ, &k),
              0);
    win::DWORD type = 0, size = 0;
    // With no data buffer the call succeeds and reports only type and size. More than 2 bytes
    // means more than a bare terminator.
    EXPECT_EQ(win::RegQueryValueExW(k, u"ProcessorNameString", nullptr, &type, nullptr, &size), 0);
    EXPECT_EQ(type, win::REG_SZ);
    EXPECT_GT(size, 2u);
    win::RegCloseKey(k);
}

TEST(Version, RtlGetVersionAnswersWindowsTen) {
    win::RTL_OSVERSIONINFOW v;
    // The caller must fill in the size before the call, since it tells the system which structure
    // it was given.
    v.dwOSVersionInfoSize = sizeof v;
    ASSERT_EQ(win::RtlGetVersion(&v), win::STATUS_SUCCESS);
    EXPECT_EQ(v.dwMajorVersion, 10u);
    EXPECT_GT(v.dwBuildNumber, 10000u);
    std::printf("RtlGetVersion: %u.%u.%u\n", static_cast<unsigned>(v.dwMajorVersion),
                static_cast<unsigned>(v.dwMinorVersion), static_cast<unsigned>(v.dwBuildNumber));
}

TEST(Processors, CoreRecordsSizeThenFill) {
    win::SYSTEM_INFO si;
    win::GetSystemInfo(&si);
    EXPECT_GT(si.dwNumberOfProcessors, 0u);
    win::DWORD length = 0;
    // The first call has no buffer and must fail, leaving the needed byte count in length for the
    // second. GetLastError is read before another call can overwrite it.
    EXPECT_FALSE(win::GetLogicalProcessorInformationEx(win::RelationProcessorCore, nullptr, &length));
    EXPECT_EQ(win::GetLastError(), win::ERROR_INSUFFICIENT_BUFFER);
    std::vector<win::BYTE> buffer(length);
    ASSERT_TRUE(win::GetLogicalProcessorInformationEx(win::RelationProcessorCore, buffer.data(), &length));
    // Each record starts with its relation (4 bytes) and its size (4 bytes).
    int cores = 0;
    // Records vary in length, so the offset advances by each record's own size. Two records of 48
    // bytes, for example, are read at 0 and 48, and the loop ends at 96 with cores at 2.
    for (win::DWORD at = 0; at + 8 <= length; ++cores) {
        win::DWORD relation, size;
        std::memcpy(&relation, buffer.data() + at, 4);
        std::memcpy(&size, buffer.data() + at + 4, 4);
        EXPECT_EQ(relation, static_cast<win::DWORD>(win::RelationProcessorCore));
        // Has to stop the test here: a size of zero would leave the offset in place and loop
        // forever.
        ASSERT_GT(size, 0u);
        at += size;
    }
    EXPECT_GE(cores, 1);
    // A core can run several logical processors, so the cores may be fewer than the processors but
    // not more.
    EXPECT_LE(cores, static_cast<int>(si.dwNumberOfProcessors));
}

TEST(KnownFolders, DocumentsExists) {
    win::LPWSTR path = nullptr;
    ASSERT_EQ(win::SHGetKnownFolderPath(win::FOLDERID_Documents, 0, nullptr, &path), win::S_OK);
    ASSERT_NE(path, nullptr);
    // Copied before CoTaskMemFree, because the returned string belongs to the caller and is gone
    // after that call.
    std::u16string p(path);
    win::CoTaskMemFree(path);
    EXPECT_GT(p.size(), 3u);
    EXPECT_EQ(p[1], u':');
}

std::u16string system_tool(char16_t const* name) {
    char16_t dir[260];
    win::UINT n = win::GetSystemDirectoryW(dir, 260);
    return std::u16string(dir, n) + u"\\" + name;
}

TEST(SystemTools, WhoamiAnswersTheUsersSid) {
    auto app = system_tool(u"whoami.exe");
    // The program's quoted path is repeated at the start of the command line, where a program
    // expects its own name.
    auto out = win::RunProcessCaptured(app, u"\"" + app + u"\" /user /fo csv /nh");
    ASSERT_TRUE(out.has_value()) << out.error().message;
    std::printf("whoami: exit %u, stdout [%s], stderr [%s]\n", static_cast<unsigned>(out->exit_code),
                out->stdout_bytes.c_str(), out->stderr_bytes.c_str());
    EXPECT_EQ(out->exit_code, 0u);
    // Skips only if the SID is really absent, so a Wine whose whoami prints it runs the remaining
    // checks. The exit code is checked in either case.
    if (wine_test::under_wine() && out->stdout_bytes.find("S-1-") == std::string::npos)
        GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::WhoamiSid);
    EXPECT_EQ(out->stdout_bytes.rfind("\"", 0), 0u);
    // Matches the end of the quoted account name, the comma and the start of the quoted SID in one
    // CSV row.
    EXPECT_NE(out->stdout_bytes.find("\",\"S-1-5-21-"), std::string::npos);
}

TEST(SystemTools, IcaclsMakesAFileOwnerOnly) {
    char16_t tmp[260];
    win::DWORD n = win::GetTempPathW(260, tmp);
    std::u16string file = std::u16string(tmp, n) + u"finwhirl-icacls-test.txt";
    std::FILE* f = _wfopen(reinterpret_cast<wchar_t const*>(file.c_str()), L"w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    auto app = system_tool(u"icacls.exe");
    // The well-known Users group stands in for the user's SID, which whoami gives on Windows.
    auto out = win::RunProcessCaptured(app, u"\"" + app + u"\" \"" + file + u"\" /inheritance:r /grant:r *S-1-5-32-545:(F)");
    // Removed before the assertions, so that a failing one does not leave the file in the temp
    // folder.
    _wremove(reinterpret_cast<wchar_t const*>(file.c_str()));
    ASSERT_TRUE(out.has_value()) << out.error().message;
    EXPECT_EQ(out->exit_code, 0u);
    if (wine_test::under_wine() && out->stdout_bytes.empty())
        GTEST_SKIP() << wine_test::reason(wine_test::WineLimit::IcaclsGrant);
    EXPECT_NE(out->stdout_bytes.find("Successfully processed 1 files"), std::string::npos);
}

TEST(SystemTools, MissingProgramFailsWithTheSystemsError) {
    auto app = system_tool(u"no-such-finwhirl-tool.exe");
    auto out = win::RunProcessCaptured(app, u"\"" + app + u"\"");
    ASSERT_FALSE(out.has_value());
    // The missing program must come back as an error value, not as an exit code;
    // ERROR_FILE_NOT_FOUND is 2, the number the message has to carry.
    EXPECT_EQ(out.error().code, static_cast<int>(win::ERROR_FILE_NOT_FOUND));
    EXPECT_NE(out.error().message.find("(os error 2)"), std::string::npos);
}

TEST(Errors, SystemMessageHasNoLineBreak) {
    auto m = win::system_message(win::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(m.empty());
    EXPECT_EQ(m.find('\n'), std::string::npos);
    EXPECT_NE(m.back(), ' ');
}

TEST(Clock, RealClockOnTheSystemTimers) {
    auto a = base::now_ms();
    base::sleep_ms(20);
    auto b = base::now_ms();
    EXPECT_GE(b, a + 20);  // a sleep never ends early
    auto unix_s = base::clock().unix_ns() / 1000000000;
    // Both clocks are cut to whole seconds and read one after the other, so a second may turn
    // between the reads.
    EXPECT_LE(std::abs(unix_s - static_cast<std::int64_t>(std::time(nullptr))), 2);
}

TEST(Threads, DetachedThreadRunsItsBody) {
    std::mutex m;
    std::condition_variable cv;
    bool ran = false;
    win::DWORD tid = 0;
    // The body uses this test's locals by reference, so the test has to wait for it before they go
    // out of scope.
    ASSERT_TRUE(base::start_thread("wine-test", 256 * 1024, [&] {
        std::lock_guard lk(m);
        tid = win::GetCurrentThreadId();
        ran = true;
        cv.notify_all();
    }));
    std::unique_lock lk(m);
    // The predicate covers a thread that finished before the wait began as well as spurious
    // wakeups. 30000 ms is an upper bound, not a delay, and tid is read afterwards with the lock
    // still held.
    ASSERT_TRUE(base::clock().wait_for(lk, cv, 30000, [&] { return ran; }));
    EXPECT_NE(tid, win::GetCurrentThreadId());
}

}  // namespace
