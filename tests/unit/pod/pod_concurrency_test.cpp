// Pod and key commands from many threads at once, while hardening workers are still busy with the
// cache's files: every put survives, every read sees a whole asset, and no lock order deadlocks.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/base/virtual_clock.h"
#include "platform/win32/sim/tools_sim.h"
#include "src/services/pod_commands.h"
#include "tests/unit/pod/pod_test_support.h"

namespace {

using namespace services;
using pod_test::key_of;
using pod_test::page_asset;
using pod_test::plain_of;

class PodConcurrency : public pod_test::PodHome {
protected:
    void SetUp() override {
        base::set_clock(&m_clock);
        // icacls takes a second of clock time, so the hardening workers are still running while
        // the commands go on.
        win::sim::ToolKnob slow;
        slow.hang_ms = 1000;
        win::sim::set_tool_knob(win::sim::SystemTool::Icacls, slow);
        PodHome::SetUp();
    }
    void TearDown() override {
        PodHome::TearDown();  // waits for the hardening workers
        win::sim::reset_tools();
        base::set_clock(nullptr);
    }
    base::VirtualClock m_clock;
};

TEST_F(PodConcurrency, CommandsFromManyThreads) {
    auto const key = key_of(21);
    set_key(key);
    constexpr int writers = 4, names_each = 6, rounds = 2;
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    auto fail = [&](std::string const& what) {
        ADD_FAILURE() << what;
        ++failures;
    };

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            for (int round = 0; round < rounds; ++round) {
                for (int n = 0; n < names_each; ++n) {
                    std::string const name = "w" + std::to_string(w) + "/asset-" + std::to_string(n);
                    // The second round grows every asset past its slot, so slots move.
                    auto const a = page_asset(key, plain_of(round == 0 ? 500 : 70'000, static_cast<std::uint8_t>(w * 16 + n)));
                    if (auto st = asset_pod_put(name, a.sha, a.data_b64); !st) fail(name + ": " + st.error().message);
                    auto back = asset_pod_plain(name);
                    if (!back || !back->has_value() || **back != pod_test::b64(a.plain)) fail(name + ": plain differs");
                    if (!asset_pod_has(name).value_or(false)) fail(name + ": not there");
                }
            }
        });
    }
    // Readers of the whole cache, and the key commands, which take the key lock without the pod lock.
    threads.emplace_back([&] {
        while (!done) {
            PodHealth const h = asset_pod_health();
            if (h.exists && (!h.keyed || h.entries > writers * names_each)) fail("health out of bounds");
        }
    });
    threads.emplace_back([&] {
        std::string const text = pod_test::b64(key);
        while (!done) {
            if (!asset_set_key(text)) fail("set key");
            auto loaded = asset_load_key();
            if (!loaded || !*loaded) fail("load key");
        }
    });
    threads.emplace_back([&] {
        while (!done) (void)asset_meta_write("{\"n\":1}");
    });
    for (int w = 0; w < writers; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
    for (std::size_t i = writers; i < threads.size(); ++i) threads[i].join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(asset_pod_health().entries, static_cast<std::uint32_t>(writers * names_each));
    for (int w = 0; w < writers; ++w)
        for (int n = 0; n < names_each; ++n) {
            std::string const name = "w" + std::to_string(w) + "/asset-" + std::to_string(n);
            auto back = asset_pod_plain(name);
            ASSERT_TRUE(back && back->has_value()) << name;
            EXPECT_EQ(**back, pod_test::b64(plain_of(70'000, static_cast<std::uint8_t>(w * 16 + n)))) << name;
        }
}

}  // namespace
