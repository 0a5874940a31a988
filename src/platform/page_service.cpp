#include "platform/page_service.h"

#include <array>
#include <random>

#include <boost/url/parse.hpp>

namespace quillet::platform {

namespace {

// Matches case-sensitive suffixes, and any other extension is sent as octet-stream.
std::string_view content_type_for(std::string_view path) {
  auto ends_with = [&](std::string_view ext) {
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends_with(".html")) return "text/html; charset=utf-8";
  if (ends_with(".js")) return "text/javascript";
  if (ends_with(".css")) return "text/css";
  if (ends_with(".json")) return "application/json";
  if (ends_with(".png")) return "image/png";
  if (ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  // The search resumes past the inserted text, so a replacement that contains the pattern is not
  // matched again.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// Appends sources to one directive of a policy ("script-src 'self'" + " 'sha256-…'").
std::string add_sources(std::string_view policy, std::string_view directive,
                        const std::string& extra) {
  std::string out;
  size_t start = 0;
  while (start <= policy.size()) {
    size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    std::string_view part = policy.substr(start, end - start);
    size_t lead = part.find_first_not_of(' ');
    std::string_view trimmed =
        lead == std::string_view::npos ? std::string_view{} : part.substr(lead);
    out.append(part);
    if (trimmed.substr(0, directive.size()) == directive &&
        (trimmed.size() == directive.size() || trimmed[directive.size()] == ' ')) {
      out.append(extra);
    }
    if (end == policy.size()) break;
    out.push_back(';');
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string fresh_nonce() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string nonce;
  // Each nonce has 22 characters from a 62-letter alphabet.
  for (int i = 0; i < 22; ++i) nonce.push_back(kAlphabet[rd() % 62]);
  return nonce;
}

std::string page_policy(std::string_view policy, const context::PageManifest& pages,
                        std::string_view path, std::string_view nonce) {
  std::string scripts;
  // Global hashes come first, then those of this path, each after a space.
  for (const auto& h : pages.global_script_hashes) scripts += " " + h;
  if (auto it = pages.inline_script_hashes.find(std::string(path));
      it != pages.inline_script_hashes.end()) {
    for (const auto& h : it->second) scripts += " " + h;
  }
  std::string out = add_sources(policy, "script-src", scripts);
  // Only HTML pages get a nonce, so other pages leave style-src as the build wrote it.
  if (!nonce.empty()) out = add_sources(out, "style-src", " 'nonce-" + std::string(nonce) + "'");
  return out;
}

PageResponse serve_page(const context::AppContext& ctx, std::string_view uri) {
  PageResponse r;
  std::string path = "/index.html";
  auto parsed = boost::urls::parse_uri(uri);
  bool ours = parsed && parsed->scheme() == kPageScheme && parsed->host() == kPageHost;
  // An empty path or "/" is served as /index.html.
  if (ours && !parsed->path().empty() && parsed->path() != "/") path = parsed->path();

  auto bytes = ours ? context::lookup_page(ctx.pages, path) : std::nullopt;
  if (!bytes) {
    r.status = 404;
    r.content_type = "text/plain; charset=utf-8";
    r.body = "not found";
    // Even a 404 carries the build's policy, without added sources.
    r.csp = ctx.config.content_security_policy;
    return r;
  }
  std::string body(bytes->begin(), bytes->end());
  std::string nonce;
  if (path.size() >= 5 && path.substr(path.size() - 5) == ".html") {
    nonce = fresh_nonce();
    // Every occurrence of the placeholder gets the same nonce, which the policy then allows.
    replace_all(body, context::kStyleNoncePlaceholder, nonce);
  }
  r.content_type = std::string(content_type_for(path));
  r.body = std::move(body);
  r.csp = page_policy(ctx.config.content_security_policy, ctx.pages, path, nonce);
  return r;
}

}  // namespace quillet::platform
