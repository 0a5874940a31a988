// quillet_icon_table <icon.png> <output.cpp>
// Decodes a PNG into 8-bit RGBA (not premultiplied, rows from the top) and writes it as the
// default window icon table of context/generated_tables.h.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The deleter only calls png_image_free on the libpng state; it never deletes the png_image
// itself, which lives on the stack.
struct ImageFree {
  void operator()(png_image* image) const { png_image_free(image); }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "icon table: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <icon.png> <output.cpp>\n", argv[0]);
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // The guard releases libpng's state on every return below, including the failure returns.
  const std::unique_ptr<png_image, ImageFree> guard(&image);
  if (!png_image_begin_read_from_file(&image, argv[1]))
    return fail(std::string(argv[1]) + ": " + image.message);
  // The format is set after begin_read has filled in the width and height and before
  // PNG_IMAGE_SIZE is taken, so the buffer is width * height * 4 bytes; a 32 x 32 icon needs 4096.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 makes libpng use packed rows, with no background colour and no colormap.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
    return fail(std::string(argv[1]) + ": " + image.message);

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out =
      "// Generated at build time from the default window icon by quillet_icon_table.\n"
      "#include \"context/generated_tables.h\"\n\n"
      "namespace quillet::context::generated {\nnamespace {\n\n"
      "constexpr std::uint8_t kIconRgba[] = {";
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    // Each line holds 16 bytes, and each byte is written as two lowercase hex digits, so 0xa7
    // comes out as "0xa7,".
    out += i % 16 == 0 ? "\n    " : " ";
    out += "0x";
    out += kHex[rgba[i] >> 4];
    out += kHex[rgba[i] & 15];
    out += ',';
  }
  out += "\n};\n\n}  // namespace\n\nIconTable default_icon_table() { return {" +
         std::to_string(image.width) + ", " + std::to_string(image.height) +
         ", kIconRgba}; }\n\n}  // namespace quillet::context::generated\n";

  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file << out;
  file.close();
  // The stream is checked after close, so a failure while flushing is reported too.
  if (!file) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
