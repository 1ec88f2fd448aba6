#pragma once
// Line-end conversions for text shown in editors and text boxes, which work
// on LF alone, and the files they came from, which may use CR LF or CR.

#include <string>
#include <string_view>

namespace support {

// CR LF and a lone CR each become one LF.
inline std::string to_lf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Every LF becomes CR LF; the text is taken to hold LF line ends only.
inline std::string lf_to_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

}  // namespace support
