#include "platform/base/file.h"

#include "platform/base/text.h"

namespace base {

Result<std::string> read_text_file(std::filesystem::path const& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes.error();
    if (!to_utf16_strict(*bytes)) return make_error(std::string(not_utf8_text));
    return bytes;
}

}  // namespace base
