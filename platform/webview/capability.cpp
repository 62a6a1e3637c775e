// The page capability check and the opener's address scope.

#include "platform/webview/context.h"

namespace webview {

bool glob_match(std::string_view pattern, std::string_view text) {
    // Greedy match with one backtrack point, the last "*": linear enough for labels and addresses.
    std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // A mismatch after a "*" lets that star take one more character and retries: with
            // "a*b" and "acb", the "b" fails on "c", so t moves to 2 and the "b" then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Just trailing stars may be left over, so "main" fits "main*" but not "main-*".
    return p == pattern.size();
}

bool capability_allows(Capability const& cap, std::string const& area, std::string const& op, std::string const& label,
                       bool local) {
    auto it = cap.table.find({area, op});
    // An operation without a table entry is refused, and so is one whose grants all fail below.
    if (it == cap.table.end()) return false;
    for (auto const& grant : it->second) {
        // A local-only grant is passed over for other pages, but a later grant in the list may
        // still match.
        if (grant.local_only && !local) continue;
        for (auto const& pattern : grant.windows) {
            if (glob_match(pattern, label)) return true;
        }
    }
    return false;
}

bool opener_allows(Capability const& cap, std::string const& url) {
    for (auto const& pattern : cap.opener_allow) {
        if (glob_match(pattern, url)) return true;
    }
    return false;
}

}  // namespace webview
