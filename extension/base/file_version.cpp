// The version resource of a Windows executable, read by a bounded reader of
// our own: a constant number of reads of bounded size, every offset checked
// against the file before use.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "extension/base/exceptions.h"
#include "extension/base/utils.h"

namespace extension::base {

namespace {

constexpr uint32_t kPeRtVersion = 16;
constexpr uint32_t kPeVersionInfoId = 1;
constexpr uint32_t kPeFixedInfoSignature = 0xFEEF04BD;
// Caps the section table at 96 * 40 = 3840 bytes.
constexpr size_t kPeMaxSections = 96;
constexpr size_t kPeMaxVersionBytes = 4096;  // enough for the root block and its fixed part

// Bounded reads from an open file. The descriptor is borrowed, not owned, and the name is held by
// reference, so both must outlive this object.
class PeFile {
 public:
  PeFile(int fd, uint64_t size, const std::string& name) : fd_(fd), size_(size), name_(name) {}

  [[noreturn]] void Malformed(std::string_view what) const {
    throw EOSError(ENOEXEC, fmt::format("Cannot read the version of \"{}\": {}", name_, what));
  }

  // Returns exactly `length` bytes or throws; a short result is never handed back.
  std::vector<unsigned char> Read(uint64_t offset, uint64_t length, std::string_view what) const {
    // The offset is tested first so that the subtraction cannot wrap. With a size of 100, an
    // offset of 90 and a length of 20, only 10 bytes remain and the read is refused.
    if (offset > size_ || length > size_ - offset) Malformed(fmt::format("the {} lies outside the file", what));
    std::vector<unsigned char> buffer(static_cast<size_t>(length));
    size_t done = 0;
    while (done < buffer.size()) {
      // pread may deliver less than asked, so the loop continues from what has already arrived; a
      // call interrupted by a signal is simply repeated.
      const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // errno is saved before formatting, which may itself change it.
        const int error = errno;
        throw EOSError(error, fmt::format("Cannot read \"{}\": {}", name_, std::strerror(error)));
      }
      // The range did fit the size measured earlier, so reaching the end here means the file has
      // shrunk since.
      if (n == 0) Malformed(fmt::format("the file ends inside the {}", what));
      done += static_cast<size_t>(n);
    }
    return buffer;
  }

  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_;
  const std::string& name_;
};

// Little-endian whatever the host: the bytes 34 12 (hex) give 0x1234. at() throws
// std::out_of_range instead of reading beyond the buffer.
uint16_t pe_u16(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
uint32_t pe_u32(const std::vector<unsigned char>& b, size_t at) {
  return static_cast<uint32_t>(pe_u16(b, at)) | (static_cast<uint32_t>(pe_u16(b, at + 2)) << 16);
}

struct PeSection {
  uint32_t virtual_address;
  uint32_t virtual_size;
  uint32_t raw_size;
  uint32_t raw_offset;
};

// Maps addresses of the loaded image to file offsets and walks the resource tree. Load must have
// returned true before the other methods are used, since it fills the section list and the
// resource range they depend on. The PeFile must outlive this object.
class PeImage {
 public:
  explicit PeImage(const PeFile& file) : file_(file) {}

  // False: not an executable with a resource directory (no version then).
  bool Load() {
    auto dos = file_.Read(0, 64, "DOS header");
    const uint32_t pe_offset = pe_u32(dos, 0x3C);
    // Four signature bytes and the 20-byte file header. Within these 24 bytes the section count is
    // at 4 + 2 = 6 and the size of the optional header at 4 + 16 = 20.
    auto nt = file_.Read(pe_offset, 24, "PE header");
    if (nt[0] != 'P' || nt[1] != 'E' || nt[2] != 0 || nt[3] != 0) file_.Malformed("no PE signature");
    const uint16_t section_count = pe_u16(nt, 6);
    const uint16_t optional_size = pe_u16(nt, 20);
    if (section_count > kPeMaxSections) file_.Malformed("too many sections");
    auto optional = file_.Read(uint64_t{pe_offset} + 24, optional_size, "optional header");
    if (optional.size() < 2) file_.Malformed("the optional header is too short");
    const uint16_t magic = pe_u16(optional, 0);
    size_t count_at = 0;
    // 0x10B marks the 32-bit layout and 0x20B the 64-bit one, whose four stack and heap sizes are
    // 4 bytes wider each. That moves the directory count from 92 to 108.
    if (magic == 0x10B) {
      count_at = 92;
    } else if (magic == 0x20B) {
      count_at = 108;
    } else {
      file_.Malformed("unknown optional header");
    }
    if (optional.size() < count_at + 4) file_.Malformed("the optional header is too short");
    const uint32_t directory_count = pe_u32(optional, count_at);
    // Directory entries take 8 bytes each and follow the count; resources are at index 2. In the
    // 32-bit layout that is 92 + 4 + 16 = 112.
    const size_t resource_entry = count_at + 4 + 2 * 8;
    if (directory_count <= 2 || optional.size() < resource_entry + 8) return false;
    resource_rva_ = pe_u32(optional, resource_entry);
    resource_size_ = pe_u32(optional, resource_entry + 4);
    if (resource_rva_ == 0 || resource_size_ == 0) return false;

    // The section table starts right after the optional header. The sum is made in 64 bits so that
    // a large pe_offset cannot wrap round to a valid position.
    auto table = file_.Read(uint64_t{pe_offset} + 24 + optional_size, uint64_t{section_count} * 40, "section table");
    for (size_t i = 0; i < section_count; ++i) {
      const size_t at = i * 40;
      sections_.push_back({pe_u32(table, at + 12), pe_u32(table, at + 8), pe_u32(table, at + 16), pe_u32(table, at + 20)});
    }
    return true;
  }

  // `length` bytes at a relative virtual address, all within one section's
  // file data.
  std::vector<unsigned char> ReadRva(uint32_t rva, uint64_t length, std::string_view what) const {
    for (const auto& s : sections_) {
      const uint64_t start = s.virtual_address;
      const uint64_t end = start + s.raw_size;
      // Bounded by the bytes stored in the file, so an address in a section's zero-filled tail
      // counts as lying in no section.
      if (rva >= start && rva < end) {
        if (length > end - rva) file_.Malformed(fmt::format("the {} runs past its section", what));
        // For a section at address 0x3000 stored at file offset 0x1200, address 0x3010 is read
        // from 0x1210.
        return file_.Read(uint64_t{s.raw_offset} + (rva - start), length, what);
      }
    }
    file_.Malformed(fmt::format("the {} lies in no section", what));
  }

  // A resource directory's entry with `id` (any entry when `id` is 0), or
  // none. Offsets are relative to the resource directory.
  struct Entry {
    bool found = false;
    bool subdirectory = false;
    uint32_t offset = 0;
  };
  // Searches one level of the tree only; the caller descends by passing the returned offset as the
  // next directory.
  Entry FindEntry(uint32_t directory, uint32_t id) const {
    if (directory >= resource_size_ || resource_size_ - directory < 16) {
      file_.Malformed("a resource directory lies outside the resources");
    }
    auto header = ReadRva(resource_rva_ + directory, 16, "resource directory");
    const uint32_t named = pe_u16(header, 12);
    const uint32_t ids = pe_u16(header, 14);
    // The 16-byte header ends with the counts of named and numbered entries, each entry taking 8
    // bytes. Two 16-bit counts cannot overflow the 32-bit sum.
    const uint64_t bytes = uint64_t{named + ids} * 8;
    if (bytes > resource_size_ - directory - 16) file_.Malformed("a resource directory runs past the resources");
    auto entries = ReadRva(resource_rva_ + directory + 16, bytes, "resource directory");
    for (uint32_t i = 0; i < named + ids; ++i) {
      const uint32_t name = pe_u32(entries, i * 8);
      const uint32_t target = pe_u32(entries, i * 8 + 4);
      // The top bit of the first word marks an entry named by a string, which never matches a
      // numeric id. The top bit of the second marks a subdirectory: 0x80000030 is a subdirectory
      // at offset 0x30.
      const bool by_name = (name & 0x80000000u) != 0;
      if (id != 0 && (by_name || name != id)) continue;
      return {true, (target & 0x80000000u) != 0, target & 0x7FFFFFFFu};
    }
    return {};
  }

  uint32_t resource_size() const { return resource_size_; }
  uint32_t resource_rva() const { return resource_rva_; }

 private:
  const PeFile& file_;
  uint32_t resource_rva_ = 0;
  uint32_t resource_size_ = 0;
  std::vector<PeSection> sections_;
};

// A missing resource gives a default TFileVersion, while a damaged structure throws through
// Malformed.
TFileVersion pe_read_version(const PeFile& file) {
  PeImage image(file);
  if (!image.Load()) return {};
  // Type RT_VERSION, its version block, then the first language: three
  // fixed levels.
  const auto type = image.FindEntry(0, kPeRtVersion);
  if (!type.found) return {};
  if (!type.subdirectory) file.Malformed("the version resource type is not a directory");
  // Usually named 1; some linkers give it another number: then the first.
  auto name = image.FindEntry(type.offset, kPeVersionInfoId);
  if (!name.found) name = image.FindEntry(type.offset, 0);
  if (!name.found) return {};
  if (!name.subdirectory) file.Malformed("the version resource is not a directory");
  const auto language = image.FindEntry(name.offset, 0);
  if (!language.found) return {};
  if (language.subdirectory) file.Malformed("the version resource has no data");
  if (language.offset > image.resource_size() || image.resource_size() - language.offset < 16) {
    file.Malformed("the version resource's data entry lies outside the resources");
  }
  // The tree's offsets count from the start of the resources, but the address inside this data
  // entry is relative to the image, so it goes to ReadRva without resource_rva added.
  auto data_entry = image.ReadRva(image.resource_rva() + language.offset, 16, "resource data entry");
  const uint32_t data_rva = pe_u32(data_entry, 0);
  const uint32_t data_size = pe_u32(data_entry, 4);

  // VS_VERSIONINFO: length, value length, type, the key "VS_VERSION_INFO" in
  // UTF-16 with its NUL, padding to 4 bytes, then the fixed file information.
  constexpr size_t kKeyAt = 6;
  // The key starts at 6 and takes 16 UTF-16 units with its NUL: 6 + 32 = 38, padded to 40.
  constexpr size_t kFixedAt = 40;
  constexpr size_t kFixedSize = 52;
  // At least 40 + 52 = 92 bytes are required, which keeps the fixed reads below inside the buffer
  // even after the cap.
  if (data_size < kFixedAt + kFixedSize) file.Malformed("the version resource is too short");
  auto data = image.ReadRva(data_rva, std::min<uint64_t>(data_size, kPeMaxVersionBytes), "version resource");
  static constexpr char kKey[] = "VS_VERSION_INFO";
  // sizeof counts the terminating NUL, so a longer key with the same beginning does not match.
  for (size_t i = 0; i < sizeof kKey; ++i) {
    if (pe_u16(data, kKeyAt + 2 * i) != static_cast<unsigned char>(kKey[i])) {
      file.Malformed("the version resource has no root block");
    }
  }
  if (pe_u16(data, 2) < kFixedSize || pe_u32(data, kFixedAt) != kPeFixedInfoSignature) {
    file.Malformed("the version resource has no fixed file information");
  }
  // Each word packs two parts, the high half first: 0x00010002 gives 1 and 2.
  const uint32_t ms = pe_u32(data, kFixedAt + 8);
  const uint32_t ls = pe_u32(data, kFixedAt + 12);
  return {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF), static_cast<uint16_t>(ls >> 16),
          static_cast<uint16_t>(ls & 0xFFFF)};
}

// Closes the descriptor on every way out of GetFileVersion, including exceptions thrown by the
// reader.
struct PeFd {
  int fd;
  ~PeFd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// A file that cannot be opened, is not a regular file or does not begin with "MZ" gives a default
// version. Once "MZ" is seen, a malformed structure raises EOSError, so callers must expect both
// outcomes.
TFileVersion GetFileVersion(const std::string& file_name) {
  PeFd f{::open(file_name.c_str(), O_RDONLY | O_CLOEXEC)};
  if (f.fd < 0) return {};
  struct stat st{};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  PeFile file(f.fd, static_cast<uint64_t>(st.st_size), file_name);
  // Only a file that begins as an executable is read as one.
  if (st.st_size < 2) return {};
  auto magic = file.Read(0, 2, "DOS header");
  if (magic[0] != 'M' || magic[1] != 'Z') return {};
  return pe_read_version(file);
}

}  // namespace extension::base
