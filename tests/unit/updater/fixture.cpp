/*
 * Builds the inputs and surroundings that updater tests need: files, base64 text, gzip-compressed
 * tar packages from Entry lists, minisign keys and signatures, a tmpfs in a private mount
 * namespace, a file-size limit, and local TCP endpoints. Keys and signatures come from running the
 * minisign tool through run(), and the files it writes are handed back as base64 text. HttpsServer
 * first makes a throwaway CA and a server certificate with openssl in its temporary directory. It
 * then starts a Python server that uses them and prints its two ports on stdout. Any failed set-up
 * step throws std::runtime_error through require() instead of returning a code.
 */
#include "fixture.h"

#include "platform/plugins/updater/install.h"

#include <archive.h>
#include <archive_entry.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

// The process environment, passed unchanged to the spawned test server.
extern char** environ;

namespace quillet::platform::updater::test {

namespace {

// Wraps text in single quotes for /bin/sh. Each embedded quote closes the string, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

// Turns a failed set-up step into an exception whose message names the step, so a test stops at
// the first step that fails.
void require(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("test set-up failed: " + what);
}

}  // namespace

// Reads the whole file in binary mode; a missing or unreadable file gives an empty string rather
// than an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Creates missing parent directories first, then replaces any old content. The stream is checked
// only after writing, so a failed open and a failed write both throw.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  require(static_cast<bool>(out), "write " + path.string());
}

// Encodes each group of three bytes into four characters of the standard alphabet. A tail of one
// or two bytes is padded with '=', so the length is always a multiple of four; two leftover bytes
// give three characters and one '='.
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size keeps every full group inside the input; the loop leaves i at the first of zero,
  // one or two leftover bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // Packs the group into 24 bits, read out as four 6-bit indexes from the top.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63],
            kAlphabet[v & 63]};
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v =
        static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
  }
  return out;
}

// Decodes by shifting six bits per alphabet character into an accumulator and emitting a byte
// whenever eight or more bits are pending. Characters outside the alphabet, '=' included, are
// skipped, so padding and stray characters are ignored.
std::string unbase64(std::string_view text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char ch : text) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // strchr would match the string's terminator for '\0', so NUL is excluded explicitly.
    const char* at = ch != '\0' ? std::strchr(alphabet, ch) : nullptr;
    if (at == nullptr) continue;  // padding
    bits = bits << 6 | static_cast<unsigned>(at - alphabet);
    // count holds how many low bits are still pending. Older bits above them are masked off by &
    // 0xFF, and the partial byte that padding leaves at the end is never emitted.
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// Discards the command's output and gives it no input. std::system's raw wait status is compared
// with 0, so only a normal exit with status 0 counts as success.
bool run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) == 0;
}

// Writes the entries in order into an in-memory, gzip-compressed pax archive and returns its
// bytes; every entry gets the same fixed modification time.
std::string make_tar_gz(const std::vector<Entry>& entries) {
  // Custom deleters free the writer and each entry even when require throws part-way through.
  struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  std::unique_ptr<archive, WriteFree> writer(archive_write_new());
  archive_write_add_filter_gzip(writer.get());
  archive_write_set_format_pax_restricted(writer.get());
  std::size_t content = 0;
  for (const auto& item : entries) content += item.content.size();
  // libarchive writes into this fixed buffer, and writing fails once the buffer is used up, so it
  // is sized up front. It allows 1 MiB of headroom, plus the content, plus an eighth more for data
  // gzip cannot shrink: 8 MiB of content gives 10 MiB.
  std::string out((1 << 20) + content + content / 8, '\0');
  // Receives the number of bytes produced so far; it is used after closing to trim the buffer.
  size_t used = 0;
  require(archive_write_open_memory(writer.get(), out.data(), out.size(), &used) == ARCHIVE_OK,
          "archive open");
  for (const auto& item : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), item.path.c_str());
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    // A mode of 0 on an entry selects the default for its kind.
    const auto mode = [&](unsigned fallback) { return item.mode != 0 ? item.mode : fallback; };
    switch (item.kind) {
      case Entry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), mode(0755));
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(item.content.size()));
        break;
      case Entry::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), mode(0755));
        break;
      // Symbolic links always get 0777 whatever mode says, and take their target from content.
      case Entry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), item.content.c_str());
        break;
      // Hard links are typed as regular files but carry a link target in content; no data is
      // written for them below.
      case Entry::Kind::hardlink:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), mode(0644));
        archive_entry_set_hardlink(entry.get(), item.content.c_str());
        break;
      case Entry::Kind::fifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), mode(0644));
        break;
    }
    require(archive_write_header(writer.get(), entry.get()) == ARCHIVE_OK, "header " + item.path);
    // Only regular files carry data, and the amount written must equal the size set in the header.
    // An empty file needs no write call.
    if (item.kind == Entry::Kind::file && !item.content.empty()) {
      require(archive_write_data(writer.get(), item.content.data(), item.content.size()) ==
                  static_cast<la_ssize_t>(item.content.size()),
              "data " + item.path);
    }
  }
  require(archive_write_close(writer.get()) == ARCHIVE_OK, "archive close");
  // Trims the buffer to the bytes the archive actually took.
  out.resize(used);
  return out;
}

// The marker sits in a shell comment, so two programs differ in content yet print the same line
// whatever their arguments.
std::string program(const std::string& marker, const std::string& version) {
  return "#!/bin/sh\n# " + marker + "\necho 'QUILLET " + version + "'\n";
}

// Directories come before the entries inside them. The link target is relative to share/ and names
// the marker file listed just before it. The release marker file is 0644, while the program keeps
// the 0755 default.
std::vector<Entry> app_package(const std::string& marker, const std::string& version) {
  using Kind = Entry::Kind;
  const std::string release_marker =
      "quillet-desktop/" + std::string(platform::updater::kReleaseArchiveMarker);
  return {
      {Kind::directory, "quillet-desktop/", ""},
      {Kind::directory, "quillet-desktop/bin/", ""},
      {Kind::file, "quillet-desktop/bin/quillet-desktop", program(marker, version)},
      {Kind::directory, "quillet-desktop/share/", ""},
      {Kind::file, "quillet-desktop/share/" + marker + ".txt", marker},
      {Kind::symlink, "quillet-desktop/share/current.txt", marker + ".txt"},
      {Kind::directory, "quillet-desktop/share/quillet-desktop/", ""},
      {Kind::file, release_marker, "release archive\n", 0644},
  };
}

// The program file here holds only the marker text, not a runnable script.
void write_installed_app(const fs::path& app, const std::string& marker) {
  write_file(app / "bin/quillet-desktop", marker);
  write_file(app / platform::updater::kReleaseArchiveMarker, "release archive\n");
}

// The standard fixes mt19937's output for a given seed, so the same seed gives the same bytes
// everywhere; only the low byte of each draw is kept.
std::string incompressible(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Tries each step in order and stops at the first that fails, leaving why_not empty only once the
// tmpfs is mounted. unshare gives this process its own mount table. Marking / recursively private
// keeps the new mount from propagating back to other namespaces.
SmallFileSystem::SmallFileSystem(const fs::path& where, const std::string& options)
    : where_(where) {
  if (geteuid() != 0) {
    why_not = "mounting a file system needs root";
  } else if (unshare(CLONE_NEWNS) != 0) {
    why_not = std::string("no mount namespace of its own: ") + std::strerror(errno);
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not = std::string("no tmpfs could be mounted: ") + std::strerror(errno);
  }
}

// MNT_DETACH lets the unmount go through even while files below it are open; nothing is done when
// mounting failed.
SmallFileSystem::~SmallFileSystem() {
  if (mounted()) umount2(where_.c_str(), MNT_DETACH);
}

// SIGXFSZ is ignored before the limit is lowered, so an oversized write fails with EFBIG instead
// of ending the process. Only the soft limit changes; the hard limit stays as it was.
FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  handler_ = std::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  limit.rlim_cur = bytes;
  require(setrlimit(RLIMIT_FSIZE, &limit) == 0, "setrlimit");
}

// Restores the limit before the signal handler, so no write in between can raise SIGXFSZ while it
// is no longer ignored.
FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &before_);
  std::signal(SIGXFSZ, handler_);
}

// -W writes the secret key without a password, so sign can run unattended, and -f overwrites keys
// of the same name. pubkey is the whole .pub file, base64 encoded.
KeyPair make_key_pair(const fs::path& dir, const std::string& name) {
  KeyPair pair{"", dir / (name + ".key")};
  const fs::path pub = dir / (name + ".pub");
  require(run("minisign -G -W -f -p " + quote(pub.string()) + " -s " + quote(pair.secret.string())),
          "minisign -G");
  pair.pubkey = base64(read_file(pub));
  return pair;
}

// Each call writes the data to a new file named from a counter shared by all keys, so signatures
// in one directory never overwrite each other. -l selects minisign's legacy signature format and
// -t sets the trusted comment.
std::string sign(const KeyPair& key, std::string_view data, const std::string& trusted_comment,
                 bool legacy) {
  const fs::path dir = key.secret.parent_path();
  static int counter = 0;
  const fs::path file = dir / ("signed-" + std::to_string(++counter));
  write_file(file, data);
  const fs::path sig = file.string() + ".minisig";
  require(run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s " +
              quote(key.secret.string()) + " -m " + quote(file.string()) + " -x " +
              quote(sig.string()) + " -t " + quote(trusted_comment)),
          "minisign -S");
  return base64(read_file(sig));
}

HttpsServer::HttpsServer() : root_(dir_.path() / "root") {
  fs::create_directories(root_);
  // The quotes end before the slash, so the file names appended later sit outside the quotes and
  // must contain no shell-special characters.
  const std::string d = quote(dir_.path().string()) + "/";
  write_file(dir_.path() / "ext.cnf", "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
  require(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
              " -keyout " +
              d + "ca.key -out " + d +
              "ca.pem -days 2 -subj /CN=quillet-test-ca"
              " -addext basicConstraints=critical,CA:TRUE"
              " -addext keyUsage=critical,keyCertSign,cRLSign"),
          "openssl CA");
  require(run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + d +
              "server.key -out " + d + "server.csr -subj /CN=127.0.0.1"),
          "openssl CSR");
  require(run("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
              "ca.key -CAcreateserial -out " + d + "server.pem -days 2 -extfile " + d + "ext.cnf"),
          "openssl sign");

  // The server's stdout goes into a pipe, and only the write end reaches the child. The parent
  // closes its own copy after spawning, so the read below sees end of file if the server exits
  // without printing.
  int out[2];
  require(pipe(out) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args{"/usr/bin/python3",
                                QUILLET_TEST_SERVER,
                                root_.string(),
                                (dir_.path() / "server.pem").string(),
                                (dir_.path() / "server.key").string(),
                                (dir_.path() / "requests.log").string()};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // posix_spawn returns an error number instead of setting errno. The file actions and the
  // parent's write end are released before the result is checked.
  const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  require(spawned == 0, "spawn the test server");
  // fclose closes the read end however the constructor leaves. fscanf blocks until the server
  // prints its HTTPS port, then its plain HTTP port.
  std::unique_ptr<FILE, int (*)(FILE*)> stream(fdopen(out[0], "r"), fclose);
  require(stream && std::fscanf(stream.get(), "%d %d", &port_, &plain_port_) == 2,
          "read the server's ports");
}

// Sends SIGTERM and waits, so the server has exited and been reaped before dir_ and its files are
// removed after this body.
HttpsServer::~HttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string HttpsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string HttpsServer::plain_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(plain_port_) + path;
}

// Splits the server's log file at newlines; an absent file gives an empty list.
std::vector<std::string> HttpsServer::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(dir_.path() / "requests.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Binding to port 0 makes the kernel pick a free loopback port. The socket is closed right after
// the number is read, so nothing listens there.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Listens with a backlog of 16 but never calls accept, so the kernel completes connections into
// the queue and clients wait without ever receiving data. SOCK_CLOEXEC keeps the socket out of
// spawned children such as the test server.
SilentListener::SilentListener() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  require(fd_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  require(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_, 16) == 0 &&
              getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
          "silent listener");
  port_ = ntohs(address.sin_port);
}

// Closing the socket ends the listening and drops queued connections.
SilentListener::~SilentListener() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace quillet::platform::updater::test
