#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>

#include "platform/webview/single_instance.h"
#include "tests/support/temp_home.h"

namespace {
namespace fs = std::filesystem;

// Collects hand-overs as the guard's thread delivers them.
struct Inbox {
    std::mutex m;
    std::condition_variable cv;
    std::vector<webview::HandOver> got;
    void push(webview::HandOver h) {
        {
            std::lock_guard lock(m);
            got.push_back(std::move(h));
        }
        cv.notify_all();
    }
    std::vector<webview::HandOver> wait_for(std::size_t n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return got.size() >= n; });
        return got;
    }
};

TEST(SingleInstance, ChannelPathFollowsTheRuntimeDirectory) {
    fwtest::TempHome home;
    EXPECT_EQ(*webview::single_instance_socket_path("org.finwhirl.pond"), home.runtime() / "org.finwhirl.pond.sock");
    // Characters that could leave the directory or confuse a shell never reach the name.
    EXPECT_EQ(*webview::single_instance_socket_path("../x y"), home.runtime() / ".._x_y.sock");
    home.set("XDG_RUNTIME_DIR", std::nullopt);
    fs::path const folder = home.tmp() / ("org.finwhirl.pond-" + std::to_string(::getuid()));
    EXPECT_EQ(*webview::single_instance_socket_path("org.finwhirl.pond"), folder / "org.finwhirl.pond.sock");
    struct stat st {};
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Without a runtime directory, whatever stands where the private folder goes (another user's
// folder or listener, a file, a link, a folder of ours left open to others) is stepped around or
// tightened: the program claims, and its channel lies in a folder of its own user that no one
// else can enter.
TEST(SingleInstance, PlantedObjectsInTheSharedFolderAreSteppedAround) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to plant another user's objects";
    std::string const name = "org.test.planted";
    struct Row {
        char const* what;
        std::function<void(fs::path const&)> plant;
    };
    auto foreign_dir = [](fs::path const& at) {
        fs::create_directory(at);
        ::chmod(at.c_str(), 0777);
        ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
    };
    std::vector<Row> const rows = {
        {"another user's folder", foreign_dir},
        {"another user's folder holding a listener", [&](fs::path const& at) {
             foreign_dir(at);
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             std::strncpy(addr.sun_path, (at / (name + ".sock")).c_str(), sizeof addr.sun_path - 1);
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ASSERT_EQ(::listen(fd, 1), 0);  // left open: it listens for the rest of the test
         }},
        {"a file", [](fs::path const& at) { std::ofstream(at) << "x"; }},
        {"a link to another user's folder", [&](fs::path const& at) {
             fs::path target = at;
             target += ".target";
             foreign_dir(target);
             fs::create_directory_symlink(target, at);
         }},
        {"a folder of ours open to all", [](fs::path const& at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0777);
         }},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.what);
        fwtest::TempHome home;
        home.set("XDG_RUNTIME_DIR", std::nullopt);
        row.plant(home.tmp() / (name + "-" + std::to_string(::getuid())));
        auto claim = webview::claim_single_instance(name, {}, [](webview::HandOver) {});
        ASSERT_TRUE(claim) << claim.error().message;
        EXPECT_TRUE(claim->guard);
        auto sock = webview::single_instance_socket_path(name);
        ASSERT_TRUE(sock);
        struct stat st {};
        ASSERT_EQ(::lstat(sock->parent_path().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::getuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// The first claim serves; a second hands its arguments and directory over and is told so.
TEST(SingleInstance, SecondClaimHandsOver) {
    fwtest::TempHome home;
    Inbox inbox;
    auto first = webview::claim_single_instance("org.test.handover", {{"first"}, "/"},
                                                [&](webview::HandOver h) { inbox.push(std::move(h)); });
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(first->guard);
    EXPECT_FALSE(first->handed_over);

    fs::path sock = *webview::single_instance_socket_path("org.test.handover");
    struct stat st {};
    ASSERT_EQ(::stat(sock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    webview::HandOver mine{{"--flag", "参数", ""}, "/some/dir"};
    auto second = webview::claim_single_instance("org.test.handover", mine, [](webview::HandOver) {
        ADD_FAILURE() << "the second process must not serve";
    });
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(second->handed_over);
    EXPECT_FALSE(second->guard);
    auto got = inbox.wait_for(1);
    EXPECT_EQ(got[0].args, mine.args);
    EXPECT_EQ(got[0].cwd, mine.cwd);

    // Once the first one is gone, the next claim serves again.
    first->guard.reset();
    EXPECT_FALSE(fs::exists(sock));
    auto third = webview::claim_single_instance("org.test.handover", {}, [](webview::HandOver) {});
    ASSERT_TRUE(third);
    EXPECT_TRUE(third->guard);
}

// Another user's process that reaches the channel (here a socket opened up on purpose) is not
// heard: only the same user can hand over.
TEST(SingleInstance, OtherUsersAreNotHeard) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    fwtest::TempHome home;
    ::chmod(home.root().c_str(), 0755);
    ::chmod(home.runtime().c_str(), 0755);
    Inbox inbox;
    auto first = webview::claim_single_instance("org.test.peer", {}, [&](webview::HandOver h) { inbox.push(h); });
    ASSERT_TRUE(first);
    fs::path sock = *webview::single_instance_socket_path("org.test.peer");
    ::chmod(sock.c_str(), 0666);

    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0) ::_exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(3);
        char const msg[] = R"({"args":["foreign"],"cwd":"/"})";
        // The server may already have closed on us: no SIGPIPE for the write.
        [[maybe_unused]] auto n = ::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char ack[4];
        ::_exit(::read(fd, ack, sizeof ack) <= 0 ? 0 : 4);  // closed or reset without an answer
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Hand-overs are served one at a time, so the foreign one was dealt with before this one.
    auto ours = webview::claim_single_instance("org.test.peer", {{"ours"}, "/"}, [](webview::HandOver) {});
    ASSERT_TRUE(ours);
    auto got = inbox.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].args, std::vector<std::string>{"ours"});
}

}  // namespace
