#pragma once
// The framework's page scripts, carried in the program from their .js files beside this header
// (see fw_embed in CMakeLists.txt). page_api.h turns them into the scripts pages receive.

#include <cstdint>
#include <span>

namespace webview {

std::span<std::uint8_t const> carried_page_object();   // page_object.js
std::span<std::uint8_t const> carried_opener_click();  // opener_click.js

}  // namespace webview
