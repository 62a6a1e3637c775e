// The simulated registry behind registry.h: names without case, sizes and buffers as on
// Windows, access rights, stale handles, and the default machine it is seeded with.

#include <gtest/gtest.h>

#include "platform/win32/registry.h"
#include "platform/win32/sim/registry_sim.h"

namespace {

using namespace win;

// Resets the registry on both sides of each test, so keys such as "T", which two tests fill
// differently, do not leak from one into the other. The helpers report failures with EXPECT
// because ASSERT cannot be used in a function that returns a value.
class RegistrySim : public ::testing::Test {
protected:
    void SetUp() override { sim::registry_reset(); }
    void TearDown() override { sim::registry_reset(); }

    // The caller owns the returned handle and closes it. A failed open is recorded as a test
    // failure, but the test goes on with whatever handle the call left.
    static HKEY open(HKEY root, char16_t const* path, DWORD access = KEY_READ) {
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExW(root, path, 0, access, &k), static_cast<LSTATUS>(ERROR_SUCCESS));
        return k;
    }
    // Reads a string in two steps: a query without a buffer for the size, then one that fills a
    // string of that size. Any error in the first step yields the marker "<missing>", which tests
    // compare against.
    static std::u16string text_of(HKEY k, char16_t const* name) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(k, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return u"<missing>";
        // The size is in bytes and a WCHAR takes two. "22631" stored with its terminator is 12
        // bytes, so 6 units, and stripping the trailing zeros brings it back to 5.
        std::u16string s(size / 2, u'\0');
        EXPECT_EQ(RegQueryValueExW(k, name, nullptr, &type, reinterpret_cast<BYTE*>(s.data()), &size),
                  static_cast<LSTATUS>(ERROR_SUCCESS));
        while (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
};

TEST_F(RegistrySim, KeyAndValueNamesIgnoreCase) {
    // Both the path and the value names below differ in case from the spelling used in the next
    // test, yet must reach the same data.
    HKEY k = open(HKEY_LOCAL_MACHINE, u"software\\MICROSOFT\\windows nt\\currentversion");
    EXPECT_EQ(text_of(k, u"currentbuild"), u"22631");
    EXPECT_EQ(text_of(k, u"CURRENTBUILD"), u"22631");
    EXPECT_EQ(RegCloseKey(k), static_cast<LSTATUS>(ERROR_SUCCESS));
}

TEST_F(RegistrySim, DefaultMachineLooksLikeWindows11) {
    HKEY k = open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    EXPECT_NE(text_of(k, u"ProductName"), u"<missing>");
    EXPECT_EQ(text_of(k, u"DisplayVersion"), u"23H2");
    // The size goes in as the capacity of the buffer and comes out as the bytes stored. Starting
    // ubr at 0 lets the later check show that a value was written.
    DWORD type = 0, ubr = 0, size = sizeof ubr;
    EXPECT_EQ(RegQueryValueExW(k, u"UBR", nullptr, &type, reinterpret_cast<BYTE*>(&ubr), &size),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    EXPECT_GT(ubr, 0u);
    RegCloseKey(k);

    HKEY cpu = open(HKEY_LOCAL_MACHINE, u"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0");
    EXPECT_NE(text_of(cpu, u"ProcessorNameString"), u"<missing>");
    RegCloseKey(cpu);

    // Reads through the simulator's own interface, which takes narrow strings and needs no open
    // handle. The result may be empty, hence the ASSERT before it is dereferenced.
    auto mem = sim::registry_get_value(
        HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}\\0000",
        "HardwareInformation.qwMemorySize");
    ASSERT_TRUE(mem);
    EXPECT_EQ(mem->type, REG_QWORD);
    EXPECT_EQ(mem->data.size(), 8u);
}

TEST_F(RegistrySim, MissingKeyAndValue) {
    // Starts as a non-null dummy to show that a failed open overwrites the handle with null.
    HKEY k = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Nope", 0, KEY_READ, &k),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(k, nullptr);
    // This key does exist, so the error below is about the value alone; a missing key and a
    // missing value share the same code.
    HKEY run = open(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(run, u"Finwhirl", nullptr, &type, nullptr, &size),
              static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(run);
}

TEST_F(RegistrySim, QuerySizesFollowWindows) {
    // Five bytes are queried three ways: without a buffer, with 2 bytes and with 8. All three
    // report size 5, but the short buffer gets ERROR_MORE_DATA.
    sim::registry_set_value(HKEY_CURRENT_USER, "T", "v", REG_BINARY, {1, 2, 3, 4, 5});
    HKEY k = open(HKEY_CURRENT_USER, u"T");
    DWORD type = 0, size = 0;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, nullptr, &size), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(type, REG_BINARY);
    BYTE small[2] = {};
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, small, &size), static_cast<LSTATUS>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 5u);
    BYTE big[8] = {};
    // Has to be set again before the call, because the previous query left the needed size, 5, in
    // it.
    size = sizeof big;
    EXPECT_EQ(RegQueryValueExW(k, u"v", nullptr, &type, big, &size), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(big[4], 5);
    RegCloseKey(k);
}

TEST_F(RegistrySim, SubKeysEnumerateInFoldedOrder) {
    // Created out of order on purpose. Plain character order would put "Properties" before "b", as
    // capitals sort first; ignoring case puts it last.
    for (char const* name : {"b", "A", "0001", "0000", "Properties"}) sim::registry_create_key(HKEY_CURRENT_USER, std::string("E\\") + name);
    HKEY k = open(HKEY_CURRENT_USER, u"E");
    std::vector<std::u16string> names;
    WCHAR buf[64];
    LSTATUS rc = ERROR_SUCCESS;
    DWORD i = 0;
    for (;; ++i) {
        // Reset on each pass: it goes in as the capacity and comes back as the name's length
        // without the terminator, which is what the string below is built from.
        DWORD n = 64;
        rc = RegEnumKeyExW(k, i, buf, &n, nullptr, nullptr, nullptr, nullptr);
        // Any error ends the loop, so the check after it makes sure the end of the list was the
        // cause.
        if (rc != ERROR_SUCCESS) break;
        names.emplace_back(buf, n);
    }
    EXPECT_EQ(rc, static_cast<LSTATUS>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"0000", u"0001", u"A", u"b", u"Properties"}));
    DWORD n = 4;  // "Properties" needs 11 with its terminator
    EXPECT_EQ(RegEnumKeyExW(k, 4, buf, &n, nullptr, nullptr, nullptr, nullptr), static_cast<LSTATUS>(ERROR_MORE_DATA));
    RegCloseKey(k);
}

TEST_F(RegistrySim, AccessRightsAreChecked) {
    sim::registry_set_text(HKEY_CURRENT_USER, "T", "v", "x");
    // Rights belong to the handle, not the key. This one may only query values, so setting,
    // deleting and enumerating are refused. "T" has no subkeys, yet enumeration reports denied
    // access and not the end of the list, so rights are checked first.
    HKEY read = open(HKEY_CURRENT_USER, u"T", KEY_QUERY_VALUE);
    BYTE one = 1;
    EXPECT_EQ(RegSetValueExW(read, u"v", 0, REG_BINARY, &one, 1), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(RegDeleteValueW(read, u"v"), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    WCHAR buf[8];
    DWORD n = 8;
    EXPECT_EQ(RegEnumKeyExW(read, 0, buf, &n, nullptr, nullptr, nullptr, nullptr),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    // The reverse case: a handle that may only set values cannot even ask for a value's size.
    HKEY write = open(HKEY_CURRENT_USER, u"T", KEY_SET_VALUE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(write, u"v", nullptr, nullptr, nullptr, &size),
              static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    RegCloseKey(read);
    RegCloseKey(write);
}

TEST_F(RegistrySim, CreateReportsDispositionAndDeletedKeysGoStale) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"New\\Deep", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &k, &disposition),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(disposition, 1u);  // created
    HKEY again = nullptr;
    // The other spelling names the same key, so the call opens it and the disposition changes from
    // 1 to 2.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"new\\deep", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &again, &disposition),
              static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(disposition, 2u);  // opened
    // Deleting the parent takes "Deep" with it while two handles to it are still open.
    sim::registry_delete_key(HKEY_CURRENT_USER, "New");
    BYTE one = 1;
    EXPECT_EQ(RegSetValueExW(k, u"v", 0, REG_BINARY, &one, 1), 1018);  // ERROR_KEY_DELETED
    // A handle to a deleted key can no longer be written through but still has to be closed, and
    // that works exactly once.
    EXPECT_EQ(RegCloseKey(k), static_cast<LSTATUS>(ERROR_SUCCESS));
    EXPECT_EQ(RegCloseKey(k), static_cast<LSTATUS>(ERROR_INVALID_HANDLE));
    RegCloseKey(again);
    // Zero shows that handles to deleted keys are released as well and that the refused second
    // close did not upset the count.
    EXPECT_EQ(sim::registry_open_handles(), 0u);
}

TEST_F(RegistrySim, FailureKnobsHitOnlyTheirKey) {
    sim::registry_create_key(HKEY_CURRENT_USER, "A\\B");
    // The failure is set in lower case and must still match. It hits the key by its full path and
    // also when opened relative to "A", while "A" itself opens normally.
    sim::registry_fail_open(HKEY_CURRENT_USER, "a\\b", ERROR_ACCESS_DENIED);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"A\\B", 0, KEY_READ, &k), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    HKEY a = open(HKEY_CURRENT_USER, u"A");
    EXPECT_EQ(RegOpenKeyExW(a, u"B", 0, KEY_READ, &k), static_cast<LSTATUS>(ERROR_ACCESS_DENIED));
    sim::registry_clear_failures();
    // The same handle to "A" works once the failures are cleared, and only this last open gives a
    // "B" handle to close.
    EXPECT_EQ(RegOpenKeyExW(a, u"B", 0, KEY_READ, &k), static_cast<LSTATUS>(ERROR_SUCCESS));
    RegCloseKey(k);
    RegCloseKey(a);
}

}  // namespace
