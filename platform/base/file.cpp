/*
 * Builds checked text reads on read_file and one-call atomic writes on AtomicFileWriter, and
 * recognises the names of the temporary files.
 */
#include "platform/base/file.h"

#include "platform/base/text.h"

namespace base {

bool is_temporary_name(std::string_view name) {
    // The length test comes first, so ".tmp-a1B2c3" (5 + 6 characters) goes on to the letter check
    // and ".tmp-a1B2c" does not.
    if (name.size() != temporary_prefix.size() + temporary_random_letters || !name.starts_with(temporary_prefix))
        return false;
    for (char c : name.substr(temporary_prefix.size())) {
        bool const ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

Result<std::string> read_text_file(std::filesystem::path const& path) {
    auto bytes = read_file(path);
    if (!bytes) return bytes.error();
    // The conversion serves only as a check; the caller gets the original bytes.
    if (!to_utf16_strict(*bytes)) return make_error(std::string(not_utf8_text));
    return bytes;
}

Status write_file_atomic(std::filesystem::path const& path, std::string_view bytes) {
    auto writer = AtomicFileWriter::create(path);
    if (!writer) return writer.error();
    std::span<std::uint8_t const> const data(reinterpret_cast<std::uint8_t const*>(bytes.data()), bytes.size());
    // Returning early destroys the writer, which removes the temporary file.
    if (auto st = writer->write_at(0, data); !st) return st;
    return writer->commit();
}

}  // namespace base
