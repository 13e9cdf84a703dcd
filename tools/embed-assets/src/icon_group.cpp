// The program's icon group, assembled from the page's PNG icons so that both carry the same
// images byte for byte.
#include <algorithm>

#include "embed_assets/page.hpp"

namespace quilva::asset_generator {
namespace {

// The eight bytes that begin every PNG file.
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// An .ico starts with a 6-byte header followed by one 16-byte entry per image; with three images
// the first image's bytes start at 6 + 3 * 16 = 54.
constexpr std::size_t kDirectoryHeader = 6;
constexpr std::size_t kDirectoryEntry = 16;
constexpr std::uint32_t kLargestIconSide = 256;

// PNG stores numbers big-endian. Callers must already have checked that at + 3 lies inside bytes.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) | (std::uint32_t{bytes[at + 2]} << 8) |
         std::uint32_t{bytes[at + 3]};
}

// .ico fields are little-endian, so 0x0120 is written as 0x20 then 0x01; only the low 16 bits of
// value are written.
void put_le16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void put_le32(Bytes& out, std::uint32_t value) {
  put_le16(out, value & 0xFFFF);
  put_le16(out, value >> 16);
}

}  // namespace

// Every PNG is checked before a byte is written, so a failure returns no partial icon. The images
// appear in the directory and the data in the same order as given.
Result<Bytes> icon_group_from_pngs(std::span<const Bytes> pngs) {
  struct Size {
    std::uint32_t width, height;
  };
  std::vector<Size> sizes;
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    const Bytes& png = pngs[i];
    // Signature, then the IHDR chunk: length, type, width, height.
    if (png.size() < 24 || !std::equal(std::begin(kPngSignature), std::end(kPngSignature), png.begin()) ||
        std::string_view(reinterpret_cast<const char*>(png.data() + 12), 4) != "IHDR")
      return std::unexpected("icon image " + std::to_string(i + 1) + " is not a PNG file");
    // IHDR must be the first chunk, so its width and height sit at bytes 16 and 20: after the
    // 8-byte signature, the 4-byte chunk length and the 4-byte type.
    Size size{read_be32(png, 16), read_be32(png, 20)};
    if (size.width == 0 || size.height == 0 || size.width > kLargestIconSide || size.height > kLargestIconSide)
      return std::unexpected("icon image " + std::to_string(i + 1) + " is " + std::to_string(size.width) + " x " +
                             std::to_string(size.height) + " pixels; an icon image has 1 to 256 pixels a side");
    sizes.push_back(size);
  }
  Bytes ico;
  put_le16(ico, 0);  // reserved
  put_le16(ico, 1);  // icon (not cursor)
  put_le16(ico, static_cast<std::uint32_t>(pngs.size()));
  // Image data follows the whole directory, and each entry's offset is the running total; with
  // images of 500 and 900 bytes in a group of two, the offsets are 38 and 538.
  std::size_t offset = kDirectoryHeader + kDirectoryEntry * pngs.size();
  for (std::size_t i = 0; i < pngs.size(); ++i) {
    // A side of 256 is written as 0.
    ico.push_back(static_cast<std::uint8_t>(sizes[i].width & 0xFF));
    ico.push_back(static_cast<std::uint8_t>(sizes[i].height & 0xFF));
    ico.push_back(0);   // no palette
    ico.push_back(0);   // reserved
    put_le16(ico, 1);   // planes
    put_le16(ico, 32);  // bits per pixel
    put_le32(ico, static_cast<std::uint32_t>(pngs[i].size()));
    put_le32(ico, static_cast<std::uint32_t>(offset));
    offset += pngs[i].size();
  }
  for (const Bytes& png : pngs) ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

}  // namespace quilva::asset_generator
