/*
 * Checks that a responder passes its first answer, success or failure, to the callback and ignores
 * later ones, even through a copy.
 */
#include <gtest/gtest.h>

#include "platform/webview/app.h"

namespace {

// A command is answered exactly once: whatever comes after the first answer is dropped.
TEST(Responder, AnswersOnce) {
    struct Row {
        char const* name;
        void (*first)(webview::Responder&);
        bool ok;
        webview::Json value;
    } const rows[] = {
        {"resolve", [](webview::Responder& r) { r.resolve(42); }, true, 42},
        {"reject", [](webview::Responder& r) { r.reject("nope"); }, false, "nope"},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::pair<bool, webview::Json>> got;
        webview::Responder r([&](bool ok, webview::Json v) { got.emplace_back(ok, std::move(v)); });
        EXPECT_FALSE(r.answered());
        row.first(r);
        webview::Responder copy = r;  // copies share the answer
        // One late answer goes through the copy and one through the original, so both handles must
        // see the first.
        copy.resolve("late");
        r.reject("later");
        EXPECT_TRUE(copy.answered());
        // A fatal check, because got[0] below would be out of range had the callback never run.
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].first, row.ok);
        EXPECT_EQ(got[0].second, row.value);
    }
}

}  // namespace
