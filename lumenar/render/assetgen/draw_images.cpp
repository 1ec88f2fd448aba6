// Draws the Legacy theme's own images at build time: small icons in the
// format their names ask for (GIF or PNG), sized by a "WxH" in the name
// where there is one.
//   draw_images OUTPUT_DIR NAME...

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <cctype>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A picture of palette indexes, stored row by row with width times height entries. Both writers
// rely on indexes of 0 to 3: GIF pixels have two bits, and the PNG writer uses them to look up the
// palette.
struct Image {
  int width = 16;
  int height = 16;
  std::vector<std::uint8_t> index;  // 0 transparent, 1..3 the palette
  std::uint8_t palette[4][3] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

// The 32-bit FNV-1a hash. It depends on nothing but the name, so repeated builds draw the same
// image.
std::uint32_t fnv(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// "_WxH" in the name, as in ui-bg_flat_0_aaaaaa_40x100.png.
bool size_in_name(const std::string& name, int& w, int& h) {
  // Tries the text after each underscore in turn. In ui-bg_flat_0_aaaaaa_40x100.png, flat and
  // aaaaaa have no leading digits and 0 is not followed by x, so the fourth underscore yields 40
  // by 100.
  for (std::size_t i = name.find('_'); i != std::string::npos; i = name.find('_', i + 1)) {
    std::size_t j = i + 1;
    // At most four digits are read per number, which caps both at 9999.
    int a = 0, b = 0;
    std::size_t start = j;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && j - start < 4) a = a * 10 + (name[j++] - '0');
    if (j == start || j >= name.size() || name[j] != 'x') continue;
    start = ++j;
    while (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j])) && j - start < 4) b = b * 10 + (name[j++] - '0');
    // A zero would give an image without pixels, so the search moves on.
    if (j == start || a == 0 || b == 0) continue;
    w = a;
    h = b;
    return true;
  }
  return false;
}

// A rounded frame with a filled centre in two colours of the name's own.
Image draw(const std::string& name) {
  Image img;
  int w = 0, h2 = 0;
  // A size in the name wins over the two special names; anything else stays 16 by 16.
  if (size_in_name(name, w, h2)) {
    img.width = w;
    img.height = h2;
  } else if (name.find("animated-overlay") != std::string::npos) {
    img.width = img.height = 40;
  } else if (name.find("vgrabber") != std::string::npos) {
    img.width = 1;
    img.height = 9;
  }
  const std::uint32_t h = fnv(name);
  const std::uint8_t r = static_cast<std::uint8_t>(h), g = static_cast<std::uint8_t>(h >> 8),
                     b = static_cast<std::uint8_t>(h >> 16);
  // The border takes half of each hash byte, 0 to 127, and the fill adds 128 to that, so the fill
  // is always lighter. A byte of 200 gives 100 and 228.
  img.palette[1][0] = r / 2, img.palette[1][1] = g / 2, img.palette[1][2] = b / 2;
  img.palette[2][0] = static_cast<std::uint8_t>(128 + r / 2), img.palette[2][1] = static_cast<std::uint8_t>(128 + g / 2),
  img.palette[2][2] = static_cast<std::uint8_t>(128 + b / 2);
  img.palette[3][0] = 0xb6, img.palette[3][1] = 0xb6, img.palette[3][2] = 0xb6;
  const bool background = img.width > 32 || img.height > 32 || name.find("bg") != std::string::npos;
  img.index.resize(static_cast<std::size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      std::uint8_t v = background ? 2 : 0;
      if (!background) {
        // On a 16 by 16 icon the frame runs along rows and columns 2 and 13, the centre spans 3 to
        // 12, and a transparent margin of two pixels remains.
        const bool edge = x == 2 || y == 2 || x == img.width - 3 || y == img.height - 3;
        const bool inside = x > 2 && y > 2 && x < img.width - 3 && y < img.height - 3;
        // The edge test matches whole rows and columns, so the bounds cut off the parts that would
        // stick out into the margin.
        if (edge && x >= 2 && y >= 2 && x <= img.width - 3 && y <= img.height - 3) v = 1;
        else if (inside) v = ((x + y + static_cast<int>(h)) % 7 == 0) ? 3 : 2;
      } else if (img.width > 1 && y % 8 == 0) {
        // Every eighth row becomes a grey stripe; a background one pixel wide stays plain.
        v = 3;
      }
      img.index[static_cast<std::size_t>(y) * img.width + x] = v;
    }
  }
  return img;
}

// Low byte first, as GIF and the lengths of stored deflate blocks require; put32be serves the PNG
// fields, which are high byte first.
void put16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32be(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// GIF89a with a transparent colour 0. The pixels are written as LZW codes
// that never build a string: a clear code every two pixels keeps the code
// width at three bits.
Bytes gif(const Image& img) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put16(out, img.width);
  put16(out, img.height);
  out.insert(out.end(), {0x81, 0, 0});  // global table of 4 colours
  for (const auto& c : img.palette) out.insert(out.end(), {c[0], c[1], c[2]});
  out.insert(out.end(), {0x21, 0xf9, 4, 1, 0, 0, 0, 0});  // transparency: colour 0
  out.push_back(0x2c);
  put16(out, 0);
  put16(out, 0);
  put16(out, img.width);
  put16(out, img.height);
  out.push_back(0);
  out.push_back(2);  // minimum code size
  Bytes codes;
  std::uint32_t acc = 0;
  int bits = 0;
  auto emit = [&](unsigned code) {
    // Codes are packed from the lowest bit up, and leftover bits wait in acc for the next code.
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      codes.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  };
  const unsigned clear = 4, end = 5;
  for (std::size_t i = 0; i < img.index.size(); ++i) {
    // From the second pixel after a clear, the decoder adds table entries starting at 6. Clearing
    // again at once keeps the table from outgrowing three-bit codes.
    if (i % 2 == 0) emit(clear);
    emit(img.index[i]);
  }
  emit(end);
  if (bits > 0) codes.push_back(static_cast<std::uint8_t>(acc));
  // The length of a data block is a single byte, so the codes are cut into pieces of at most 255.
  for (std::size_t i = 0; i < codes.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(i),
               codes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  // The empty block ends the image data; without it the trailer byte would be read as a length.
  out.push_back(0);
  out.push_back(0x3b);
  return out;
}

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xffffffffu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // The subtraction yields all ones when the low bit is set and zero otherwise, applying the
    // polynomial without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
  }
  return c ^ 0xffffffffu;
}

void chunk(Bytes& out, const char* type, const Bytes& data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length, because the checksum covers the type and the data but not the length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32be(out, crc32(out.data() + start, out.size() - start));
}

// PNG, RGBA, the image data in stored (uncompressed) deflate blocks.
Bytes png(const Image& img) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  put32be(ihdr, static_cast<std::uint32_t>(img.width));
  put32be(ihdr, static_cast<std::uint32_t>(img.height));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  Bytes raw;
  for (int y = 0; y < img.height; ++y) {
    // Each row starts with its filter type; 0 means the pixels are stored unchanged.
    raw.push_back(0);
    for (int x = 0; x < img.width; ++x) {
      const std::uint8_t v = img.index[static_cast<std::size_t>(y) * img.width + x];
      raw.insert(raw.end(), {img.palette[v][0], img.palette[v][1], img.palette[v][2],
                             static_cast<std::uint8_t>(v == 0 ? 0 : 255)});
    }
  }
  Bytes z = {0x78, 0x01};
  // A stored block holds at most 65535 bytes. A 200 by 100 image has 80100 raw bytes and needs two
  // blocks, of 65535 and 14565.
  for (std::size_t i = 0; i == 0 || i < raw.size(); i += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - i);
    z.push_back(i + n >= raw.size() ? 1 : 0);
    put16(z, static_cast<unsigned>(n));
    // The format repeats the length with its bits inverted, as a check for the decoder.
    put16(z, static_cast<unsigned>(~n & 0xffff));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(i), raw.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  // The Adler-32 checksum that closes a zlib stream, taken over the raw bytes rather than the
  // blocks.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", {});
  return out;
}

}  // namespace

// Draws the names in order and stops at the first failure with status 1, leaving the files already
// written in place.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: draw_images OUTPUT_DIR NAME...\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string name = argv[i];
    const Image img = draw(name);
    Bytes bytes;
    if (name.ends_with(".gif")) bytes = gif(img);
    else if (name.ends_with(".png")) bytes = png(img);
    else {
      std::cerr << "draw_images: neither .gif nor .png: " << name << "\n";
      return 1;
    }
    const std::filesystem::path target = dir / name;
    // A name may contain folders, which have to exist before the file can be opened.
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "draw_images: cannot write " << target << "\n";
      return 1;
    }
  }
  return 0;
}
