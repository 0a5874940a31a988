// Test helpers for the updater: temporary trees, tar.gz packages, minisign keys and signatures
// made with the minisign tool, and a loopback HTTPS server whose CA only these tests trust.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace quillet::platform::updater::test {

namespace fs = std::filesystem;

using quillet::testing::TempDir;

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content);
std::string base64(std::string_view bytes);
std::string unbase64(std::string_view text);
// Runs a command line through /bin/sh; true on exit status 0.
bool run(const std::string& command);

struct Entry {
  enum class Kind { file, directory, symlink, hardlink, fifo };
  Kind kind = Kind::file;
  std::string path;
  std::string content;  // file content, or the link target
};
std::string make_tar_gz(const std::vector<Entry>& entries);

// An application directory "quillet-desktop" with bin/quillet-desktop holding `marker`.
std::vector<Entry> app_package(const std::string& marker);

struct KeyPair {
  std::string pubkey;  // base64 text of the public-key file
  fs::path secret;
};
KeyPair make_key_pair(const fs::path& dir, const std::string& name);
// Signs `data` with the minisign tool; base64 text of the signature file.
std::string sign(const KeyPair& key, std::string_view data, const std::string& trusted_comment,
                 bool legacy);

class HttpsServer {
 public:
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string url(const std::string& path) const;
  // The same files over plain HTTP, on the server's second port.
  std::string plain_url(const std::string& path) const;
  const fs::path& root() const { return root_; }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  std::vector<std::string> log_lines() const;

 private:
  TempDir dir_;
  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
  int plain_port_ = 0;
};

// A loopback port with nothing listening on it.
int closed_port();

// A loopback port that accepts connections (the system completes them) and never says a word.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quillet::platform::updater::test
