// The page object's own logic, run in a script engine (node) with a stand-in window and binding:
// requests and replies, events and listeners, and what the host's delivery expressions do.

#include "platform/webview/page_api.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::json;

// The shell's status is 0 only when node was found and ran; its output is discarded to keep the
// test log readable.
bool node_available() { return ::system("node --version >/dev/null 2>&1") == 0; }

// Runs `body` after the framework's scripts in a fresh script context whose binding records
// every message in `sent`; the script's `out` object comes back.
Json run_in_page(std::string const& body, bool with_binding = true) {
    // The result is printed in the exit hook, after the event loop has drained, so it also holds
    // what late callbacks stored. The uncaughtException hook keeps an error thrown in a callback
    // from ending the process and records it. `window` is the sandbox itself, so a global and a
    // property of `window` are the same thing. The body runs inside an async function, which lets
    // it use await; if it throws, the text lands in `out.failed`.
    std::string const harness = R"JS(
const vm = require('vm');
const out = {};
process.on('uncaughtException', (e) => { (out.uncaught = out.uncaught || []).push(e.message); });
process.on('exit', () => { process.stdout.write(JSON.stringify(out)); });
const sent = [];
const sandbox = { console, setTimeout, URL, out, sent };
sandbox.window = sandbox;
sandbox.addEventListener = () => {};
if (@@WITH@@) sandbox[@@BINDING@@] = (text) => sent.push(JSON.parse(text));
vm.createContext(sandbox);
vm.runInContext(@@LABEL@@ + @@SCRIPTS@@, sandbox);
vm.runInContext('(async () => {' + @@BODY@@ + '})().catch((e) => { out.failed = String(e); })', sandbox);
)JS";
    std::string text = harness;
    // Replaces the first occurrence only. The body's marker is the last one in the harness, so a
    // body that happens to contain marker text cannot capture the label or the scripts put in
    // after it. A marker absent from the harness makes replace throw out_of_range.
    auto put = [&](std::string const& marker, std::string const& value) {
        text.replace(text.find(marker), marker.size(), value);
    };
    put("@@WITH@@", with_binding ? "true" : "false");
    // Dumping a string as JSON gives a quoted, escaped literal that JavaScript reads back
    // unchanged, so scripts with quotes and line breaks fit into the harness.
    put("@@BINDING@@", Json(std::string(webview::page_binding_name)).dump());
    put("@@BODY@@", Json(body).dump());
    // The label script is joined in front of the page object and both run as one script, so the
    // label is set by the time the page object starts.
    put("@@LABEL@@", Json(webview::page_label_script("naming")).dump());
    put("@@SCRIPTS@@", Json(webview::page_object_script() + webview::opener_click_script()).dump());

    // The process id keeps test processes running side by side out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("page_object_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto file = dir / "harness.js";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(file) << text;
    std::string output;
    // Only standard output is captured. If the pipe cannot be opened, the output stays empty and
    // the parse check below reports it.
    if (FILE* p = ::popen(("node " + file.string()).c_str(), "r")) {
        char buf[4096];
        // Reads until end of file before pclose, so a result larger than one buffer arrives whole.
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) output.append(buf, n);
        ::pclose(p);
    }
    std::filesystem::remove_all(dir);
    // Parsing without exceptions turns bad output into a discarded value, which the check prints.
    // It is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    Json result = Json::parse(output, nullptr, false);
    EXPECT_FALSE(result.is_discarded()) << output;
    return result;
}

class PageObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running at all.
        if (!node_available()) GTEST_SKIP() << "node is not installed";
    }
};

// Text the host could not read (a lone surrogate, as in a name cut inside an emoji) is sent as
// U+FFFD, in values and keys alike; whole pairs pass unchanged.
TEST_F(PageObjectTest, LoneSurrogatesAreSentAsReplacementCharacters) {
    Json out = run_in_page(R"JS(
      const api = window.__FINWHIRL__;
      const cases = [
        ['cut \uD83D', 'cut \uFFFD'],
        ['\uDE00 tail', '\uFFFD tail'],
        ['\uDE00\uD83D', '\uFFFD\uFFFD'],
        ['whole \uD83D\uDE00', 'whole \uD83D\uDE00'],
        ['plain', 'plain'],
      ];
      out.rows = cases.map(([text, want], i) => {
        api.invoke('naming_save', { name: text, nested: [{ [text]: 1 }] });
        const args = sent[i].args;
        return args.name === want && Object.keys(args.nested[0])[0] === want;
      });
    )JS");
    // If the script failed before setting `rows`, the default null makes the comparison fail and
    // the dump shows why.
    EXPECT_EQ(out.value("rows", Json()), Json({true, true, true, true, true})) << out.dump();
}

// invoke and core.invoke send one message each and settle with the matching reply only.
TEST_F(PageObjectTest, RequestsSettleWithTheirReplies) {
    // The replies come in reverse order, with a stray id between them and a second reply for the
    // first request, so a match by order of arrival would fail.
    Json out = run_in_page(R"JS(
      const api = window.__FINWHIRL__;
      out.label = api.window.getCurrent().label;
      out.labelLeftOnWindow = '__finwhirlLabel' in window;
      const p = api.invoke('settings_read', { a: 1 });
      const q = api.core.invoke('window', 'close', {});
      const [m1, m2] = sent;
      out.messages = [m1, m2];
      api.__receive({ kind: 'reply', id: m2.id, ok: false, error: 'not allowed: window.close' });
      api.__receive({ kind: 'reply', id: 9999, ok: true, value: 'stray' });
      api.__receive({ kind: 'reply', id: m1.id, ok: true, value: { x: 2 } });
      api.__receive({ kind: 'reply', id: m1.id, ok: true, value: 'second reply' });
      out.value = await p;
      try { await q; out.rejected = 'resolved'; } catch (e) { out.rejected = e; }
      const w = api.webviewWindow.create('owmkey', { url: 'owmkey.html?lang=en', width: 420 });
      out.create = sent[2];
      api.__receive({ kind: 'reply', id: sent[2].id, ok: true, value: null });
      out.created = (await w).label;
      out.noArgs = (api.app.getVersion(), sent[3]);
    )JS");
    EXPECT_EQ(out["label"], "naming");
    EXPECT_EQ(out["labelLeftOnWindow"], false);
    EXPECT_EQ(out["messages"][0], (Json{{"id", 1}, {"kind", "cmd"}, {"name", "settings_read"}, {"args", {{"a", 1}}}}));
    EXPECT_EQ(out["messages"][1],
              (Json{{"id", 2}, {"kind", "fw"}, {"area", "window"}, {"op", "close"}, {"args", Json::object()}}));
    EXPECT_EQ(out["value"], (Json{{"x", 2}}));
    // The rejection is the host's text itself; an Error object would come through JSON without its
    // message.
    EXPECT_EQ(out["rejected"], "not allowed: window.close");
    EXPECT_EQ(out["create"]["area"], "webview");
    EXPECT_EQ(out["create"]["op"], "create_webview_window");
    // The label travels in the same object as the window's options.
    EXPECT_EQ(out["create"]["args"], (Json{{"label", "owmkey"}, {"url", "owmkey.html?lang=en"}, {"width", 420}}));
    EXPECT_EQ(out["created"], "owmkey");
    // Ids count up from 1 in each fresh context, so the fourth message has id 4; a call without
    // arguments still sends an empty object.
    EXPECT_EQ(out["noArgs"], (Json{{"id", 4}, {"kind", "fw"}, {"area", "app"}, {"op", "version"}, {"args", Json::object()}}));
    EXPECT_FALSE(out.contains("failed")) << out.dump();
}

// Listeners of one event share one listen message; a failing handler does not starve the next;
// the last unlisten tells the host.
TEST_F(PageObjectTest, EventsReachEveryListenerUntilUnlistened) {
    // The second `un1()` must change nothing: b still receives payload 2, and no early unlisten is
    // sent. No reply is fed to the listen calls, so they have to settle without one.
    Json out = run_in_page(R"JS(
      const api = window.__FINWHIRL__;
      const got = [];
      const un1 = await api.event.listen('naming-result', (e) => { got.push(['a', e.payload]); throw new Error('boom'); });
      const un2 = await api.event.listen('naming-result', (e) => got.push(['b', e.event, e.payload]));
      api.__receive({ kind: 'event', event: 'naming-result', payload: { name: 'x' } });
      un1();
      un1();
      api.__receive({ kind: 'event', event: 'naming-result', payload: 2 });
      un2();
      api.__receive({ kind: 'event', event: 'naming-result', payload: 3 });
      api.__receive({ kind: 'event', event: 'other', payload: 4 });
      out.got = got;
      out.sent = sent;
      try { await api.event.listen('x', 'not a function'); } catch (e) { out.badHandler = e; }
      await api.event.emitTo('main', 'owmkey-result', { key: 'k' });
    )JS");
    EXPECT_EQ(out["got"], Json::parse(R"([["a",{"name":"x"}],["b","naming-result",{"name":"x"}],["b","naming-result",2]])"));
    // `out.sent` refers to the live array, which is serialized at exit, so the later emit appears
    // too. The refused listen on `x` leaves no message.
    EXPECT_EQ(out["sent"], Json::parse(R"([{"kind":"listen","event":"naming-result"},
                                            {"kind":"unlisten","event":"naming-result"},
                                            {"kind":"emit","event":"owmkey-result","payload":{"key":"k"},"target":"main"}])"));
    EXPECT_EQ(out["badHandler"], "listen: the handler is not a function");
    EXPECT_EQ(out["uncaught"], Json::array({"boom"})) << "the handler's error is reported, not swallowed";
}

// Without the binding (a page the engine did not set up) calls fail in the page, not silently.
TEST_F(PageObjectTest, CallsRejectWithoutTheBinding) {
    // The `resolved` markers tell a call that wrongly succeeded from one that never settled, whose
    // key would be absent.
    Json out = run_in_page(R"JS(
      const api = window.__FINWHIRL__;
      try { await api.invoke('diag_log', { lines: [] }); out.invoke = 'resolved'; } catch (e) { out.invoke = e; }
      try { await api.event.emit('x', 1); out.emit = 'resolved'; } catch (e) { out.emit = e; }
      try { await api.event.listen('x', () => {}); out.listen = 'resolved'; } catch (e) { out.listen = e; }
    )JS",
                           false);
    for (char const* key : {"invoke", "emit", "listen"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(out[key], "the host cannot be reached from this page");
    }
}

// The host's delivery expression carries any message text intact, also text that would end a
// script literal or is not valid UTF-8.
TEST_F(PageObjectTest, DeliveryExpressionCarriesAnyText) {
    Json tricky = Json::object();
    tricky["quote"] = "\"'`</script><!--";
    tricky["separators"] = "a\u2028b\u2029c\n\x01d";
    tricky["cjk"] = "澜影相逢";
    // The JSON value stores these bytes unchecked, but a plain dump() of it would throw, so the
    // expression has to be built with replacement.
    std::string const invalid_utf8 = "x\xff\xfe";
    Json message = {{"kind", "event"}, {"event", "e"}, {"payload", tricky}};
    Json broken = {{"kind", "event"}, {"event", "e"}, {"payload", invalid_utf8}};
    std::string const good = webview::page_receive_expression(message);
    std::string const bad = webview::page_receive_expression(broken);
    // The loop variable is unsigned because bytes from 0x80 up would be negative in a signed char
    // and pass the check.
    for (unsigned char c : good + bad) ASSERT_LT(c, 0x80) << "the expression is not plain ASCII";

    // Each expression is dumped once more into a string literal, and eval then runs it as source
    // text, as a host would. The listener is registered first, since both deliveries follow at
    // once.
    Json out = run_in_page("const got = []; await window.__FINWHIRL__.event.listen('e', (e) => got.push(e.payload));" +
                           std::string("eval(") + Json(good).dump() + "); eval(" + Json(bad).dump() + ");" +
                           "out.got = got;");
    ASSERT_EQ(out["got"].size(), 2u) << out.dump();
    EXPECT_EQ(out["got"][0], tricky);
    // Each invalid byte becomes its own U+FFFD, three bytes in UTF-8: two bad bytes give two
    // replacements after the x.
    EXPECT_EQ(out["got"][1], "x\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
