#include "src/services/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

#include "platform/base/file.h"
#include "platform/base/os_error.h"
#include "platform/base/text.h"
#include "platform/win32/sim/tools_sim.h"
#include "src/services/harden.h"
#include "unit/stores/posix_files.h"
#include "unit/stores/stores_fixture.h"

namespace {

namespace fs = std::filesystem;
using stores_test::Answer;
using stores_test::FileSizeCap;
using stores_test::invoke;
using stores_test::mode_of;

constexpr std::uint64_t idle_deadline_ms = 60'000;

fs::path backups() { return stores_test::documents() / "Finwhirl" / "backup"; }
fs::path settings_file() { return stores_test::user_data() / "settings.json"; }

void put_file(fs::path const& p, std::string const& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::vector<std::string> listed() {
    Answer a = invoke(services::cmd_pond_backup_list);
    EXPECT_TRUE(a.ok);
    return a.value.get<std::vector<std::string>>();
}

Answer save(std::string const& name, std::string const& json = "{}") {
    return invoke(services::cmd_pond_backup_save, {{"name", name}, {"json", json}});
}

// Each test starts with no settings file and an empty backup folder.
class Stores : public ::testing::Test {
protected:
    void SetUp() override { clean(); }
    void TearDown() override {
        EXPECT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
        clean();
    }
    static void clean() {
        std::error_code ec;
        fs::remove_all(backups(), ec);
        fs::remove_all(settings_file(), ec);
        fs::create_directories(stores_test::user_data(), ec);
        services::reset_hardening();
        win::sim::reset_tools();
    }
};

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

TEST_F(Stores, SettingsFileIsOwnerOnlyFromCreationAndHardenedOnce) {
    mode_t const old_mask = ::umask(0);
    Answer w = invoke(services::cmd_settings_write, {{"json", "{}"}});
    ::umask(old_mask);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(mode_of(settings_file()), 0600u);
    ASSERT_TRUE(invoke(services::cmd_settings_write, {{"json", "{\"a\":1}"}}).ok);
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    auto const lines = win::sim::tool_command_lines(win::sim::SystemTool::Icacls);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(base::to_utf16(settings_file().string())), std::u16string::npos);
}

// settings.json exists but cannot be read as text: the page gets the error, never null.
TEST_F(Stores, SettingsUnreadableIsAnError) {
    struct Row {
        char const* what;
        void (*make)();
        std::string error;
    } const rows[] = {
        {"not UTF-8", [] { put_file(settings_file(), "{\"a\":\"\xC3\x28\"}"); }, "stream did not contain valid UTF-8"},
        {"a folder", [] { fs::create_directories(settings_file()); }, base::os_error_text(EISDIR)},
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

TEST_F(Stores, SettingsWriteFailingHalfWayKeepsTheOldFile) {
    ASSERT_TRUE(invoke(services::cmd_settings_write, {{"json", "{\"old\":true}"}}).ok);
    Answer a;
    {
        FileSizeCap cap(100);
        a = invoke(services::cmd_settings_write, {{"json", std::string(10'000, ' ') + "{}"}});
    }
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, "settings write: " + base::os_error_text(EFBIG));
    EXPECT_EQ(invoke(services::cmd_settings_read).value, "{\"old\":true}");
    EXPECT_EQ(stores_test::count_entries(stores_test::user_data()), 1u) << "a temporary file stayed behind";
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
    EXPECT_EQ(w.value, "settings dir: " + base::os_error_text(ENOTDIR));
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
    fs::path const expected = backups() / "我的_池塘.pond";
    EXPECT_EQ(a.value, expected.string());
    EXPECT_EQ(mode_of(expected), 0600u);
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
        {"x.pond", base::os_error_text(ENOENT)},  // a listed name looks for x.pond.pond
        {"never saved", base::os_error_text(ENOENT)},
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
    EXPECT_EQ(listed(), (std::vector<std::string>{"b.pond", "ab.pond", "a.pond", "B.pond", "A.pond"}));
}

TEST_F(Stores, ListTakesOnlyPondNamesAndCountsFolders) {
    fs::create_directories(backups() / "00.pond");  // a folder named like a backup
    for (std::string n : {"notes.txt", "x.POND", "pond", "\xFF.pond"}) put_file(backups() / n, "x");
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
    EXPECT_EQ(a.value, base::os_error_text(ENOTDIR));
    EXPECT_TRUE(listed().empty());
    fs::remove(backups());
}

TEST_F(Stores, EachSavedBackupIsHardened) {
    ASSERT_TRUE(save("a").ok);
    ASSERT_TRUE(save("b").ok);
    ASSERT_TRUE(save("a").ok);
    ASSERT_TRUE(services::wait_hardening_idle(idle_deadline_ms));
    EXPECT_EQ(win::sim::tool_command_lines(win::sim::SystemTool::Icacls).size(), 2u);
}

}  // namespace
