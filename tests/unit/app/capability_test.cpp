/*
 * Checks the permission table returned by app::build_capability, both by reading its rows and by
 * asking webview::capability_allows and webview::opener_allows about it. The table maps an (area,
 * operation) pair to a list of grants, and each grant holds window labels and a local-only flag.
 * The tests share one table, built on first use and only read afterwards, so they can run in any
 * order. Counts and lists are compared exactly, so a grant added or removed in the application
 * needs a matching change here.
 */
#include "src/app/capability.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

// The function-local static is built on the first call and shared from then on. It is handed out
// as const because a change made by one test would carry over into the next.
webview::Capability const& capability() {
    static webview::Capability const cap = app::build_capability();
    return cap;
}

TEST(Capability, GrantsOneHundredAndOneOperationsByArea) {
    std::map<std::string, int> per_area;
    // Counts keys, not grants: window.is_decorated has two grants but adds one to "window". A new
    // area starts at zero when it is first indexed.
    for (auto const& [key, grants] : capability().table) per_area[key.first] += 1;
    // Whole maps are compared, so an area absent from this list fails just as a wrong count does.
    // The ten counts add up to the 101 rows checked below.
    EXPECT_EQ(per_area, (std::map<std::string, int>{{"app", 8},
                                                    {"event", 4},
                                                    {"image", 5},
                                                    {"menu", 22},
                                                    {"path", 8},
                                                    {"resources", 1},
                                                    {"tray", 12},
                                                    {"webview", 6},
                                                    {"window", 33},
                                                    {"opener", 2}}));
    EXPECT_EQ(capability().table.size(), 101u);
}

TEST(Capability, EveryGrantIsForLocalPagesOfTheFourWindows) {
    std::set<std::pair<std::string, std::string>> doubled;
    for (auto const& [key, grants] : capability().table) {
        SCOPED_TRACE(key.first + "." + key.second);
        // With an empty list the loop below would run zero times and check nothing.
        ASSERT_FALSE(grants.empty());
        for (auto const& grant : grants) {
            EXPECT_TRUE(grant.local_only);
            // Vector equality also fixes the order of the labels, so a reordered list fails too.
            EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "naming", "owmkey", "settings"}));
        }
        EXPECT_LE(grants.size(), 2u);
        // Collects the operations granted twice; the set below names the four expected, which
        // leaves exactly one grant for each other key.
        if (grants.size() == 2) doubled.insert(key);
    }
    EXPECT_EQ(doubled, (std::set<std::pair<std::string, std::string>>{
                           {"event", "emit"}, {"event", "listen"}, {"window", "is_decorated"}, {"window", "is_fullscreen"}}));
}

// capability_allows over the whole table: every entry passes in the four windows for local pages,
// and in no other window and for no other origin.
TEST(Capability, AllowsGrantedOperationsOnlyInTheFourWindowsForLocalPages) {
    for (auto const& [key, grants] : capability().table) {
        auto const& [area, op] = key;
        SCOPED_TRACE(area + "." + op);
        for (char const* label : {"main", "naming", "owmkey", "settings"}) {
            // The two calls differ only in the last argument, so the origin alone turns a pass
            // into a refusal.
            EXPECT_TRUE(webview::capability_allows(capability(), area, op, label, true)) << label;
            EXPECT_FALSE(webview::capability_allows(capability(), area, op, label, false)) << label << ", other origin";
        }
        // Near misses of real labels: another case, a longer name with a valid start, and a bare
        // "*". Labels must match in full, and "*" is no wildcard here.
        for (char const* label : {"", "Main", "main2", "settings-2", "*", "other"})
            EXPECT_FALSE(webview::capability_allows(capability(), area, op, label, true)) << "\"" << label << "\"";
    }
}

TEST(Capability, CallsThePagesMakeArePassed) {
    struct Row {
        char const* label;
        char const* area;
        char const* op;
    } const rows[] = {
        {"naming", "event", "emit"},     {"naming", "window", "close"},  {"owmkey", "event", "emit_to"},
        {"main", "webview", "create_webview_window"}, {"settings", "window", "close"},
        {"settings", "app", "version"}, {"main", "event", "listen"},    {"settings", "opener", "open_url"},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.label) + ": " + row.area + "." + row.op);
        EXPECT_TRUE(webview::capability_allows(capability(), row.area, row.op, row.label, true));
    }
}

// Besides operations that have no row, the last rows hold malformed pairs: an empty operation, an
// empty area, and "window.close" joined into the area, which must not be split into the granted
// window.close.
TEST(Capability, RefusesOperationsWithoutAnEntry) {
    struct Row {
        char const* area;
        char const* op;
    } const rows[] = {
        {"window", "show"},           {"window", "hide"},           {"window", "set_position"},
        {"window", "set_size"},       {"window", "set_focus"},      {"window", "minimize"},
        {"window", "maximize"},       {"window", "set_title"},      {"window", "set_decorations"},
        {"window", "start_dragging"}, {"webview", "set_webview_position"}, {"webview", "set_webview_size"},
        {"webview", "set_webview_zoom"}, {"webview", "webview_hide"}, {"webview", "clear_all_browsing_data"},
        {"app", "default_window_icon"}, {"opener", "open_path"},    {"desktop_background", "attach"},
        {"desktop_background", "detach"}, {"desktop_background", "set_wallpaper"}, {"window", ""},
        {"", "close"},                {"window.close", ""},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(std::string(row.area) + "." + row.op);
        // The labels are granted ones and the page is local, so only the missing entry can cause
        // the refusal.
        for (char const* label : {"main", "naming", "owmkey", "settings"})
            EXPECT_FALSE(webview::capability_allows(capability(), row.area, row.op, label, true)) << label;
    }
    // Reads the keys themselves, so an operation of this area that the rows above do not name
    // would be caught as well.
    for (auto const& [key, grants] : capability().table) EXPECT_NE(key.first, "desktop_background");
}

TEST(Capability, OpenerScopeAllowsMailTelephoneAndWebAddressesOnly) {
    EXPECT_EQ(capability().opener_allow, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
    struct Row {
        char const* url;
        bool allowed;
    } const rows[] = {
        {"https://home.openweathermap.org/api_keys", true},
        {"http://example.com/", true},
        {"https://", true},
        {"mailto:someone@example.com", true},
        {"tel:+49301234567", true},
        {"file:///etc/passwd", false},
        {"ftp://example.com/file", false},
        {"javascript:alert(1)", false},
        {"finwhirl://settings", false},
        {"xhttps://example.com", false},
        {" https://example.com", false},
        {"http:/example.com", false},
        {"", false},
    };
    for (Row const& row : rows) {
        SCOPED_TRACE(row.url);
        EXPECT_EQ(webview::opener_allows(capability(), row.url), row.allowed);
    }
}

}  // namespace
