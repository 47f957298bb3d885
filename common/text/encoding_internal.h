#pragma once

#include <string>
#include <string_view>

namespace text::detail {

// Windows-1252 bytes as UTF-8, appended to `out`.
void appendUtf8From1252(std::string_view bytes, std::string& out);

}  // namespace text::detail
