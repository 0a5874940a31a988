// The embedded page manifest of this build, checked against the page directory's files.
#include "context/page_manifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "page_manifest/page_manifest_builder.h"

namespace quillet::context {
namespace {

std::string read_source(const char* name) {
  std::ifstream in(std::filesystem::path(QUILLET_TEST_PAGE_DIR) / name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

const std::string kNonceAttribute = " nonce=\"" + std::string(kStyleNoncePlaceholder) + "\"";

TEST(PageManifest, ScriptLookupYieldsTheSourceFile) {
  const PageManifest manifest = assemble_page_manifest();
  const auto script = lookup_page(manifest, "/app.js");
  ASSERT_TRUE(script.has_value());
  EXPECT_EQ(as_text(*script), read_source("app.js"));
}

TEST(PageManifest, PageLookupYieldsTheSourceWithTheStyleNonce) {
  const PageManifest manifest = assemble_page_manifest();
  const auto page = lookup_page(manifest, "/index.html");
  ASSERT_TRUE(page.has_value());
  std::string served = as_text(*page);

  // Exactly one nonce attribute, on the <style> start tag, and nothing else changed.
  const std::size_t at = served.find(kNonceAttribute);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(served.find(kNonceAttribute, at + 1), std::string::npos);
  ASSERT_GE(at, 6u);
  EXPECT_EQ(served.substr(at - 6, 6), "<style");
  EXPECT_EQ(served.find("<script nonce"), std::string::npos);
  served.erase(at, kNonceAttribute.size());
  EXPECT_EQ(served, read_source("index.html"));
}

TEST(PageManifest, OtherPathsYieldNothing) {
  const PageManifest manifest = assemble_page_manifest();
  EXPECT_EQ(manifest.pages.size(), 2u);
  for (const char* path :
       {"index.html", "app.js", "/", "", "/index.htm", "/INDEX.HTML", "/index.html/",
        "//index.html", "/./index.html", "/fallback/app.js", "/index.html?pick=1", "/missing.js"}) {
    EXPECT_FALSE(lookup_page(manifest, path).has_value()) << '"' << path << '"';
  }
}

TEST(PageManifest, GlobalScriptHashIsTheServedScriptsDigest) {
  const PageManifest manifest = assemble_page_manifest();
  const auto script = lookup_page(manifest, "/app.js");
  ASSERT_TRUE(script.has_value());
  ASSERT_EQ(manifest.global_script_hashes.size(), 1u);
  const std::string& hash = manifest.global_script_hashes.front();
  EXPECT_EQ(hash, tools::csp_sha256(as_text(*script)));
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='"));
}

TEST(PageManifest, IndexPageHasAnEmptyInlineScriptList) {
  const PageManifest manifest = assemble_page_manifest();
  ASSERT_EQ(manifest.inline_script_hashes.size(), 1u);
  const auto it = manifest.inline_script_hashes.find("/index.html");
  ASSERT_NE(it, manifest.inline_script_hashes.end());
  EXPECT_TRUE(it->second.empty());
}

TEST(PageManifest, CorruptStoredBytesYieldNothing) {
  PageManifest manifest;
  auto good = tools::brotli_compress("hello");
  ASSERT_TRUE(good.ok());
  manifest.pages["/good.txt"] = *good;
  auto truncated = *good;
  truncated.pop_back();
  manifest.pages["/truncated.txt"] = truncated;
  auto trailing = *good;
  trailing.push_back(0);
  manifest.pages["/trailing.txt"] = trailing;
  manifest.pages["/garbage.txt"] = {0xff, 0xff, 0xff, 0xff};

  const auto found = lookup_page(manifest, "/good.txt");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(as_text(*found), "hello");
  for (const char* path : {"/truncated.txt", "/trailing.txt", "/garbage.txt"})
    EXPECT_FALSE(lookup_page(manifest, path).has_value()) << path;
}

}  // namespace
}  // namespace quillet::context
