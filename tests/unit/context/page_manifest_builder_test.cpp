// The build-time page manifest generator: nonce attribute, inline scripts, hashes, layout.
#include "page_manifest/page_manifest_builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "context/page_manifest.h"
#include "support/temp_dir.h"

namespace quillet::tools {
namespace {

namespace fs = std::filesystem;

using quillet::testing::TempDir;

// The nonce attribute goes right after the tag name in either case, even when a later attribute
// value holds >. A tag that already has a nonce, longer names such as stylesheet, and style
// attributes on other tags are left alone.
TEST(StyleNonce, IsAddedToEveryStyleStartTagOnly) {
  const struct {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<style>a{}</style>", "<style nonce=\"N\">a{}</style>"},
      {"<STYLE media=\"x>y\">a{}</STYLE>", "<STYLE nonce=\"N\" media=\"x>y\">a{}</STYLE>"},
      {"<style\n>a{}</style><style>b{}</style>",
       "<style nonce=\"N\"\n>a{}</style><style nonce=\"N\">b{}</style>"},
      {"<style nonce=\"x\">a{}</style>", "<style nonce=\"x\">a{}</style>"},
      {"<stylesheet><p style=\"a\"></p>", "<stylesheet><p style=\"a\"></p>"},
      {"<link rel=stylesheet href=a.css>", "<link rel=stylesheet href=a.css>"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(add_style_nonce(c.html, "N"), c.expected) << c.html;
}

// A script is inline when it has no src attribute in any case; data-src does not count, and a
// closing tag with a space before > still ends the script.
TEST(InlineScripts, AreThoseWithoutSrc) {
  EXPECT_TRUE(inline_scripts("<script src=\"./app.js\"></script>").empty());
  EXPECT_TRUE(inline_scripts("<script defer SRC=app.js></script><p>script</p>").empty());
  EXPECT_EQ(inline_scripts("<script>a()</script><script src=x></script><SCRIPT type=module>b"
                           "</SCRIPT >"),
            (std::vector<std::string>{"a()", "b"}));
  EXPECT_EQ(inline_scripts("<script data-src=x>c</script>"), (std::vector<std::string>{"c"}));
}

TEST(CspHash, IsTheBase64Sha256InQuotes) {
  // SHA-256("") and SHA-256("abc") from FIPS 180-2.
  EXPECT_EQ(csp_sha256(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(csp_sha256("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

// Writes a page with one inline and one external script, plus a .js, a .mjs and an image file, two
// of them in subfolders.
TEST(BuildPageManifest, CollectsEveryFileWithHashes) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("index.html",
            "<html><style>p{}</style><script>inline()</script><script src=app.js></script>");
  dir.write("app.js", "console.log(1);");
  dir.write("lib/util.mjs", "export {};");
  dir.write("img/logo.svg", "<svg/>");

  const auto built = build_page_manifest(dir.path(), context::kStyleNoncePlaceholder);
  ASSERT_TRUE(built.ok()) << built.error();
  std::vector<std::string> paths;
  for (const auto& page : built->pages) paths.push_back(page.path);
  // Paths get a leading / and come out in this sorted order, so pages[2] below is /index.html.
  EXPECT_EQ(paths,
            (std::vector<std::string>{"/app.js", "/img/logo.svg", "/index.html", "/lib/util.mjs"}));
  // Global hashes cover the .js and .mjs files, in path order, and not the image.
  EXPECT_EQ(built->global_script_hashes,
            (std::vector<std::string>{csp_sha256("console.log(1);"), csp_sha256("export {};")}));
  // Only index.html has an inline script; its src script adds nothing.
  ASSERT_EQ(built->inline_script_hashes.size(), 1u);
  EXPECT_EQ(built->inline_script_hashes[0].first, "/index.html");
  EXPECT_EQ(built->inline_script_hashes[0].second,
            (std::vector<std::string>{csp_sha256("inline()")}));
  // The stored content already carries the placeholder nonce on its style tag.
  EXPECT_NE(built->pages[2].content.find(std::string("<style nonce=\"") +
                                         std::string(context::kStyleNoncePlaceholder) + "\">"),
            std::string::npos);

  // The stored bytes decompress to the served content.
  context::PageManifest manifest;
  for (const auto& page : built->pages) manifest.pages[page.path] = page.brotli;
  for (const auto& page : built->pages) {
    const auto bytes = context::lookup_page(manifest, page.path);
    ASSERT_TRUE(bytes.has_value()) << page.path;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), page.content);
  }
}

TEST(BuildPageManifest, ChangedScriptCarriesADifferentHash) {
  TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  dir.write("app.js", "run();");
  // One added newline must change the hash, so the hash covers every byte.
  const auto before = build_page_manifest(dir.path(), "N");
  dir.write("app.js", "run();\n");
  const auto after = build_page_manifest(dir.path(), "N");
  ASSERT_TRUE(before.ok() && after.ok());
  ASSERT_EQ(before->global_script_hashes.size(), 1u);
  ASSERT_EQ(after->global_script_hashes.size(), 1u);
  EXPECT_NE(before->global_script_hashes[0], after->global_script_hashes[0]);
}

TEST(BuildPageManifest, MissingDirectoryIsAnError) {
  // A missing folder gives an error rather than an empty manifest.
  EXPECT_FALSE(build_page_manifest("/nonexistent/quillet-pages", "N").ok());
}

TEST(EmitManifestSource, WritesEveryTable) {
  BuiltManifest manifest;
  // A quote in the path checks escaping, and the bytes 1, 2 and 0xff check that each byte is
  // printed as two hex digits.
  manifest.pages.push_back({"/a\"b.js", "x", {1, 2, 0xff}});
  manifest.global_script_hashes = {"'sha256-h'"};
  // The first page's array is kPage0 and the second inline list is kInline1: names take the
  // entry's index, and an empty list is written in place as {}.
  manifest.inline_script_hashes = {{"/i.html", {}}, {"/j.html", {"'sha256-k'"}}};
  const std::string source = emit_manifest_source(manifest);
  for (const char* needle :
       {"0x01, 0x02, 0xff,", "{\"/a\\\"b.js\", kPage0}", "\"'sha256-h'\"", "{\"/i.html\", {}}",
        "{\"/j.html\", kInline1}", "page_table() { return kPages; }"}) {
    EXPECT_NE(source.find(needle), std::string::npos) << needle;
  }
  // With nothing to emit, the functions return {} instead of naming tables.
  const std::string empty = emit_manifest_source({});
  EXPECT_NE(empty.find("page_table() { return {}; }"), std::string::npos);
  EXPECT_NE(empty.find("global_script_hashes() { return {}; }"), std::string::npos);
}

}  // namespace
}  // namespace quillet::tools
