/*
 * Parses absolute URLs into their components, writes them back as one normal string, and converts
 * between absolute file paths and file: URLs. Url::parse hands the text to Parser::run, a state
 * machine that reads one byte at a time, fills the private fields of a Url and calls serialise()
 * last, because str() and operator== read the string built there. Hosts leave the state machine as
 * raw text and go through parse_host, which picks between IPv6, opaque, domain and IPv4 forms.
 * url_from_file_path builds URL text and sends it through the same parser, while
 * file_path_from_url works from the parsed segments. is_safe_link stands apart and scans for a
 * scheme on its own.
 */
#include "support/url/url.h"

#include <array>
#include <cstring>
#include <limits>

#include <unicode/uidna.h>

#include "support/utf8/utf8.h"

namespace support::url {

namespace {

constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadIdn = "invalid international domain name";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kBadDomainChar = "invalid domain character";
constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

struct Fail {
  std::string_view reason;
};

bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Doubles as the digit test: -1 means not a hex digit. ipv4_number also uses it for decimal and
// octal, and compares the result with the radix.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-encode sets, as predicates over bytes. Every set holds the C0
// controls and everything above 0x7E (so all bytes of non-ASCII text).
enum class Set { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets nest: SpecialQuery and Path extend Query, and Userinfo extends Path, so a byte added to
// Query reaches those three too. Fragment is separate and leaves '#' alone. No set holds '%', so
// escapes already in the input pass through unchanged instead of becoming "%25".
bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case Set::C0: return false;
    case Set::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case Set::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case Set::SpecialQuery: return in_set(c, Set::Query) || c == '\'';
    case Set::Path: return in_set(c, Set::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case Set::Userinfo:
      return in_set(c, Set::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return false;
}

// The byte must be unsigned, since its upper four bits index kHex. For example, 0xC3 gives 12 and
// 3, written as "%C3".
void encode_byte(std::string& out, unsigned char c, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += static_cast<char>(c);
  }
}

void encode(std::string& out, std::string_view text, Set set) {
  for (char c : text) encode_byte(out, static_cast<unsigned char>(c), set);
}

// A '%' without two hex digits after it is kept as it stands, so "100%" and "%zz" come back
// unchanged. The result can hold bytes of any value, NUL and separators included, so callers check
// it after decoding.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Used to drop a port that the scheme implies. "file" has no entry, and file URLs do not pass
// through the Port state.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Being special changes the parse in several places: '\' counts as '/', an empty host is an error
// outside file URLs, the host is treated as a domain instead of opaque text, and the query also
// encodes the single quote.
bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// ---- Hosts ----------------------------------------------------------------

bool forbidden_host(unsigned char c) {
  switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Applied to a domain after percent-decoding and IDNA mapping, so a '%' found here is one that did
// not decode or that came out of decoding, as in "%25".
bool forbidden_domain(unsigned char c) { return forbidden_host(c) || c < 0x20 || c == '%' || c == 0x7F; }

// One IPv4 part: decimal, "0x" hex or "0" octal. Values are capped so that
// long inputs cannot overflow; the caller's range checks reject them.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  std::uint64_t value = 0;
  for (char c : part) {
    const int d = hex_value(c);
    if (d < 0 || static_cast<unsigned>(d) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(d);
    // Capping at 2^40 keeps the next step below 2^45 even in radix 16, far from 64-bit overflow,
    // and still above the largest limit in parse_ipv4, which is 2^32.
    if (value > (std::uint64_t{1} << 40)) value = std::uint64_t{1} << 40;
  }
  // A bare "0x" has no digits left after the prefix and yields 0.
  return value;
}

// Decides whether a domain must be an IPv4 address, by its last label alone; one trailing dot is
// ignored. "a.b.7" returns true and parse_ipv4 then rejects it, so such a name is an error and not
// a domain.
bool ends_in_number(std::string_view domain) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    parts.push_back(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // All-digit labels count even when they are not valid numbers. "09" fails as octal in
  // ipv4_number, yet it must still lead to the IPv4 error.
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    parts.push_back(input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Allows one trailing dot. An empty part elsewhere, as in "1..2", makes ipv4_number return none.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view p : parts) {
    auto n = ipv4_number(p);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::size_t n = numbers.size();
  // The last part may span 5 - n bytes, so its limit is 2^32 for one part, 2^24 for two, 2^16 for
  // three and 2^8 for four.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((address >> (8 * i)) & 0xFF);
    if (i) out += '.';
  }
  return out;
}

// Takes the text between the brackets and returns the shortened form with brackets added. Pieces
// are filled from the left; if "::" was seen, those after it are moved to the right end
// afterwards.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Yields -1 past the end, so the code below can look ahead without bounds checks.
  auto c = [&](std::size_t i) -> int { return i < input.size() ? static_cast<unsigned char>(input[i]) : -1; };
  if (c(p) == ':') {
    if (c(p + 1) != ':') return std::nullopt;
    p += 2;
    // "::" takes up one piece itself, and compress is the index just after it. A leading single
    // ':' was refused above.
    compress = ++piece;
  }
  while (c(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (c(p) == ':') {
      // A second "::" would leave the lengths of both gaps undefined.
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    // At most four hex digits are read, so the value fits 16 bits. A fifth digit is neither ':'
    // nor the end and is refused below.
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c(p) != -1 && hex_value(static_cast<char>(c(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c(p))));
      ++p;
      ++length;
    }
    if (c(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read as hex belong to a dotted IPv4 tail, so step back and read them again
      // as decimal. The tail needs two free pieces, hence the check that piece is at most 6.
      p -= length;
      if (piece > 6) return std::nullopt;
      std::size_t numbers_seen = 0;
      while (c(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (c(p) == -1 || !is_digit(static_cast<char>(c(p)))) return std::nullopt;
        while (c(p) != -1 && is_digit(static_cast<char>(c(p)))) {
          const int number = c(p) - '0';
          // -1 means no digit yet. A 0 followed by another digit is refused, so "01" is not
          // accepted, unlike in parse_ipv4, where it is octal.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c(p) == ':') {
      ++p;
      // A single ':' must be followed by something, so "1:" fails, while in "1::" the second ':'
      // is left for the next round to read as compression.
      if (c(p) == -1) return std::nullopt;
    } else if (c(p) != -1) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after "::" to the end, last one first, and swaps zeros into the gap. For
    // "::1", compress is 1 and piece is 2, so one swap exchanges address[7] with address[1] and
    // gives seven zeros and a 1.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // Serialise: the first longest run of two or more zero pieces becomes "::".
  std::size_t best_start = 8, best_len = 1;
  // best_len starts at 1, so a lone zero piece is written as "0". The strict comparison keeps the
  // earlier of two equal runs, and best_start stays 8, matching no index, when there is no run to
  // shorten.
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (i == best_start) {
      // The piece before the run has already written one ':', so one more completes the "::". At
      // index 0 nothing came before and both are needed.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::uint16_t v = address[i];
    char buf[4];
    int n = 0;
    // Digits come out lowest first into buf and are copied back in reverse. The do-while makes a
    // zero piece print "0" instead of nothing.
    do {
      buf[n++] = kHex[v & 15];
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v);
    while (n) out += buf[--n];
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Domain to ASCII with the standard's non-strict options.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // Plain ASCII names need only lower-casing, which avoids ICU. A label starting with "xn--" still
  // has to go through it, since its Punycode content must be checked.
  if (ascii) {
    std::string lowered;
    lowered.reserve(domain.size());
    for (char c : domain) lowered += lower(c);
    bool punycode = false;
    std::size_t start = 0;
    while (start <= lowered.size()) {
      // Tested at the start of each label and after lower-casing, so "a.XN--b" is found as well.
      if (lowered.compare(start, 4, "xn--") == 0) punycode = true;
      const std::size_t dot = lowered.find('.', start);
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (!punycode) return lowered;
  }
  // One converter for the process: it is immutable and safe to share
  // between threads once opened.
  static UIDNA* const idna = [] {
    // The result is kept for the life of the process, a failure included: if opening fails once,
    // later domains that need ICU are reported as invalid too.
    UErrorCode open_status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &open_status);
    return U_FAILURE(open_status) ? nullptr : opened;
  }();
  if (idna == nullptr) return std::nullopt;
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 4)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                     static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
    // Some characters map to long sequences; the first call told the size.
    status = U_ZERO_ERROR;
    info = UIDNA_INFO_INITIALIZER;
    out.assign(static_cast<std::size_t>(n), '\0');
    n = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
  }
  if (U_FAILURE(status) || n < 0 || static_cast<std::size_t>(n) > out.size()) return std::nullopt;
  // Hyphen placement and DNS lengths are not checked by the standard.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if ((info.errors & ~kIgnored) != 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  // Mapping can remove characters entirely; a domain made of just a soft hyphen (U+00AD) ends up
  // empty.
  if (out.empty()) return std::nullopt;
  return out;
}

// Either host is set, or reason says why not. The reasons are views of the constants at the top,
// so they outlive the result.
struct HostResult {
  std::optional<std::string> host;
  std::string_view reason;
};

// The order of steps matters. Brackets are tested first because an IPv6 host is not
// percent-decoded. For a domain, decoding comes before IDNA, and the forbidden characters are
// tested on the final text, so that "a%2Fb" is refused for the '/' it decodes to. The IPv4 test
// comes last, on the mapped name.
HostResult parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return {std::nullopt, kBadIpv6};
    auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
    if (!v6) return {std::nullopt, kBadIpv6};
    return {std::move(v6), {}};
  }
  if (opaque) {
    for (char c : input)
      if (forbidden_host(static_cast<unsigned char>(c))) return {std::nullopt, kBadDomainChar};
    std::string out;
    encode(out, input, Set::C0);
    return {std::move(out), {}};
  }
  const std::string domain = percent_decode(input);
  if (!utf8::is_valid(domain)) return {std::nullopt, kBadIdn};
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return {std::nullopt, kBadIdn};
  for (char c : *ascii)
    if (forbidden_domain(static_cast<unsigned char>(c))) return {std::nullopt, kBadDomainChar};
  if (ends_in_number(*ascii)) {
    auto v4 = parse_ipv4(*ascii);
    if (!v4) return {std::nullopt, kBadIpv4};
    return {std::move(v4), {}};
  }
  return {std::move(ascii), {}};
}

// ---- Paths ----------------------------------------------------------------

bool windows_drive_letter(std::string_view s) {
  // '|' is the old spelling of ':' in drive letters. The Path state rewrites it to ':', so stored
  // segments are tested with normalized_drive_letter.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool normalized_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }


bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// Dot segments also count in their escaped spelling. The path encoder leaves '%' alone, so "%2e"
// reaches this test as it was typed.
bool single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// Text that is not UTF-8 is taken with U+FFFD in place of each bad byte, as
// a decoder of the input would.
std::string scalar_text(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    if (static_cast<unsigned char>(in[i]) < 0x80) {
      out += in[i++];
      continue;
    }
    const utf8::Step s = utf8::step(in, i);
    if (s.code == utf8::kInvalidCode)
      out += "\xEF\xBF\xBD";
    else
      out.append(in.substr(i, s.length));
    i += s.length;
  }
  return out;
}

}  // namespace

// A friend of Url, which lets run() set the private fields and call serialise().
class Parser {
 public:
  static support::Result<Url> run(std::string_view raw);
};

support::Result<Url> Parser::run(std::string_view raw) {
  if (raw.size() > std::numeric_limits<std::uint32_t>::max()) return support::Error(std::string(kTooLong));
  // Leading and trailing C0 controls and spaces go; tabs and newlines
  // anywhere are removed.
  std::size_t b = 0, e = raw.size();
  while (b < e && static_cast<unsigned char>(raw[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(raw[e - 1]) <= 0x20) --e;
  // Tabs and line ends are removed before bad UTF-8 is replaced, so a sequence split by a newline
  // is joined first and then judged.
  std::string cleaned;
  cleaned.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') cleaned += raw[i];
  const std::string input = scalar_text(cleaned);

  enum class State {
    SchemeStart, Scheme, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, PathOrAuthority, Authority,
    Host, Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };
  Url url;
  State state = State::SchemeStart;
  // Collects the bytes of the component being read. States clear it when they hand over, except
  // where FileHost passes a drive letter on to Path.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  bool special = false;
  const std::size_t n = input.size();
  auto fail = [](std::string_view reason) { return support::Error(std::string(reason)); };

  // The step p counts one byte per round, and c is -1 at the end of the input. A state that does
  // --p makes the next state read the same byte again; this also works at the end, where the next
  // state sees -1 in turn and can finish its component.
  for (std::size_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : -1;
    auto remaining_starts_with = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
    switch (state) {
      case State::SchemeStart:
        if (c != -1 && is_alpha(static_cast<char>(c))) {
          buffer += lower(static_cast<char>(c));
          state = State::Scheme;
        } else {
          return fail(kNoBase);
        }
        break;
      case State::Scheme:
        if (c != -1 && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' || c == '-' ||
                        c == '.')) {
          buffer += lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme_ = std::move(buffer);
          buffer.clear();
          special = special_scheme(url.scheme_);
          if (url.scheme_ == "file") {
            state = State::File;
          } else if (special) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path_ = std::string();
            state = State::OpaquePath;
          }
        } else {
          return fail(kNoBase);
        }
        break;
      // Together with the next state this accepts any number of slashes or backslashes, none
      // included: "http:h", "http:/h" and "http:\\\h" have the same host.
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/'))
          ++p;
        else
          --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::PathOrAuthority:
        // One '/' was already consumed after the scheme. A second one starts an authority;
        // otherwise the URL has a path and no host, as in "foo:/a".
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // The first ':' separates the user name from the password and is dropped. Later ones
            // are part of the password and get encoded.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password_ : url.username_, static_cast<unsigned char>(ch),
                        Set::Userinfo);
          }
          buffer.clear();
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return fail(kEmptyHost);
          // The buffer holds the raw bytes since the last '@', or since the authority began. Going
          // back by its length plus one lets the Host state read them from the first byte after
          // ++p.
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Host:
        // Inside brackets ':' belongs to an IPv6 address, so in "[::1]:8080" only the one after
        // ']' starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return fail(kEmptyHost);
          HostResult h = parse_host(buffer, !special);
          if (!h.host) return fail(h.reason);
          url.host_ = std::move(h.host);
          buffer.clear();
          state = State::Port;
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return fail(kEmptyHost);
          HostResult h = parse_host(buffer, !special);
          if (!h.host) return fail(h.reason);
          url.host_ = std::move(h.host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;
      case State::Port:
        if (c != -1 && is_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == -1 || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the 32-bit value cannot overflow however long the
              // text is. Leading zeros are harmless: "0080" is 80.
              if (port > 65535) return fail(kBadPort);
            }
            if (default_port(url.scheme_) == port)
              url.port_.reset();
            else
              url.port_ = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return fail(kBadPort);
        }
        break;
      case State::File:
        url.host_ = std::string();
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == -1 || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive_letter(buffer)) {
            // The drive letter quirk: the buffer goes on into the path.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host_ = std::string();
            state = State::PathStart;
          } else {
            HostResult h = parse_host(buffer, false);
            if (!h.host) return fail(h.reason);
            // "localhost" means the same as no host here, so both spellings give the same URL.
            if (*h.host == "localhost") h.host = std::string();
            url.host_ = std::move(h.host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::PathStart:
        if (special) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != -1) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path:
        if (c == -1 || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (double_dot(buffer)) {
            const bool keep_drive = url.scheme_ == "file" && url.path_.size() == 1 &&
                                    normalized_drive_letter(url.path_[0]);
            if (!url.path_.empty() && !keep_drive) url.path_.pop_back();
            // When a dot segment ends the path, an empty segment keeps the trailing slash: "/a/.."
            // becomes "/", and "/a/b/." becomes "/a/b/". If a slash follows, the next segment does
            // this.
            if (!slash) url.path_.emplace_back();
          } else if (single_dot(buffer)) {
            if (!slash) url.path_.emplace_back();
          } else {
            if (url.scheme_ == "file" && url.path_.empty() && windows_drive_letter(buffer)) buffer[1] = ':';
            url.path_.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query_ = std::string();
            state = State::Query;
          } else if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          encode_byte(buffer, static_cast<unsigned char>(c), Set::Path);
        }
        break;
      case State::OpaquePath:
        if (c == '?') {
          url.query_ = std::string();
          state = State::Query;
        } else if (c == '#') {
          url.fragment_ = std::string();
          state = State::Fragment;
        } else if (c != -1) {
          // Opaque paths get the smallest set, so spaces and quotes stay as written, and dots and
          // slashes have no special meaning.
          encode_byte(*url.opaque_path_, static_cast<unsigned char>(c), Set::C0);
        }
        break;
      case State::Query:
        if (c == '#' || c == -1) {
          encode(*url.query_, buffer, special ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment_ = std::string();
            state = State::Fragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;
      case State::Fragment:
        if (c != -1) encode_byte(*url.fragment_, static_cast<unsigned char>(c), Set::Fragment);
        break;
    }
    // c alone is not enough: a state that stepped back at the end leaves p below n, and the state
    // it chose still has to run on the same -1.
    if (c == -1 && p >= n) break;
  }
  // Must come after the last field is set, since href_ is not updated by itself.
  url.serialise();
  return url;
}

support::Result<Url> Url::parse(std::string_view input) { return Parser::run(input); }

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& s : path_) {
    out += '/';
    out += s;
  }
  return out;
}

void Url::serialise() {
  href_ = scheme_;
  href_ += ':';
  if (host_) {
    href_ += "//";
    if (!username_.empty() || !password_.empty()) {
      href_ += username_;
      if (!password_.empty()) {
        href_ += ':';
        href_ += password_;
      }
      href_ += '@';
    }
    href_ += *host_;
    if (port_) {
      href_ += ':';
      href_ += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    href_ += "/.";
  }
  href_ += path();
  if (query_) {
    href_ += '?';
    href_ += *query_;
  }
  if (fragment_) {
    href_ += '#';
    href_ += *fragment_;
  }
}

// ---- File paths -----------------------------------------------------------

namespace {

// RFC 3986 path characters (unreserved, sub-delims, ":" and "@"); every other
// byte is percent-encoded, "%" included.
bool path_char(unsigned char c) {
  if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=': case ':': case '@':
      return true;
    default:
      return false;
  }
}

// Unlike encode(), this escapes '%' as well, because a file name is literal text: a file called
// "a%20b" must become "a%2520b" to decode to its own name.
void append_segment(std::string& out, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (path_char(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

// Appends "/name" for each name of `rest` split at the separators.
void append_names(std::string& out, std::string_view rest, std::string_view separators) {
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = rest.find_first_of(separators, start);
    out += '/';
    append_segment(out, rest.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start));
    if (sep == std::string_view::npos) return;
    start = sep + 1;
  }
}

bool is_sep(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Since the text goes through Url::parse, "." and ".." names are resolved there, so "/a/../b"
// gives the URL of "/b". In the Windows style both kinds of slash separate names.
std::optional<Url> url_from_file_path(std::string_view path, PathStyle style) {
  std::string text = "file://";
  if (style == PathStyle::Posix) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    append_names(text, path.substr(1), "/");
  } else if (path.size() >= 3 && is_alpha(path[0]) && path[1] == ':' && is_sep(path[2])) {
    text += '/';
    text += path.substr(0, 2);
    append_names(text, path.substr(3), "/\\");
  } else if (path.size() >= 2 && is_sep(path[0]) && is_sep(path[1])) {
    const std::string_view rest = path.substr(2);
    const std::size_t sep = rest.find_first_of("/\\");
    const std::string_view server = rest.substr(0, sep);
    // A server name without a separator after it has no share and is refused. This also makes the
    // use of sep + 1 below valid.
    if (server.empty() || server == "?" || server == "." || sep == std::string_view::npos) return std::nullopt;
    append_segment(text, server);
    append_names(text, rest.substr(sep + 1), "/\\");
  } else {
    return std::nullopt;
  }
  auto url = Url::parse(text);
  if (!url.ok()) return std::nullopt;
  return std::move(url).value();
}

std::optional<std::string> file_path_from_url(const Url& url, PathStyle style) {
  if (url.scheme() != "file" || url.has_opaque_path() || url.query() || url.fragment()) return std::nullopt;
  const std::vector<std::string>& segments = url.path_segments();
  // Decoding happens per segment, after splitting, so "%2F" cannot pass for a separator: a name
  // holding one has no path spelling and gives none. A backslash is refused just in the Windows
  // style, as it is an ordinary byte in a Posix name.
  auto decoded = [&](std::string_view segment) -> std::optional<std::string> {
    std::string name = percent_decode(segment);
    for (char c : name)
      if (c == '\0' || c == '/' || (style == PathStyle::Windows && c == '\\')) return std::nullopt;
    return name;
  };
  const std::string host = url.host().value_or("");
  const char sep = style == PathStyle::Posix ? '/' : '\\';
  std::string out;
  std::size_t first = 0;
  if (style == PathStyle::Posix) {
    if (!host.empty()) return std::nullopt;
  } else if (!host.empty()) {
    out = "\\\\" + host;
  } else {
    if (segments.empty() || !normalized_drive_letter(segments[0])) return std::nullopt;
    out = segments[0];
    first = 1;
    if (segments.size() == 1) out += sep;
  }
  if (style == PathStyle::Posix && segments.empty()) return "/";
  // Trailing slashes survive because they are stored as an empty last segment: "C:" and "" give
  // "C:\".
  for (std::size_t i = first; i < segments.size(); ++i) {
    auto name = decoded(segments[i]);
    if (!name) return std::nullopt;
    out += sep;
    out += *name;
  }
  return out;
}

bool is_safe_link(std::string_view href) {
  // Leading C0 controls and blanks go first; tabs and line ends inside are
  // skipped, as the browser's parser does before it reads the scheme.
  std::size_t i = 0;
  while (i < href.size() && static_cast<unsigned char>(href[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < href.size(); ++i) {
    const char c = href[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    // The scheme ends at the first ':'. Skipped tabs and line ends do not break it up, so
    // "java\tscript:x" is read as "javascript" and refused.
    if (c == ':') break;
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    // Not a scheme character (or a digit first): the link has no scheme.
    if (!alpha && !(other && !scheme.empty())) return true;
    // Upper-case letters come before lower-case ones in ASCII, so for a letter, c <= 'Z' is enough
    // to tell that it needs lowering.
    scheme += static_cast<char>(alpha && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (i == href.size() || scheme.empty()) return true;  // no ":" / starts with ":"
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace support::url
