/*
 * Reads the service's JSON into an UpdateResponse and writes a release back in the form its
 * signature covers. parse_update_response walks the field tables and Decode specializations below,
 * and the first fault ends it. An offer is one flat JSON object that feeds three structs, so its
 * decoder splits the members by hand. Parsing does not check signatures: a caller takes the 64
 * bytes from decode_update_signature and passes them to verify_ed25519 with the text from
 * serialize_release.
 */
#include "update/update_response.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "support/core/base64.h"
#include "support/error/decode_messages.h"
#include "support/json/record.h"
#include "support/json/write.h"
#include "support/url/url_json.h"
#include "update/hex.h"
#include "update/update_errors.h"

namespace sj = support::json;

namespace support::json {

// A name's position is the enumerator's number, so the order must follow UpdateChannel: Beta is 1
// and names[1] is "beta". channel_name reads the same table, so a changed spelling also changes
// the request.
template <>
struct NamedEnum<update::UpdateChannel> {
  static constexpr std::array<std::string_view, 2> names{"stable", "beta"};
};
template <>
struct NamedEnum<update::UpdateStatus> {
  static constexpr std::array<std::string_view, 2> names{"up-to-date", "available"};
};

template <>
struct Decode<support::Version> {
  static support::Status read(Reader& r, const Value& v, support::Version& out) {
    if (!v.is_string()) return invalid_type(r, v, "a string");
    auto parsed = support::Version::parse(v.as_string());
    // The parser returns a version or an error in one variant; the error's text is reported at the
    // position of this value.
    if (auto* e = std::get_if<support::VersionError>(&parsed))
      return r.fail(v, std::string(support::version_error_text(*e)));
    out = std::get<support::Version>(parsed);
    return {};
  }
};

// Declared here and defined further down, after the helpers it needs. The declaration has to
// precede the records that use the type, or the general template would be chosen for it.
template <>
struct Decode<update::ReleaseDate> {
  static support::Status read(Reader& r, const Value& v, update::ReleaseDate& out);
};

template <>
struct Decode<std::set<std::string>> {
  static support::Status read(Reader& r, const Value& v, std::set<std::string>& out) {
    if (!v.is_array()) return invalid_type(r, v, "a sequence");
    // The set drops repeats and the received order: ["12","11","12"] becomes "11","12". The signed
    // text is written from this set, so the signer has to use the same sorted form.
    out.clear();
    for (const Value& e : v.as_array()) {
      if (!e.is_string()) return invalid_type(r, e, "a string");
      out.insert(e.as_string());
    }
    return {};
  }
};

// A name, or an object of one member whose key is the name and whose value
// is null or an empty object.
template <>
struct Decode<update::UpdatePlatform> {
  // Indexed by the enumerator's number, like the NamedEnum tables; platform_name reads it too.
  static constexpr std::array<std::string_view, 2> names{"win-x64", "win-arm64"};
  static support::Status read(Reader& r, const Value& v, update::UpdatePlatform& out) {
    const Value* unit = nullptr;
    const std::string* name = nullptr;
    if (v.is_string()) {
      name = &v.as_string();
    } else if (v.is_object()) {
      const Object& o = v.as_object();
      if (o.size() != 1) return r.fail(v, support::decode::invalid_value(support::decode::unexpected_map, "map with a single key"));
      name = &o[0].key;
      unit = &o[0].value;
    } else {
      return invalid_type(r, v, "string or map");
    }
    // Finds the name's index, which becomes the enumerator. The name is judged before the member's
    // value, so {"foo":1} is reported as an unknown name and {"win-x64":1} for its value.
    std::size_t i = 0;
    while (i < names.size() && names[i] != *name) ++i;
    if (i == names.size()) return r.fail(v, support::decode::unknown_variant(*name, support::decode::expected_names(names)));
    if (unit && !unit->is_null() && !(unit->is_object() && unit->as_object().empty()))
      return invalid_type(r, *unit, "unit variant");
    out = static_cast<update::UpdatePlatform>(i);
    return {};
  }
};

template <>
struct Decode<update::Sha256Digest> {
  static support::Status read(Reader& r, const Value& v, update::Sha256Digest& out) {
    if (!v.is_string()) return invalid_type(r, v, "a string");
    const std::string& s = v.as_string();
    const auto digit = &update::hex_digit;
    // The order of the three checks decides the message: a bad character wins over an odd count,
    // and that over a wrong length. `out` is written after all of them pass, when the 64 digits
    // are known to fill its 32 bytes.
    for (std::size_t i = 0; i < s.size(); ++i)
      if (digit(s[i]) < 0)
        return r.fail(v, fmt::format("Invalid character '{}' at position {}", support::decode::escape_debug(s.substr(i, 1)), i));
    if (s.size() % 2 != 0) return r.fail(v, "Odd number of digits");
    if (s.size() != 64) return r.fail(v, "invalid length of SHA-256 hash");
    for (std::size_t i = 0; i < 32; ++i)
      out[i] = static_cast<std::uint8_t>(digit(s[2 * i]) * 16 + digit(s[2 * i + 1]));
    return {};
  }
};

// Writers, so that the records also come out as JSON (the service's side,
// tests). The signed form is `serialize_release`, not these.
template <>
struct Encode<support::Version> {
  static support::Status write(const support::Version& in, Value& out) {
    out = Value(fmt::format("{}", in));
    return {};
  }
};
template <>
struct Encode<update::ReleaseDate> {
  static support::Status write(const update::ReleaseDate& in, Value& out);
};
template <>
struct Encode<std::set<std::string>> {
  static support::Status write(const std::set<std::string>& in, Value& out) {
    // Taken in the set's sorted order, the same as in the signed text.
    Array a(in.begin(), in.end());
    out = Value(std::move(a));
    return {};
  }
};
template <>
struct Encode<update::UpdatePlatform> {
  static support::Status write(update::UpdatePlatform in, Value& out) {
    out = Value(update::platform_name(in));
    return {};
  }
};
template <>
struct Encode<update::Sha256Digest> {
  static support::Status write(const update::Sha256Digest& in, Value& out);
};
template <>
struct Encode<update::SignedUpdate> {
  static support::Status write(const update::SignedUpdate& in, Value& out);
};

template <>
struct Record<update::Compatibility> {
  using T = update::Compatibility;
  static constexpr std::string_view name = "Compatibility";
  static constexpr std::array fields{field<&T::delphi>("delphi")};
};

// These keys must stay distinct from those of UpdateRelease. Decode<SignedUpdate> gives the
// package just the members that the release does not claim, so a shared key would not arrive here.
template <>
struct Record<update::UpdatePackage> {
  using T = update::UpdatePackage;
  static constexpr std::string_view name = "UpdatePackage";
  static constexpr bool array_form = false;
  static constexpr std::array fields{field<&T::platform>("platform"), field<&T::download_url>("download_url"),
                                     field<&T::file_name>("file_name"), field<&T::file_size>("file_size"),
                                     field<&T::checksum>("checksum")};
};

// The members of the release; the offer's other members make the package.
template <>
struct Record<update::UpdateRelease> {
  using T = update::UpdateRelease;
  static constexpr std::string_view name = "UpdateRelease";
  static constexpr bool array_form = false;
  // `package` has no entry because Decode<SignedUpdate> fills it in a second pass. A member added
  // here also needs a place in serialize_release, or it is left out of both the signed text and
  // the JSON written back.
  static constexpr std::array fields{field<&T::app_id>("app_id"),
                                     field<&T::version>("version"),
                                     field<&T::release_date>("release_date"),
                                     field<&T::release_notes>("release_notes"),
                                     field<&T::release_notes_url>("release_notes_url"),
                                     field<&T::compatibility>("compatibility"),
                                     field<&T::mandatory>("mandatory")};
};

template <>
struct Decode<update::SignedUpdate> {
  static support::Status read(Reader& r, const Value& v, update::SignedUpdate& out);
};

template <>
struct Record<update::UpdateResponse> {
  using T = update::UpdateResponse;
  static constexpr std::string_view name = "UpdateResponse";
  static constexpr bool array_form = false;
  static constexpr std::array fields{field<&T::app_id>("app_id"),
                                     field<&T::channel>("channel"),
                                     field<&T::current_version>("current_version"),
                                     field<&T::status>("status"),
                                     field<&T::minor_update>("minor_update"),
                                     field<&T::major_update>("major_update")};
};

namespace {

std::string date_text(const update::ReleaseDate& d) {
  // Years from 0 to 9999 take four digits without a sign; others take a sign and at least four
  // digits. 2024 gives "2024", 12024 gives "+12024" and -5 gives "-0005", forms that the decoder
  // reads back.
  const std::string year = d.year >= 0 && d.year <= 9999 ? fmt::format("{:04}", d.year) : fmt::format("{:+05}", d.year);
  return fmt::format("{}-{:02}-{:02}", year, d.month, d.day);
}

std::string hex_text(const update::Sha256Digest& digest) { return update::to_hex(digest); }

// The buffered members as one object that keeps their positions, so that
// faults still point into the received text.
Value buffered_object(std::span<const Member* const> members, const Value& span_of) {
  Object o;
  o.reserve(members.size());
  for (const Member* m : members) o.append(m->key, m->value, m->key_offset);
  Value v(std::move(o));
  // The rebuilt object takes the span of the received one, so a fault about the object as a whole,
  // such as a missing member, still has a position in the text.
  v.set_span(span_of.begin_offset(), span_of.end_offset());
  return v;
}

// Reads exactly `count` digits at `i`. Both `i` and `out` change on success alone, so a failed
// call leaves the position where it was.
bool read_digits(std::string_view s, std::size_t& i, std::size_t count, std::int64_t& out) {
  if (i + count > s.size()) return false;
  std::int64_t n = 0;
  for (std::size_t k = 0; k < count; ++k) {
    const char c = s[i + k];
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  i += count;
  out = n;
  return true;
}

}  // namespace

support::Status Decode<update::ReleaseDate>::read(Reader& r, const Value& v, update::ReleaseDate& out) {
  if (!v.is_string()) return invalid_type(r, v, "a string");
  const std::string& s = v.as_string();
  // YYYY-MM-DD, or a signed year of up to six digits.
  std::size_t i = 0;
  bool negative = false;
  std::size_t year_digits = 4;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
    // The search starts after the sign, so the dash found is the one that ends the year.
    // "+12024-01-02" has it at index 6, which gives 5 year digits; without a dash the count is 0
    // and the date is refused.
    const std::size_t dash = s.find('-', 1);
    year_digits = dash == std::string::npos ? 0 : dash - 1;
    if (year_digits < 4 || year_digits > 6) return r.fail(v, "input contains invalid characters");
  }
  std::int64_t year = 0;
  std::int64_t month = 0;
  std::int64_t day = 0;
  // Relies on || running left to right: each part moves `i` on for the next, and the bounds test
  // comes before s[i++]. For "2024-02-29" `i` goes 4, 5, 7, 8, 10, which is the length, so nothing
  // trails.
  if (!read_digits(s, i, year_digits, year) || i >= s.size() || s[i++] != '-' || !read_digits(s, i, 2, month) ||
      i >= s.size() || s[i++] != '-' || !read_digits(s, i, 2, day))
    return r.fail(v, s.size() < 10 ? "premature end of input" : "input contains invalid characters");
  if (i != s.size()) return r.fail(v, "trailing input");
  if (negative) year = -year;
  // Gregorian rule, applied to negative years as well: 2000 is a leap year, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month's range is tested first because it indexes kDays. For 2023-02-29 the limit is 28 and
  // the date is refused; in 2024 it is 29.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
    return r.fail(v, "input is out of range");
  out = {static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  return {};
}

support::Status Encode<update::ReleaseDate>::write(const update::ReleaseDate& in, Value& out) {
  out = Value(date_text(in));
  return {};
}

support::Status Encode<update::Sha256Digest>::write(const update::Sha256Digest& in, Value& out) {
  out = Value(hex_text(in));
  return {};
}

support::Status Encode<update::SignedUpdate>::write(const update::SignedUpdate& in, Value& out) {
  // Parses the signed text back instead of listing the members again, so the JSON cannot drift
  // from what the signature covers. The signature is added afterwards, since it is not part of
  // that text.
  auto value = parse(update::serialize_release(in.release));
  if (!value.ok()) return std::move(value).error();
  out = std::move(*value);
  out.as_object().set("signature", Value(in.signature));
  return {};
}

support::Status Decode<update::SignedUpdate>::read(Reader& r, const Value& v, update::SignedUpdate& out) {
  if (!v.is_object()) return invalid_type(r, v, "struct SignedUpdate");
  bool have_signature = false;
  std::vector<const Member*> members;
  for (const Member& m : v.as_object()) {
    if (m.key == "signature") {
      // The signature is taken out here and does not reach a record, so its repetition has to be
      // caught by hand. Repeats of other keys stay in `members` for the record decoders.
      if (have_signature) return r.fail_at(m.key_offset, support::decode::duplicate_field("signature"));
      have_signature = true;
      SUPPORT_TRY(Decode<std::string>::read(r, m.value, out.signature));
      continue;
    }
    // Points into `v`, which outlives this call; nothing is copied until buffered_object runs.
    members.push_back(&m);
  }
  if (!have_signature) return r.fail_at_close(v, support::decode::missing_field("signature"));

  // First pass: the release's own keys; what is left is the package's.
  const Value release_members = buffered_object(members, v);
  // Sees the package's members too, so it depends on the record reader passing over keys it does
  // not know.
  SUPPORT_TRY(Decode<update::UpdateRelease>::read(r, release_members, out.release));
  std::vector<const Member*> rest;
  // Removes the release's own keys by name. From "version", "platform" and an unknown "x", the
  // package pass gets "platform" and "x".
  for (const Member* m : members) {
    const auto& fields = Record<update::UpdateRelease>::fields;
    bool own = false;
    for (const auto& f : fields) own = own || f.key == m->key;
    if (!own) rest.push_back(m);
  }
  return Decode<update::UpdatePackage>::read(r, buffered_object(rest, v), out.release.package);
}

}  // namespace support::json

namespace update {

// The enumerator is used as an index without a range check, here and in platform_name, so the
// argument must be a declared enumerator.
std::string_view channel_name(UpdateChannel channel) {
  return sj::NamedEnum<UpdateChannel>::names[static_cast<std::size_t>(channel)];
}

std::string_view platform_name(UpdatePlatform platform) {
  return sj::Decode<UpdatePlatform>::names[static_cast<std::size_t>(platform)];
}

support::Result<UpdateResponse> parse_update_response(std::string_view body) {
  sj::ParseOptions options;
  options.keep_duplicate_keys = true;  // a repeated key is refused, not merged
  return sj::from_text<UpdateResponse>(body, options);
}

// The result is compared byte for byte through the signature, so a change of member order,
// spacing, escaping or number format makes existing signatures fail. Absent optional members are
// left out, not written as null. Values come from the parsed release, so a date received as
// "+2024-01-02" is written as "2024-01-02".
std::string serialize_release(const UpdateRelease& release) {
  std::string out;
  out.reserve(256 + release.release_notes.value_or(std::string()).size());
  auto key = [&](std::string_view k) {
    // After the opening brace the length is 1, so the first key gets no comma and later ones do.
    // This works for the outer object alone, which is why "delphi" is written without this helper.
    if (out.size() > 1) out += ',';
    sj::append_quoted(out, k);
    out += ':';
  };
  out += '{';
  key("app_id");
  sj::append_quoted(out, release.app_id);
  key("version");
  sj::append_quoted(out, fmt::format("{}", release.version));
  key("release_date");
  sj::append_quoted(out, sj::date_text(release.release_date));
  if (release.release_notes) {
    key("release_notes");
    sj::append_quoted(out, *release.release_notes);
  }
  if (release.release_notes_url) {
    key("release_notes_url");
    sj::append_quoted(out, release.release_notes_url->str());
  }
  // Present but empty differs from absent: no `delphi` gives "compatibility":{}, and an empty set
  // gives "delphi":[] inside it.
  if (release.compatibility) {
    key("compatibility");
    out += '{';
    if (release.compatibility->delphi) {
      sj::append_quoted(out, "delphi");
      out += ":[";
      bool first = true;
      for (const std::string& t : *release.compatibility->delphi) {
        if (!first) out += ',';
        first = false;
        sj::append_quoted(out, t);
      }
      out += ']';
    }
    out += '}';
  }
  if (release.mandatory) {
    key("mandatory");
    out += *release.mandatory ? "true" : "false";
  }
  const UpdatePackage& p = release.package;
  key("platform");
  sj::append_quoted(out, platform_name(p.platform));
  key("download_url");
  sj::append_quoted(out, p.download_url.str());
  key("file_name");
  sj::append_quoted(out, p.file_name);
  key("file_size");
  // Written as a bare decimal number, unlike the quoted checksum below.
  out += std::to_string(p.file_size);
  key("checksum");
  sj::append_quoted(out, sj::hex_text(p.checksum));
  out += '}';
  return out;
}

// Text that is not Base64 gives the decoder's message; text that decodes to another length gives
// the format error. A full signature takes 88 characters with padding.
support::Result<std::array<std::uint8_t, 64>> decode_update_signature(std::string_view text) {
  support::Base64Error error;
  auto bytes = support::base64_decode(text, &error);
  if (!bytes) return support::Error(error.message);
  if (bytes->size() != 64) return invalid_signature_format_error();
  std::array<std::uint8_t, 64> out{};
  // Stays within `out` because the length was checked to be 64 above.
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

bool verify_ed25519(std::span<const std::uint8_t, 32> public_key, std::string_view message,
                    std::span<const std::uint8_t, 64> signature) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // Ed25519 hashes internally, so OpenSSL requires the digest argument to be null.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Ed25519 works in one call over the whole message, with no update steps. OpenSSL returns 1 for
  // a valid signature and 0 or a negative number otherwise, so the result is compared with 1; a
  // plain truth test would accept errors.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace update
