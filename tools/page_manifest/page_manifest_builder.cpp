/*
 * Turns a directory of page files into the C++ source of embedded tables. build_page_manifest
 * lists every regular file, reads it, adds the style-nonce placeholder to HTML pages with
 * add_style_nonce, compresses the result with Brotli and sorts the pages by path. It then hashes
 * whole .js/.mjs pages and every inline script of each HTML page with csp_sha256.
 * emit_manifest_source writes the byte arrays, the tables and three accessors from that
 * BuiltManifest. HTML is scanned as text by find_start_tag, start_tag_end and attribute_names
 * rather than parsed. libsodium is initialised at the start of build_page_manifest, before any
 * hashing.
 */
#include "page_manifest/page_manifest_builder.h"

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

namespace quillet::tools {
namespace {

// The char is cast to unsigned char first, because std::tolower has undefined behaviour for
// negative values other than EOF.
char lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Position of the next start tag `<name` (case-insensitive) that is followed by white space,
// "/" or ">", at or after `from`; npos when none.
std::size_t find_start_tag(std::string_view html, std::string_view name, std::size_t from) {
  // Only the html side is lowered, so `name` must be given in lower case. "/script" works because
  // '/' lowers to itself. For "<style>" at 0, end is 6 and html[6] is '>', a match; "<styles"
  // fails because 's' is not a delimiter.
  for (std::size_t i = html.find('<', from); i != std::string_view::npos;
       i = html.find('<', i + 1)) {
    const std::size_t end = i + 1 + name.size();
    // Giving up here is final: every later '<' is even nearer the end, so it could not hold the
    // name and a delimiter either.
    if (end >= html.size()) return std::string_view::npos;
    bool match = true;
    for (std::size_t k = 0; k < name.size() && match; ++k)
      match = lower(html[i + 1 + k]) == name[k];
    if (match && (is_space(html[end]) || html[end] == '>' || html[end] == '/')) return i;
  }
  return std::string_view::npos;
}

// Position just past the ">" that closes the start tag beginning at `tag`, honouring quoted
// attribute values; npos when the tag is not closed.
std::size_t start_tag_end(std::string_view html, std::size_t tag) {
  // A '>' inside a quoted value does not close the tag, so `<a t="x>y">` ends after its last '>'.
  char quote = 0;
  for (std::size_t i = tag + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The lower-cased attribute names of a start tag's text ("<name a=1 b>").
std::vector<std::string> attribute_names(std::string_view tag) {
  std::vector<std::string> names;
  // Index 0 is the '<', so the scan starts at the tag name.
  std::size_t i = 1;
  while (i < tag.size() && !is_space(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;  // tag name
  while (i < tag.size()) {
    while (i < tag.size() && (is_space(tag[i]) || tag[i] == '/')) ++i;
    if (i >= tag.size() || tag[i] == '>') break;
    std::string name;
    while (i < tag.size() && !is_space(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
      name += lower(tag[i++]);
    names.push_back(std::move(name));
    while (i < tag.size() && is_space(tag[i])) ++i;
    if (i < tag.size() && tag[i] == '=') {
      ++i;
      while (i < tag.size() && is_space(tag[i])) ++i;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const char quote = tag[i];
        const std::size_t close = tag.find(quote, i + 1);
        // An unclosed quote swallows the rest of the tag text.
        i = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        while (i < tag.size() && !is_space(tag[i]) && tag[i] != '>') ++i;
      }
    }
  }
  return names;
}

bool has_attribute(std::string_view tag, std::string_view name) {
  const auto names = attribute_names(tag);
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool has_extension(const std::string& path, std::initializer_list<std::string_view> extensions) {
  std::string lowered;
  // The whole path is lowered so that ".HTML" counts; only the suffix is compared.
  std::transform(path.begin(), path.end(), std::back_inserter(lowered), lower);
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](std::string_view ext) { return lowered.ends_with(ext); });
}

// A C++ string literal for arbitrary bytes (octal escapes outside printable ASCII).
std::string cpp_literal(std::string_view s) {
  static constexpr char kOctal[] = "01234567";
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += ch;
    } else {
      out += '\\';
      out += kOctal[(c >> 6) & 7];
      out += kOctal[(c >> 3) & 7];
      out += kOctal[c & 7];
    }
  }
  return out + "\"";
}

std::string byte_array(std::string_view name, const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "constexpr std::uint8_t " + std::string(name) + "[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out += i % 16 == 0 ? "\n    " : " ";
    out += "0x";
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
    out += ',';
  }
  return out + "\n};\n";
}

Result<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return make_error("cannot open " + file.string());
  // bad() tells a read error apart from reaching the end of the file, which is normal here.
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return make_error("cannot read " + file.string());
  return bytes;
}

}  // namespace

std::string csp_sha256(std::string_view bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length includes the terminating NUL, so std::string(b64) takes exactly the 44
  // characters that 32 digest bytes encode to.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

std::string add_style_nonce(std::string_view html, std::string_view placeholder) {
  std::string out;
  std::size_t copied = 0;
  for (std::size_t tag = find_start_tag(html, "style", 0); tag != std::string_view::npos;
       tag = find_start_tag(html, "style", tag + 1)) {
    const std::size_t end = start_tag_end(html, tag);
    // An unclosed tag ends the marking; everything from `copied` on is appended unchanged after
    // the loop.
    if (end == std::string_view::npos) break;
    // A tag that already has a nonce stays in the uncopied span and goes out with the next append.
    if (has_attribute(html.substr(tag, end - tag), "nonce")) continue;
    // The attribute goes right after the tag name and its original case is kept, so `<STYLE
    // media=x>` becomes `<STYLE nonce="P" media=x>`.
    const std::size_t name_end = tag + 1 + std::string_view("style").size();
    out.append(html.substr(copied, name_end - copied));
    out.append(" nonce=\"").append(placeholder).append("\"");
    copied = name_end;
  }
  out.append(html.substr(copied));
  return out;
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while (true) {
    const std::size_t tag = find_start_tag(html, "script", pos);
    if (tag == std::string_view::npos) break;
    const std::size_t body = start_tag_end(html, tag);
    if (body == std::string_view::npos) break;
    // Without a closing tag the script body runs to the end of the text.
    std::size_t close = find_start_tag(html, "/script", body);
    if (close == std::string_view::npos) close = html.size();
    // A script with src is never hashed, since its body is not the code that runs.
    if (!has_attribute(html.substr(tag, body - tag), "src"))
      scripts.emplace_back(html.substr(body, close - body));
    // The next search starts at "</script", whose "/" cannot match "script", so the scan moves on
    // past it.
    pos = close;
  }
  return scripts;
}

Result<std::vector<std::uint8_t>> brotli_compress(std::string_view bytes) {
  // `size` goes in as the buffer capacity and comes back as the number of bytes written; the
  // resize then trims the vector to that.
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_DEFAULT_MODE,
                             bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                             &size, out.data()))
    return make_error("brotli compression failed");
  out.resize(size);
  return out;
}

Result<BuiltManifest> build_page_manifest(const std::filesystem::path& dir,
                                          std::string_view nonce_placeholder) {
  // sodium_init returns 1 when it is already initialised, so only a negative result is an error.
  if (sodium_init() < 0) return make_error("libsodium cannot be initialised");
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // The error_code form makes a listing failure end the loop with ec set instead of throwing.
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) return make_error("cannot list " + dir.string() + ": " + ec.message());

  BuiltManifest manifest;
  for (const auto& file : files) {
    auto bytes = read_file(file);
    if (!bytes) return make_error(bytes.error());
    BuiltPage page;
    // A file dir/js/app.js becomes "/js/app.js", with "/" separators on every platform.
    page.path = "/" + file.lexically_relative(dir).generic_string();
    const bool html = has_extension(page.path, {".html", ".htm"});
    // Only HTML is changed. The Brotli bytes are made from the nonce-marked content, so both forms
    // of a page agree.
    page.content = html ? add_style_nonce(*bytes, nonce_placeholder) : std::move(*bytes);
    auto compressed = brotli_compress(page.content);
    if (!compressed) return make_error(compressed.error());
    page.brotli = std::move(*compressed);
    manifest.pages.push_back(std::move(page));
  }
  // Sorting makes the output independent of directory order; both hash lists are built afterwards,
  // so they follow path order too.
  std::sort(manifest.pages.begin(), manifest.pages.end(),
            [](const BuiltPage& a, const BuiltPage& b) { return a.path < b.path; });

  for (const auto& page : manifest.pages) {
    if (has_extension(page.path, {".js", ".mjs"}))
      manifest.global_script_hashes.push_back(csp_sha256(page.content));
    if (has_extension(page.path, {".html", ".htm"})) {
      std::vector<std::string> hashes;
      for (const auto& script : inline_scripts(page.content)) hashes.push_back(csp_sha256(script));
      // Every HTML page gets an entry, even one with no inline scripts.
      manifest.inline_script_hashes.emplace_back(page.path, std::move(hashes));
    }
  }
  return manifest;
}

std::string emit_manifest_source(const BuiltManifest& manifest) {
  std::string out =
      "// Generated at build time from the page directory by quillet_page_manifest_gen.\n"
      "#include \"context/generated_tables.h\"\n\n"
      "namespace quillet::context::generated {\nnamespace {\n\n";
  for (std::size_t i = 0; i < manifest.pages.size(); ++i) {
    out += "// " + manifest.pages[i].path + ": " +
           std::to_string(manifest.pages[i].content.size()) + " bytes\n";
    // kPageN always matches pages[N]; the comment above each array gives the uncompressed size.
    out += byte_array("kPage" + std::to_string(i), manifest.pages[i].brotli) + "\n";
  }
  // Empty tables get no array, because a zero-length array is ill-formed C++; their accessor
  // returns {} instead.
  if (!manifest.pages.empty()) {
    out += "constexpr PageTableEntry kPages[] = {\n";
    for (std::size_t i = 0; i < manifest.pages.size(); ++i)
      out += "    {" + cpp_literal(manifest.pages[i].path) + ", kPage" + std::to_string(i) + "},\n";
    out += "};\n\n";
  }
  if (!manifest.global_script_hashes.empty()) {
    out += "constexpr std::string_view kGlobalScriptHashes[] = {\n";
    for (const auto& hash : manifest.global_script_hashes)
      out += "    " + cpp_literal(hash) + ",\n";
    out += "};\n\n";
  }
  for (std::size_t i = 0; i < manifest.inline_script_hashes.size(); ++i) {
    const auto& hashes = manifest.inline_script_hashes[i].second;
    // An empty hash list gets no array, and its entry in kInlineHashes uses {}. Arrays keep the
    // index i, so the names line up with positions even when there are gaps.
    if (hashes.empty()) continue;
    out += "constexpr std::string_view kInline" + std::to_string(i) + "[] = {\n";
    for (const auto& hash : hashes) out += "    " + cpp_literal(hash) + ",\n";
    out += "};\n\n";
  }
  if (!manifest.inline_script_hashes.empty()) {
    out += "constexpr InlineHashEntry kInlineHashes[] = {\n";
    for (std::size_t i = 0; i < manifest.inline_script_hashes.size(); ++i) {
      const auto& [path, hashes] = manifest.inline_script_hashes[i];
      out += "    {" + cpp_literal(path) + ", " +
             (hashes.empty() ? std::string("{}") : "kInline" + std::to_string(i)) + "},\n";
    }
    out += "};\n\n";
  }
  out += "}  // namespace\n\n";
  out += "std::span<const PageTableEntry> page_table() { return " +
         std::string(manifest.pages.empty() ? "{}" : "kPages") + "; }\n";
  out += "std::span<const std::string_view> global_script_hashes() { return " +
         std::string(manifest.global_script_hashes.empty() ? "{}" : "kGlobalScriptHashes") +
         "; }\n";
  out += "std::span<const InlineHashEntry> inline_script_hashes() { return " +
         std::string(manifest.inline_script_hashes.empty() ? "{}" : "kInlineHashes") + "; }\n";
  out += "\n}  // namespace quillet::context::generated\n";
  return out;
}

}  // namespace quillet::tools
