# Writes a file into a C++ source as a byte array, so the program needs no file beside it at run
# time. The source defines `std::span<std::uint8_t const> NAMESPACE::FUNCTION()`, declared in HEADER.
#   cmake -DINPUT=icons/icon.ico -DOUTPUT=tray_icon_ico.cpp -DHEADER=src/shell/tray.h
#         -DNAMESPACE=shell -DFUNCTION=carried_tray_icon -P embed_bytes.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the file readable by tools.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.
#include \"${HEADER}\"

namespace ${NAMESPACE} {
namespace {
constexpr std::uint8_t carried_bytes[${size}] = {
${bytes}
};
}  // namespace

std::span<std::uint8_t const> ${FUNCTION}() { return carried_bytes; }

}  // namespace ${NAMESPACE}
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
