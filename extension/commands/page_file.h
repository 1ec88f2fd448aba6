#pragma once
// The page files the browser loads: UTF-8 with a byte-order mark, written
// whole, their folder made when missing.

#include <string>
#include <string_view>

namespace extension::commands {

// Creates the file's folder and its parents, then writes EF BB BF and the
// text. A failed attempt is retried once; the second failure raises
// EInOutError naming the file.
void WriteUtf8TextFile(const std::string& file_name, std::string_view text);

}  // namespace extension::commands
