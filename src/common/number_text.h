#pragma once
// How the host's log lines write a floating-point number (a scale factor, a logical size): the
// shortest decimal form that reads back exactly, whole numbers without a fraction (1, 1.25, 1.5).

#include <charconv>
#include <string>

namespace common {

inline std::string number_text(double v) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

}  // namespace common
