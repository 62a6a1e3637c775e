# Writes the carried tray icon (an icon file) into a C++ source as a byte array, so the program
# needs no file beside it at run time.
#   cmake -DINPUT=icons/icon.ico -DOUTPUT=tray_icon_ico.cpp -P embed_tray_icon.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the file readable by tools.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"src/shell/tray.h\"

namespace shell {
namespace {
constexpr std::uint8_t tray_icon_ico[${size}] = {
${bytes}
};
}  // namespace

std::span<std::uint8_t const> carried_tray_icon() { return tray_icon_ico; }

}  // namespace shell
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
