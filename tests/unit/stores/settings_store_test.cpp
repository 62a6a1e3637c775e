#include "src/services/settings_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/base/file.h"
#include "platform/base/os_error.h"
#include "unit/stores/settings_fixture.h"
#ifndef _WIN32
#include "unit/stores/posix_files.h"
#endif

// (settings_store_sim_test.cpp holds the cases that need the simulated icacls, file modes or a
// full disk.)

namespace {

using namespace settings_test;

// sanitize_backup_name: what each kind of character becomes.
TEST(SanitizeBackupName, KeepsLettersDigitsAndThreeMarks) {
    struct Row {
        std::string name;
        std::string stem;
    } const rows[] = {
        {"", ""},
        {"pond-1.v2_final", "pond-1.v2_final"},
        {"../x\\y:z", ".._x_y_z"},
        {"C:\\Users\\me\\pond", "C__Users_me_pond"},
        {"我的池塘", "我的池塘"},
        {"我的 池塘🐟", "我的_池塘_"},
        {"👨‍👩‍👧", "_____"},  // three emoji joined by two zero-width joiners: five characters
        {"a!b@c#d$e%", "a_b_c_d_e_"},
        {"tab\tline\n", "tab_line_"},
        {"ＡＢ！", "ＡＢ_"},           // full-width letters stay, full-width punctuation does not
        {"٣٤५", "٣٤५"},              // decimal digits of other scripts (Nd)
        {"x²½", "x²½"},                // other numbers (No)
        {"Ⅻ〇", "Ⅻ〇"},               // letter numbers (Nl)
        {"e\xCC\x81", "e_"},           // a combining accent is not a letter
        {"ा", "ा"},                    // a vowel sign is Alphabetic
        {"\xFF" "a", "_a"},            // an invalid byte is one replaced character
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(services::sanitize_backup_name(r.name), r.stem);
    }
}

// Windows device names, which open a device in any folder and with any extension.
TEST(SanitizeBackupName, PrefixesWindowsDeviceNames) {
    struct Row {
        std::string name;
        std::string stem;
    } const rows[] = {
        {"CON", "_CON"},       {"nul", "_nul"},       {"Aux", "_Aux"},         {"PRN", "_PRN"},
        {"COM1", "_COM1"},     {"com0", "_com0"},     {"LPT9", "_LPT9"},       {"COM¹", "_COM¹"},
        {"lpt³", "_lpt³"},     {"con.tar.gz", "_con.tar.gz"}, {"NUL.", "_NUL."},
        {"COM10", "COM10"},    {"CONSOLE", "CONSOLE"}, {"x.con", "x.con"},     {"COM", "COM"},
        {"LPT⁴", "LPT⁴"},      {"CON ", "CON_"},      {"_CON", "_CON"},        {"COM1x", "COM1x"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(services::sanitize_backup_name(r.name), r.stem);
    }
}

TEST_F(Stores, SettingsAbsentIsNull) {
    Answer a = invoke(services::cmd_settings_read);
    EXPECT_EQ(a.count, 1);
    EXPECT_TRUE(a.ok);
    EXPECT_TRUE(a.value.is_null());
}

TEST_F(Stores, SettingsWriteThenReadGivesTheTextBack) {
    for (std::string text : {"{\"lang\":\"zh\",\"fish\":12}", "not json at all", "", "鲤鱼 🐟\n"}) {
        SCOPED_TRACE(text);
        Answer w = invoke(services::cmd_settings_write, {{"json", text}});
        EXPECT_EQ(w.count, 1);
        EXPECT_TRUE(w.ok) << w.value;
        EXPECT_TRUE(w.value.is_null());
        EXPECT_EQ(base::read_file(settings_file()).value_or("<none>"), text);
        Answer r = invoke(services::cmd_settings_read);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, text);
    }
}

// settings.json exists but cannot be read as text: the page gets the error, never null.
TEST_F(Stores, SettingsUnreadableIsAnError) {
    struct Row {
        char const* what;
        void (*make)();
        std::string error;
    } const rows[] = {
        {"not UTF-8", [] { put_file(settings_file(), "{\"a\":\"\xC3\x28\"}"); }, "stream did not contain valid UTF-8"},
        {"a folder", [] { fs::create_directories(settings_file()); }, base::os_error_text(fwtest::error_is_folder)},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        std::error_code ec;
        fs::remove_all(settings_file(), ec);
        r.make();
        Answer a = invoke(services::cmd_settings_read);
        EXPECT_EQ(a.count, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, r.error);
    }
}

TEST_F(Stores, SettingsFolderThatCannotBeCreated) {
    // The user-data folder would have to be created below a regular file.
    fs::path const blocker = stores_test::stores_home().root() / "blocker";
    put_file(blocker, "x");
    stores_test::stores_home().set("FINWHIRL_USERDATA_DIR", (blocker / "userdata").string());
    Answer w = invoke(services::cmd_settings_write, {{"json", "{}"}});
    Answer r = invoke(services::cmd_settings_read);
    stores_test::stores_home().set("FINWHIRL_USERDATA_DIR", stores_test::user_data().string());
    fs::remove(blocker);
    EXPECT_FALSE(w.ok);
    // std::filesystem's own error: with mingw-w64's library an errno code on Windows too.
    EXPECT_EQ(w.value, "settings dir: " + base::os_error_text(std::make_error_code(std::errc::not_a_directory)));
    // A read after the failed first write finds no settings. A path through a regular file cannot
    // hold a settings file either, so that too counts as absent rather than unreadable.
    EXPECT_TRUE(r.ok) << r.value;
    EXPECT_TRUE(r.value.is_null());
}

TEST_F(Stores, CommandsRejectMissingArguments) {
    struct Row {
        void (*cmd)(webview::CommandCall&);
        webview::Json args;
        std::string key;
    } const rows[] = {
        {services::cmd_settings_write, webview::Json::object(), "json"},
        {services::cmd_settings_write, {{"json", 5}}, "json"},
        {services::cmd_pond_backup_save, {{"json", "{}"}}, "name"},
        {services::cmd_pond_backup_save, {{"name", "a"}}, "json"},
        {services::cmd_pond_backup_read, {{"name", nullptr}}, "name"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.args.dump());
        Answer a = invoke(r.cmd, r.args);
        EXPECT_EQ(a.count, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.value.get<std::string>().starts_with("invalid args `" + r.key + "`")) << a.value;
    }
    EXPECT_FALSE(fs::exists(settings_file()));
    EXPECT_TRUE(listed().empty());
}

TEST_F(Stores, BackupSaveAnswersItsPathAndReadGivesTheText) {
    Answer a = save("我的 池塘", "{\"koi\":3}");
    ASSERT_TRUE(a.ok) << a.value;
    fs::path const expected = backups() / base::path_from_utf8("我的_池塘.pond");
    EXPECT_EQ(a.value, base::path_to_utf8(expected));
#ifndef _WIN32  // file modes are POSIX's; Windows' owner-only DACL is checked in tests/wine
    EXPECT_EQ(stores_test::mode_of(expected), 0600u);
#endif
    EXPECT_EQ(invoke(services::cmd_pond_backup_read, {{"name", "我的 池塘"}}).value, "{\"koi\":3}");

    // Saving under the same name replaces the file.
    ASSERT_TRUE(save("我的 池塘", "{\"koi\":4}").ok);
    EXPECT_EQ(invoke(services::cmd_pond_backup_read, {{"name", "我的_池塘"}}).value, "{\"koi\":4}");
    EXPECT_EQ(listed(), std::vector<std::string>{"我的_池塘.pond"});

    // A device name is stored and read back under its prefixed stem.
    ASSERT_TRUE(save("NUL", "{\"d\":1}").ok);
    EXPECT_TRUE(fs::exists(backups() / "_NUL.pond"));
    EXPECT_EQ(invoke(services::cmd_pond_backup_read, {{"name", "NUL"}}).value, "{\"d\":1}");

    // The longest name the folder takes (255 bytes with ".pond") can be saved.
    std::string const longest(250, 'k');
    ASSERT_TRUE(save(longest).ok);
    EXPECT_EQ(invoke(services::cmd_pond_backup_read, {{"name", longest}}).value, "{}");

    // A path-like name stays inside the backup folder.
    Answer p = save("../../escape", "x");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(fs::path(p.value.get<std::string>()).parent_path(), backups());
}

// pond_backup_read of names that have no file.
TEST_F(Stores, BackupReadFailuresCarryTheErrorText) {
    ASSERT_TRUE(save("x").ok);
    put_file(backups() / "bad.pond", "\xFF\xFE");
    struct Row {
        std::string name;
        std::string error;
    } const rows[] = {
        {"x.pond", base::os_error_text(fwtest::error_not_found)},  // a listed name looks for x.pond.pond
        {"never saved", base::os_error_text(fwtest::error_not_found)},
        {"bad", "stream did not contain valid UTF-8"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        Answer a = invoke(services::cmd_pond_backup_read, {{"name", r.name}});
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.value, r.error);
    }
}

TEST_F(Stores, PruneKeepsTheFiveGreatestNames) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(save(std::to_string(i)).ok);
    EXPECT_EQ(listed(), (std::vector<std::string>{"5.pond", "4.pond", "3.pond", "2.pond", "1.pond"}));
    ASSERT_TRUE(save("6").ok);
    EXPECT_EQ(listed(), (std::vector<std::string>{"6.pond", "5.pond", "4.pond", "3.pond", "2.pond"}));
}

TEST_F(Stores, PruneNeverDeletesTheBackupJustSaved) {
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(save(std::to_string(i)).ok);
    Answer a = save("0", "{\"newest\":true}");  // sorts lowest of all
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.value, (backups() / "0.pond").string());
    EXPECT_EQ(listed(), (std::vector<std::string>{"5.pond", "4.pond", "3.pond", "2.pond", "0.pond"}));
    EXPECT_EQ(invoke(services::cmd_pond_backup_read, {{"name", "0"}}).value, "{\"newest\":true}");
}

TEST_F(Stores, ListOrderIsBytewiseGreatestFirst) {
    for (std::string n : {"b", "B", "a", "A", "", "ab"}) ASSERT_TRUE(save(n).ok);
    // Upper case sorts before lower case; ".pond" (the empty name) is a backup too. Six saved,
    // so the lowest (".pond") went in the last prune.
#ifdef _WIN32
    // Windows' names compare without case: "B" replaced "b" and "A" replaced "a", so four remain,
    // ".pond" with them.
    std::vector<std::string> folded = listed();
    for (auto& n : folded) std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(folded, (std::vector<std::string>{"b.pond", "ab.pond", "a.pond", ".pond"}));
#else
    EXPECT_EQ(listed(), (std::vector<std::string>{"b.pond", "ab.pond", "a.pond", "B.pond", "A.pond"}));
#endif
}

TEST_F(Stores, ListTakesOnlyPondNamesAndCountsFolders) {
    fs::create_directories(backups() / "00.pond");  // a folder named like a backup
    for (std::string n : {"notes.txt", "x.POND", "pond"}) put_file(backups() / n, "x");
#ifndef _WIN32  // a name that is no UTF-8: Windows' names are UTF-16 and cannot be made so
    put_file(backups() / "\xFF.pond", "x");
#endif
    put_file(backups() / ".pond", "{}");
    EXPECT_EQ(listed(), (std::vector<std::string>{"00.pond", ".pond"}));

    // Six backups and the folder: the prune cannot delete the folder, takes the next lowest names
    // and leaves the other files alone.
    for (int i = 1; i <= 5; ++i) ASSERT_TRUE(save(std::to_string(i)).ok);
    EXPECT_EQ(listed(), (std::vector<std::string>{"5.pond", "4.pond", "3.pond", "2.pond", "1.pond", "00.pond"}));
    EXPECT_TRUE(fs::is_directory(backups() / "00.pond"));
    EXPECT_TRUE(fs::exists(backups() / "notes.txt"));
    EXPECT_TRUE(fs::exists(backups() / "x.POND"));
}

TEST_F(Stores, BackupFolderThatIsAFile) {
    fs::create_directories(backups().parent_path());
    put_file(backups(), "not a folder");
    Answer a = save("x");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, base::os_error_text(fwtest::error_not_a_folder));
    EXPECT_TRUE(listed().empty());
    fs::remove(backups());
}

}  // namespace
