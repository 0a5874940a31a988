#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace quillet::page_test {

// Serves the files of one flat directory under app://localhost/ the way the shell serves its
// embedded pages: every response carries the Content-Security-Policy, with the script hash of
// app.js and a fresh style nonce, and the one <style> element of an HTML page gets that nonce.
class PageServer {
 public:
  explicit PageServer(std::filesystem::path root);

  // Registers the "app" scheme on the context and marks it secure.
  void install(WebKitWebContext* context);

  const std::string& policy() const { return policy_; }

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;

  std::filesystem::path root_;
  std::string nonce_;
  std::string policy_;
};

}  // namespace quillet::page_test
