/*
 * Checks the single process-wide record of a download batch, first through the service functions
 * and then through the commands that wrap them. A claim starts the batch, reports update its
 * progress and time stamp, and an end stops it while keeping the last figures. A running batch
 * that has been silent for more than 30000 ms counts as abandoned, so another claim may take it
 * over. Time comes from a clock the tests move by hand, which lets them compare stamps exactly.
 */
#include "src/services/download_batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/base/virtual_clock.h"
#include "unit/stores/stores_fixture.h"

namespace {

using services::AssetBatch;

// The record outlives a single test, so it is reset on both sides. The clock goes in before the
// first reset and comes out after the last, and is removed in TearDown because it is a member that
// dies with the fixture.
class DownloadBatch : public ::testing::Test {
protected:
    void SetUp() override {
        base::set_clock(&m_clock);
        services::reset_asset_batch();
    }
    void TearDown() override {
        services::reset_asset_batch();
        base::set_clock(nullptr);
    }
    std::uint64_t now() const { return services::batch_now_ms(); }
    // Without auto-advance time stands still between explicit moves, so a stamp taken inside a
    // call equals now() read before or after it.
    base::VirtualClock m_clock{base::VirtualClock::Options{.auto_advance = false}};
};

TEST_F(DownloadBatch, StartsIdle) {
    AssetBatch const b = services::batch_get();
    EXPECT_FALSE(b.running);
    EXPECT_EQ(b.done, 0u);
    EXPECT_EQ(b.total, 0u);
    EXPECT_EQ(b.current, "");
    EXPECT_EQ(b.at_ms, 0u);
}

TEST_F(DownloadBatch, WallClockInMilliseconds) {
    // Nanoseconds are cut down, not rounded: the trailing 999999 would otherwise give 124 at the
    // end instead of 123. A time before the epoch becomes 0 rather than wrapping to a huge
    // unsigned value.
    m_clock.set_unix_ns(1'767'225'600'123'999'999);
    EXPECT_EQ(services::batch_now_ms(), 1'767'225'600'123u);
    m_clock.set_unix_ns(-5);
    EXPECT_EQ(services::batch_now_ms(), 0u);
}

TEST_F(DownloadBatch, SecondClaimWhileFreshIsRefused) {
    std::uint64_t const t0 = now();
    EXPECT_TRUE(services::batch_claim());
    EXPECT_FALSE(services::batch_claim());
    AssetBatch const b = services::batch_get();
    EXPECT_TRUE(b.running);
    EXPECT_EQ(b.at_ms, t0);
}

// A claim, then a report, then `wait` ms, then a second claim: it wins only past 30000 ms, and a
// won claim starts from zero.
TEST_F(DownloadBatch, ClaimAfterSilenceTakesOverOnlyWhenStale) {
    // Silence is counted from the report, not from the claim: with a wait of 29999 the claim is
    // already 30999 ms old, yet the second one is refused. Exactly 30000 is still fresh.
    struct Row {
        std::uint64_t wait;
        bool second_claim;
    } const rows[] = {{0, false}, {29'999, false}, {30'000, false}, {30'001, true}, {90'000, true}};
    for (auto const& r : rows) {
        SCOPED_TRACE(r.wait);
        // Each row ends with a running batch, which would make the next row's first claim fail.
        services::reset_asset_batch();
        ASSERT_TRUE(services::batch_claim());
        m_clock.advance(1'000);
        services::batch_set(3, 9, "fish.webp");
        m_clock.advance(r.wait);
        EXPECT_EQ(services::batch_claim(), r.second_claim);
        AssetBatch const b = services::batch_get();
        EXPECT_TRUE(b.running);
        if (r.second_claim) {
            EXPECT_EQ(b.done, 0u);
            EXPECT_EQ(b.total, 0u);
            EXPECT_EQ(b.current, "");
            EXPECT_EQ(b.at_ms, now());
        } else {
            EXPECT_EQ(b.done, 3u);
            EXPECT_EQ(b.current, "fish.webp");
            // A refused claim must not refresh the stamp, or repeated attempts would keep a dead
            // batch alive for good.
            EXPECT_EQ(b.at_ms, now() - r.wait);
        }
    }
}

TEST_F(DownloadBatch, SetWithoutClaimStartsRunningAndKeepsFresh) {
    services::batch_set(1, 2, "a");
    EXPECT_TRUE(services::batch_get().running);
    // Each report restarts the 30000 ms.
    m_clock.advance(20'000);
    // At the claim below, 40000 ms have passed since the first report but just 20000 since this
    // one, so the batch is still fresh.
    services::batch_set(2, 2, "b");
    m_clock.advance(20'000);
    EXPECT_FALSE(services::batch_claim());
    EXPECT_TRUE(services::batch_get().running);
}

TEST_F(DownloadBatch, EndKeepsLastProgressAndStampsTime) {
    ASSERT_TRUE(services::batch_claim());
    services::batch_set(7, 10, "koi.png");
    m_clock.advance(500);
    std::uint64_t const end_at = now();
    services::batch_end();
    m_clock.advance(10);
    AssetBatch const b = services::batch_get();
    EXPECT_FALSE(b.running);
    EXPECT_EQ(b.done, 7u);
    EXPECT_EQ(b.total, 10u);
    EXPECT_EQ(b.current, "koi.png");
    // The stamp is the moment of the end, 500 ms after the report, and not the moment of reading,
    // 10 ms later still.
    EXPECT_EQ(b.at_ms, end_at);
    // After an end, a new claim wins at once.
    EXPECT_TRUE(services::batch_claim());
}

TEST_F(DownloadBatch, GetOnStaleBatchClearsRunningInTheRecord) {
    services::batch_set(1, 5, "x");
    std::uint64_t const set_at = now();
    m_clock.advance(30'001);
    EXPECT_FALSE(services::batch_get().running);
    // Time set back to the report's moment: the batch would be fresh again, but get already
    // cleared it, so it stays idle.
    m_clock.set_unix_ns(static_cast<std::int64_t>(set_at) * 1'000'000);
    AssetBatch const b = services::batch_get();
    EXPECT_FALSE(b.running);
    // Clearing the flag leaves the stamp at the last report; it does not count as an end.
    EXPECT_EQ(b.at_ms, set_at);
}

TEST_F(DownloadBatch, ClockSetBackKeepsRunningBatchFresh) {
    ASSERT_TRUE(services::batch_claim());
    std::int64_t const claimed_ns = m_clock.unix_ns();
    // The stamp now lies in the future. A plain unsigned "now minus stamp" would wrap to an
    // enormous age and let a second claim steal a live batch, so a negative age has to count as
    // fresh.
    m_clock.set_unix_ns(claimed_ns - 3'600'000'000'000);  // one hour back
    m_clock.advance(60'000);                              // still 59 minutes before the claim
    EXPECT_FALSE(services::batch_claim());
    EXPECT_TRUE(services::batch_get().running);
}

TEST_F(DownloadBatch, ConcurrentClaimsHaveOneWinner) {
    constexpr int claimants = 16;
    std::atomic<int> winners{0};
    // The threads spin on this flag so that their claims fall as close together as possible;
    // without it the early ones could finish before the last is started.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < claimants; ++i)
        threads.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            if (services::batch_claim()) ++winners;
        });
    go = true;
    // The lambdas hold references to locals, so every thread must be joined before the count is
    // read and the function returns.
    for (auto& t : threads) t.join();
    EXPECT_EQ(winners.load(), 1);
}

TEST_F(DownloadBatch, JsonHasTheFiveFields) {
    // 4294967295 is the largest 32-bit unsigned value and must appear in the JSON as that number,
    // not as -1.
    AssetBatch const b{true, 4, 4294967295u, "日本.png", 1'767'225'600'000};
    webview::Json const j = services::batch_to_json(b);
    EXPECT_EQ(j, webview::Json::parse(R"({"running":true,"done":4,"total":4294967295,)"
                                      R"("current":"日本.png","at_ms":1767225600000})"));
}

}  // namespace

namespace {

using stores_test::invoke;

TEST_F(DownloadBatch, CommandsAnswerThroughTheResponder) {
    auto claim = invoke(services::cmd_asset_batch_claim);
    // A count of 1 means the command answered exactly once. A refused claim is still a successful
    // answer, with the value false.
    EXPECT_EQ(claim.count, 1);
    EXPECT_TRUE(claim.ok);
    EXPECT_EQ(claim.value, true);
    EXPECT_EQ(invoke(services::cmd_asset_batch_claim).value, false);

    // The surplus key "x" is ignored rather than refused.
    auto set = invoke(services::cmd_asset_batch_set, {{"done", 2}, {"total", 8}, {"current", "lotus.webp"}, {"x", 1}});
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.value, nullptr);

    auto get = invoke(services::cmd_asset_batch_get);
    EXPECT_TRUE(get.ok);
    EXPECT_EQ(get.value, services::batch_to_json(AssetBatch{true, 2, 8, "lotus.webp", now()}));

    auto end = invoke(services::cmd_asset_batch_end);
    EXPECT_EQ(end.count, 1);
    EXPECT_EQ(end.value, nullptr);
    EXPECT_EQ(invoke(services::cmd_asset_batch_get).value["running"], false);
}

// "asset_batch_set" with arguments the reader refuses: rejected, and the record is untouched.
TEST_F(DownloadBatch, SetWithBadArgumentsChangesNothing) {
    services::batch_set(1, 2, "kept");
    AssetBatch const before = services::batch_get();
    // Moving the clock makes a wrongly refreshed stamp visible: at_ms would then differ by 5.
    m_clock.advance(5);
    // The numbers fail by being negative, one past the 32-bit maximum (4294967296) or fractional;
    // the other rows leave out a field or pass null for the text.
    webview::Json const rows[] = {
        {{"done", -1}, {"total", 2}, {"current", "x"}},
        {{"done", 4294967296}, {"total", 2}, {"current", "x"}},
        {{"done", 1.5}, {"total", 2}, {"current", "x"}},
        {{"done", 1}, {"current", "x"}},
        {{"done", 1}, {"total", 2}, {"current", nullptr}},
        {{"done", 1}, {"total", 2}},
    };
    for (auto const& args : rows) {
        SCOPED_TRACE(args.dump());
        auto a = invoke(services::cmd_asset_batch_set, args);
        EXPECT_EQ(a.count, 1);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.value.is_string());
        EXPECT_TRUE(a.value.get<std::string>().starts_with("invalid args `")) << a.value;
        AssetBatch const now_b = services::batch_get();
        EXPECT_EQ(now_b.done, before.done);
        EXPECT_EQ(now_b.current, before.current);
        EXPECT_EQ(now_b.at_ms, before.at_ms);
    }
    // The largest allowed value passes, and done may exceed total: the two are not checked against
    // each other.
    EXPECT_EQ(invoke(services::cmd_asset_batch_set, {{"done", 4294967295u}, {"total", 0}, {"current", ""}}).ok, true);
    EXPECT_EQ(services::batch_get().done, 4294967295u);
}

}  // namespace
