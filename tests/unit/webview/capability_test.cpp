/*
 * Table-driven checks of the webview permission rules: wildcard matching of text, whether a window
 * may run an operation, and which addresses may be opened. The last two tests each build the same
 * sample capability afresh, so a change to its entries must be matched in the expected columns of
 * both tables.
 */
#include <gtest/gtest.h>

#include "platform/webview/context.h"

namespace {

// A pattern must cover the whole text, and a star may take nothing, so "mailto:*" fits "mailto:".
// Literal pieces cannot share characters: "a*a" fits "aaa" but not "a".
TEST(GlobMatch, StarIsAnyRun) {
    struct Row {
        char const* pattern;
        char const* text;
        bool match;
    } const rows[] = {
        {"main", "main", true},          {"main", "mainx", false},      {"main", "mai", false},
        {"*", "", true},                 {"*", "anything", true},       {"https://*", "https://a.b/c", true},
        {"https://*", "http://a", false}, {"mailto:*", "mailto:", true}, {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},      {"*.localhost", "x.localhost", true}, {"**", "z", true},
        {"a*a", "aaa", true},            {"a*a", "a", false},           {"", "", true},
        {"", "x", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.pattern << " ~ " << r.text);
        EXPECT_EQ(webview::glob_match(r.pattern, r.text), r.match);
    }
}

webview::Capability sample_capability() {
    webview::Capability cap;
    cap.table[{"window", "close"}] = {webview::Grant{true, {"main", "settings"}}};
    // A true flag keeps a grant to local pages. One fitting grant is enough: a remote "naming"
    // passes through the second, while a remote "main" fails the first on origin and the second on
    // window.
    cap.table[{"event", "emit"}] = {webview::Grant{true, {"main"}}, webview::Grant{false, {"naming"}}};
    cap.opener_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
    return cap;
}

// capability_allows: an entry for the operation, and a grant whose origin kind and window fit.
TEST(CapabilityAllows, Table) {
    auto cap = sample_capability();
    struct Row {
        char const* area;
        char const* op;
        char const* label;
        bool local;
        bool allowed;
    } const rows[] = {
        {"window", "close", "main", true, true},
        {"window", "close", "settings", true, true},
        {"window", "close", "naming", true, false},   // no fitting window
        {"window", "close", "main", false, false},    // a foreign page
        {"window", "hide", "main", true, false},      // no entry
        {"event", "emit", "naming", false, true},     // a grant without the local rule
        {"event", "emit", "main", false, false},
        {"event", "emit", "owmkey", true, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.area << ":" << r.op << " from " << r.label << (r.local ? "" : " (remote)"));
        EXPECT_EQ(webview::capability_allows(cap, r.area, r.op, r.label, r.local), r.allowed);
    }
}

TEST(OpenerAllows, SchemesOfTheScope) {
    auto cap = sample_capability();
    struct Row {
        char const* url;
        bool allowed;
    } const rows[] = {
        {"https://openweathermap.example/api", true}, {"http://x", true}, {"mailto:a@b", true},
        {"tel:+123", true}, {"file:///etc/passwd", false}, {"ftp://x", false}, {"javascript:alert(1)", false},
        {"HTTPS://upper", false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.url);
        EXPECT_EQ(webview::opener_allows(cap, r.url), r.allowed);
    }
}

}  // namespace
