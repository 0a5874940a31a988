/*
 * Serves the files of one flat directory to WebKit under the app scheme. The constructor draws one
 * nonce and builds the Content-Security-Policy once, hashing app.js as it reads at that moment.
 * `install` registers `on_request` with this object as user data. `serve` then checks the path,
 * reads the file, adds the nonce to an HTML page's first `<style>`, and answers 200 with a content
 * type and the policy header.
 */
#include "page_server.h"

#include <libsoup/soup.h>

#include <array>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/glib_handles.h"

namespace quillet::page_test {
namespace {

// One name shared by the handler registration and both security marks.
constexpr const char* kScheme = "app";

// Reads the whole file as bytes; nullopt only when it cannot be opened, an empty string for an
// empty file.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Builds a CSP hash source: the 32-byte SHA-256 digest in base64 (44 characters), wrapped as
// 'sha256-…' with the quotes the policy needs.
std::string sha256_source(const std::string& bytes) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  std::array<guint8, 32> digest{};
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  platform::GCharPtr encoded(g_base64_encode(digest.data(), length));
  return "'sha256-" + std::string(encoded.get()) + "'";
}

// 16 random bytes (range end 256 is exclusive, so 0–255), base64-encoded to 24 characters.
std::string fresh_nonce() {
  std::array<guint8, 16> bytes{};
  for (auto& byte : bytes) byte = static_cast<guint8>(g_random_int_range(0, 256));
  platform::GCharPtr encoded(g_base64_encode(bytes.data(), bytes.size()));
  return encoded.get();
}

std::string with_style_nonce(std::string html, const std::string& nonce) {
  // Only the first "<style" gets the nonce. Inserting after its 6 characters turns "<style>" into
  // "<style nonce=\"…\">".
  const auto at = html.find("<style");
  if (at != std::string::npos) html.insert(at + 6, " nonce=\"" + nonce + "\"");
  return html;
}

// Chosen by extension alone; anything but .html, .js and .css goes out as octet-stream.
const char* content_type_of(const std::filesystem::path& path) {
  const auto extension = path.extension();
  if (extension == ".html") return "text/html";
  if (extension == ".js") return "text/javascript";
  if (extension == ".css") return "text/css";
  return "application/octet-stream";
}

void finish_not_found(WebKitURISchemeRequest* request) {
  platform::GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

// The nonce lives as long as the server, so every page it serves shares it. Without a readable
// app.js, script-src is only 'self'.
PageServer::PageServer(std::filesystem::path root) : root_(std::move(root)), nonce_(fresh_nonce()) {
  std::string script_sources = "'self'";
  if (const auto script = read_file(root_ / "app.js"))
    script_sources += " " + sha256_source(*script);
  policy_ = "default-src 'self'; script-src " + script_sources +
            "; style-src 'self' 'unsafe-inline' 'nonce-" + nonce_ +
            "'; img-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost https:";
}

void PageServer::install(WebKitWebContext* context) {
  // `this` is passed with no destroy notify, so the server must outlive every request the context
  // can still make.
  webkit_web_context_register_uri_scheme(context, kScheme, &PageServer::on_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, kScheme);
}

void PageServer::on_request(WebKitURISchemeRequest* request, gpointer self) {
  // Static trampoline: GLib hands back the pointer registered in `install`.
  static_cast<const PageServer*>(self)->serve(request);
}

void PageServer::serve(WebKitURISchemeRequest* request) const {
  // For example "/index.html" passes, while "/" is too short, "/a/b" has a second slash and
  // "/.env" starts with a dot.
  const std::string path = webkit_uri_scheme_request_get_path(request);
  // Flat directory: "/name" only, no hidden files, no way out of the root.
  if (path.size() < 2 || path[0] != '/' || path.find('/', 1) != std::string::npos ||
      path[1] == '.') {
    finish_not_found(request);
    return;
  }
  const auto file = root_ / path.substr(1);
  // A missing or unreadable file gets the same not-found error as a rejected path.
  auto body = read_file(file);
  if (!body) {
    finish_not_found(request);
    return;
  }
  // Only HTML gets the nonce; scripts and style sheets are served unchanged.
  if (file.extension() == ".html") body = with_style_nonce(std::move(*body), nonce_);

  // `g_bytes_new` copies the body and the stream holds its own reference, so dropping ours here is
  // fine.
  GBytes* bytes = g_bytes_new(body->data(), body->size());
  platform::GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  platform::GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body->size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type_of(file));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Every response, not only HTML, carries the policy.
  soup_message_headers_append(headers, "Content-Security-Policy", policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace quillet::page_test
