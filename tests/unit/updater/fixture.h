// Test helpers for the updater: temporary trees, tar.gz packages, minisign keys and signatures
// made with the minisign tool, and a loopback HTTPS server whose CA only these tests trust.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <csignal>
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
  unsigned mode = 0;    // permission bits; 0: 0755 (0644 for hard links and fifos)
};
std::string make_tar_gz(const std::vector<Entry>& entries);

// A program (a shell script) that answers --version with "QUILLET <version>"; `marker` tells
// copies apart.
std::string program(const std::string& marker, const std::string& version = "1.0.1");

// A release archive: an application directory "quillet-desktop" with bin/quillet-desktop (the
// program above), the release archive's marker, share/<marker>.txt and a link to it.
std::vector<Entry> app_package(const std::string& marker, const std::string& version = "1.0.1");

// Writes the installed application directory `app` of an archive install: bin/quillet-desktop
// holding `marker` and the release archive's marker file.
void write_installed_app(const fs::path& app, const std::string& marker);

// `size` bytes that do not compress (the same for the same seed).
std::string incompressible(std::size_t size, unsigned seed = 1);

// A tmpfs with `options` (e.g. "size=2m") mounted over `where` in a mount namespace that this test
// process makes for itself, so that no other process sees it; unmounted when dropped. Needs root
// and a process of one thread; `why_not` says what was missing when nothing was mounted.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& where, const std::string& options);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return why_not.empty(); }
  std::string why_not;

 private:
  fs::path where_;
};

// Files of this process may grow to at most `bytes` while it lives: a write beyond fails with
// EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit before_{};
  void (*handler_)(int) = nullptr;
};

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
