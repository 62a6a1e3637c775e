/*
 * Resolves a URL reference against a base URL. split cuts both into views of the caller's text,
 * resolve_url takes each part from one or the other, and remove_dot_segments tidies a path that
 * came from the reference or was merged with it. The parts are then joined again with their
 * separators.
 */
#include "platform/base/http_client.h"

#include <optional>

namespace base {
namespace {

// An optional tells an absent part from an empty one: "/p?" has an empty query, which keeps its
// "?" and replaces the base's query. The views are valid only while the split text lives.
struct UrlParts {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

bool is_scheme(std::string_view s) {
    if (s.empty() || !((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) return false;
    for (char c : s) {
        bool const ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The order matters: a fragment may contain "?", and a query may contain ":" or "/", so both are
// cut off before the scheme and authority are looked for.
UrlParts split(std::string_view url) {
    UrlParts p;
    if (auto hash = url.find('#'); hash != std::string_view::npos) {
        p.fragment = url.substr(hash + 1);
        url = url.substr(0, hash);
    }
    if (auto q = url.find('?'); q != std::string_view::npos) {
        p.query = url.substr(q + 1);
        url = url.substr(0, q);
    }
    // Without a slash, find gives npos, which is above any colon position. In "a/b:c" the colon
    // comes after a slash, so the whole text stays a path.
    if (auto colon = url.find(':'); colon != std::string_view::npos && colon < url.find('/') &&
                                    is_scheme(url.substr(0, colon))) {
        p.scheme = url.substr(0, colon);
        url = url.substr(colon + 1);
    }
    if (url.starts_with("//")) {
        auto end = url.find('/', 2);
        p.authority = url.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
        url = end == std::string_view::npos ? std::string_view() : url.substr(end);
    }
    p.path = url;
    return p;
}

// Drops "." and ".." segments, as the reference resolution of URLs does.
std::string remove_dot_segments(std::string_view in) {
    // "/a/b/../c" moves "/a" and "/b" to the output, then "/../" cuts it back to "/a" and "/c"
    // follows, giving "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.starts_with("../")) in.remove_prefix(3);
        else if (in.starts_with("./")) in.remove_prefix(2);
        else if (in.starts_with("/./")) in.remove_prefix(2);
        else if (in == "/.") in = "/";
        else if (in.starts_with("/../") || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // With nothing left to cut, ".." is simply dropped: "/../x" becomes "/x".
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        }
        else if (in == "." || in == "..") in = {};
        else {
            // The search skips a leading slash; finding that one would consume nothing and loop
            // forever.
            auto next = in.find('/', in[0] == '/' ? 1 : 0);
            out += in.substr(0, next);
            in = next == std::string_view::npos ? std::string_view() : in.substr(next);
        }
    }
    return out;
}

}  // namespace

std::string resolve_url(std::string_view base_url, std::string_view reference) {
    UrlParts const b = split(base_url);
    UrlParts r = split(reference);
    UrlParts t;
    std::string path;
    if (r.scheme) {
        t = r;
        path = remove_dot_segments(r.path);
    }
    else {
        t.scheme = b.scheme;
        if (r.authority) {
            t.authority = r.authority;
            path = remove_dot_segments(r.path);
            t.query = r.query;
        }
        else {
            t.authority = b.authority;
            if (r.path.empty()) {
                path = b.path;
                t.query = r.query ? r.query : b.query;
            }
            else {
                if (r.path[0] == '/') path = remove_dot_segments(r.path);
                else if (b.authority && b.path.empty()) path = remove_dot_segments("/" + std::string(r.path));
                else {
                    // The reference replaces what follows the base's last slash: "/a/b" and "../c"
                    // merge to "/a/../c", then "/c".
                    auto slash = b.path.rfind('/');
                    std::string merged(slash == std::string_view::npos ? std::string_view() : b.path.substr(0, slash + 1));
                    merged += r.path;
                    path = remove_dot_segments(merged);
                }
                t.query = r.query;
            }
        }
    }
    // The base's fragment is never carried over.
    t.fragment = r.fragment;
    std::string out;
    if (t.scheme) out.append(*t.scheme).append(":");
    if (t.authority) out.append("//").append(*t.authority);
    out += path;
    if (t.query) out.append("?").append(*t.query);
    if (t.fragment) out.append("#").append(*t.fragment);
    return out;
}

}  // namespace base
