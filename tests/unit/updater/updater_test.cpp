// The whole exchange against a loopback HTTPS server: endpoints, manifest, offer rule, platform
// keys, download, signature and install into a temporary application directory.
#include <gtest/gtest.h>

#include <memory>

#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/file.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>

#include "fixture.h"
#include "platform/plugins/updater/install.h"
#include "platform/plugins/updater/update_lifetime.h"
#include "platform/plugins/updater/updater.h"

namespace quillet::platform::updater {
namespace {

namespace fs = std::filesystem;
using test::KeyPair;

// State shared across the suite: two key pairs and one loopback HTTPS server, which every test
// reuses. Each test gets its own apps_ directory, holding an installed old copy at app_.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys_ = std::make_unique<test::TempDir>();
    key_ = std::make_unique<KeyPair>(test::make_key_pair(keys_->path(), "release"));
    other_ = std::make_unique<KeyPair>(test::make_key_pair(keys_->path(), "other"));
    server_ = std::make_unique<test::HttpsServer>();
  }
  static void TearDownTestSuite() {
    // Torn down in the reverse order of creation, with the server first.
    server_.reset();
    other_.reset();
    key_.reset();
    keys_.reset();
  }

  // gtest calls this before each test, and some tests call it again for a fresh old copy. It
  // writes the installed application with the program text "old" and adds share/old.txt, which an
  // install must remove.
  void SetUp() override {
    app_ = apps_.path() / "quillet-desktop";
    test::write_installed_app(app_, "old");
    test::write_file(app_ / "share/old.txt", "old");
  }

  // Serves `content` at the path "/<name>"; returns its URL.
  static std::string serve(const std::string& name, std::string_view content) {
    // The file goes under the server's root, so a name with slashes serves a nested path, as
    // "linux/<arch>/1.0.0/app.json" does below.
    test::write_file(server_->root() / name, content);
    return server_->url("/" + name);
  }

  // Settings that trust the release key, claim current version 1.0.0, and point at the program
  // inside app_. The server's CA file is added as an extra trust root so the loopback certificate
  // is accepted.
  Settings settings(std::vector<std::string> endpoints) const {
    Settings s;
    s.endpoints = std::move(endpoints);
    s.pubkey = key_->pubkey;
    s.current_version = "1.0.0";
    s.executable = app_ / "bin/quillet-desktop";
    s.extra_ca_file = server_->ca_file();
    return s;
  }

  Updater updater(std::vector<std::string> endpoints) const {
    // A failed make is reported as a non-fatal test failure, with its error text.
    auto made = Updater::make(settings(std::move(endpoints)));
    EXPECT_TRUE(made.ok()) << made.error();
    return std::move(made).value();
  }

  // An update of the package `package`, served and signed.
  Update offered(const std::string& package, const std::string& signature,
                 const std::string& version = "1.0.1") {
    Update update;
    update.version = version;
    update.current_version = "1.0.0";
    // served_ is incremented on every call, so each package is served under a new name (pkg-1,
    // pkg-2, ...) and none overwrites another within a test.
    update.download_url = serve("pkg-" + std::to_string(++served_) + ".tar.gz", package);
    update.signature = signature;
    return update;
  }

  // The application directory is untouched and no temporary directory is left beside it.
  void expect_old_app_intact() const {
    EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "old");
    EXPECT_EQ(test::read_file(app_ / "share/old.txt"), "old");
    // The only entry allowed in apps_ is quillet-desktop. Any temporary or set-aside directory
    // left beside it fails the test.
    for (const auto& item : fs::directory_iterator(apps_.path())) {
      EXPECT_EQ(item.path().filename(), "quillet-desktop") << "left behind: " << item.path();
    }
  }

  static inline std::unique_ptr<test::TempDir> keys_;
  static inline std::unique_ptr<KeyPair> key_;
  static inline std::unique_ptr<KeyPair> other_;
  static inline std::unique_ptr<test::HttpsServer> server_;
  test::TempDir apps_;
  fs::path app_;
  int served_ = 0;
};

std::string manifest(const std::string& version_field, const std::string& rest) {
  // Joins two JSON members into one object. The caller writes the quoting and the members
  // themselves.
  return "{" + version_field + "," + rest + "}";
}

TEST_F(UpdaterTest, SettingsMustUseHttpsAndASemanticVersion) {
  // A single http endpoint among https ones is enough for make to refuse the settings.
  auto s = settings({"https://h/latest.json", "http://h/latest.json"});
  auto made = Updater::make(s);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error(), "The configured updater endpoint must use the `https` protocol.");

  s = settings({"https://h/latest.json"});
  // "v1.0" is not a full semantic version and must be refused. An empty endpoint list is refused
  // as well.
  s.current_version = "v1.0";
  EXPECT_FALSE(Updater::make(s).ok());
  EXPECT_FALSE(Updater::make(settings({})).ok());

  // Placeholders in an endpoint are accepted when the updater is made. The arch defaults to
  // build_arch(), and the platform keys are tried with "-app" first, then plain linux-<arch>.
  const auto good = Updater::make(settings({"https://h/{{target}}/{{arch}}.json"}));
  ASSERT_TRUE(good.ok()) << good.error();
  EXPECT_EQ(good->settings().arch, build_arch());
  EXPECT_EQ(good->platform_keys(),
            (std::vector<std::string>{"linux-" + build_arch() + "-app", "linux-" + build_arch()}));
}

TEST_F(UpdaterTest, OffersOnlyNewerVersionsWithTheRightPackage) {
  const std::string arch = build_arch();
  const std::string top = R"("url":"https://h/top.tar.gz","signature":"top-sig")";
  const auto entry = [](const std::string& key, const std::string& name) {
    return "\"" + key + "\":{\"url\":\"https://h/" + name + "\",\"signature\":\"" + name + "\"}";
  };
  struct Case {
    std::string body;
    std::string offered;  // empty: no update
    std::string url;
    std::string error;
  };
  // Versions equal to 1.0.0, older ones and 1.0.0-rc.1, which ranks below 1.0.0, offer nothing. A
  // leading v and the "name" member both count as the version. An "-app" platform entry wins over
  // the plain one, and the plain one wins over the top-level url. A platforms object with neither
  // key fails even when a top-level url exists. A manifest without url fails even for 0.1.0.
  const std::vector<Case> cases = {
      {manifest(R"("version":"1.0.0")", top), "", "", ""},
      {manifest(R"("version":"v1.0.0")", top), "", "", ""},
      {manifest(R"("version":"0.9.9")", top), "", "", ""},
      {manifest(R"("version":"1.0.0-rc.1")", top), "", "", ""},
      {manifest(R"("version":"v1.0.1")", top), "1.0.1", "https://h/top.tar.gz", ""},
      {manifest(R"("name":"1.0.1")", top), "1.0.1", "https://h/top.tar.gz", ""},
      {manifest(R"("version":"1.0.1-beta.2")", top), "1.0.1-beta.2", "https://h/top.tar.gz", ""},
      {manifest(R"("version":"1.0.1")", "\"platforms\":{" + entry("linux-" + arch, "plain") + "," +
                                            entry("linux-" + arch + "-app", "app") + "}"),
       "1.0.1", "https://h/app", ""},
      {manifest(R"("version":"1.0.1")", "\"platforms\":{" + entry("linux-" + arch, "plain") + "}"),
       "1.0.1", "https://h/plain", ""},
      {manifest(R"("version":"1.0.1")",
                "\"platforms\":{" + entry("linux-" + arch, "plain") + "}," + top),
       "1.0.1", "https://h/plain", ""},
      {manifest(R"("version":"1.0.1")",
                "\"platforms\":{" + entry("linux-otherarch-app", "x") + "}," + top),
       "", "",
       "None of the fallback platforms `[\"linux-" + arch + "-app\", \"linux-" + arch +
           "\"]` were found in the response `platforms` object"},
      {R"({"version":"0.1.0"})", "", "", "the `url` field was not set on the updater response"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case gets its own file, so a case never reads an earlier case's manifest.
    const std::string url = serve("case-" + std::to_string(++index) + ".json", c.body);
    const auto checked = updater({url}).check();
    if (!c.error.empty()) {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.error);
      continue;
    }
    ASSERT_TRUE(checked.ok()) << checked.error();
    if (c.offered.empty()) {
      EXPECT_FALSE(checked->has_value());
      continue;
    }
    ASSERT_TRUE(checked->has_value());
    EXPECT_EQ((*checked)->version, c.offered);
    EXPECT_EQ((*checked)->download_url, c.url);
    // The entry lambda uses the file name as the signature, so the expected signature is the URL's
    // last segment. The exception is top.tar.gz, whose signature is "top-sig".
    EXPECT_EQ((*checked)->signature, c.url.substr(c.url.rfind('/') + 1) == "top.tar.gz"
                                         ? "top-sig"
                                         : c.url.substr(c.url.rfind('/') + 1));
  }
}

TEST_F(UpdaterTest, TriesEndpointsInOrder) {
  const std::string good =
      serve("good.json", R"({"version":"1.2.0","url":"https://h/p.tar.gz","signature":"s"})");
  const std::string bad = serve("bad.json", R"({"version":"1.2.0"})");
  // closed_port gives a port with nothing listening, so connecting there is refused.
  const std::string refused = "https://127.0.0.1:" + std::to_string(test::closed_port()) + "/x";
  const std::string none = "Could not fetch a valid release JSON from the remote";
  const std::string bad_text = "the `url` field was not set on the updater response";
  struct Case {
    std::vector<std::string> endpoints;
    std::string outcome;  // "update", "none", or the failure text ("transport": any transport)
  };
  // A 204 means no update and ends the search, even when a good endpoint follows. A 404, a 500 or
  // a missing file give the generic fetch text, and a refused connection gives a transport error.
  // Failing endpoints are passed over for the next one. When every endpoint fails, the first
  // endpoint's error is reported, as the bad-then-404 and refused-then-500 cases show.
  const std::vector<Case> cases = {
      {{server_->url("/status/204")}, "none"},
      {{server_->url("/status/404")}, none},
      {{server_->url("/status/500")}, none},
      {{server_->url("/missing.json")}, none},
      {{refused}, "transport"},
      {{refused, good}, "update"},
      {{server_->url("/status/404"), good}, "update"},
      {{server_->url("/status/204"), good}, "none"},
      {{bad, server_->url("/status/404")}, bad_text},
      {{bad, good}, "update"},
      {{refused, server_->url("/status/500")}, "transport"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoints.front() + " ... " + c.outcome);
    const auto checked = updater(c.endpoints).check();
    if (c.outcome == "update" || c.outcome == "none") {
      ASSERT_TRUE(checked.ok()) << checked.error();
      EXPECT_EQ(checked->has_value(), c.outcome == "update");
    } else if (c.outcome == "transport") {
      ASSERT_FALSE(checked.ok());
      EXPECT_TRUE(checked.error().starts_with("error sending request for url")) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_EQ(checked.error(), c.outcome);
    }
  }
}

TEST_F(UpdaterTest, FillsPlaceholdersAndSendsItsHeaders) {
  // The manifest is served at the path the placeholders must expand to: target linux, the build
  // arch, current version 1.0.0 and bundle type app.
  serve("linux/" + build_arch() + "/1.0.0/app.json",
        R"({"version":"1.0.1","url":"https://h/p.tar.gz","signature":"s"})");
  const auto checked =
      updater(
          {server_->url("/{{target}}/%7B%7Barch%7D%7D/{{current_version}}/{{bundle_type}}.json")})
          .check();
  ASSERT_TRUE(checked.ok()) << checked.error();
  ASSERT_TRUE(checked->has_value());
  const auto log = server_->log_lines();
  ASSERT_FALSE(log.empty());
  // The server's log line holds the requested path, then the two header values the updater sent,
  // separated by tabs: application/json and the agent quillet-updater/1.0.0.
  EXPECT_EQ(log.back(),
            "/linux/" + build_arch() + "/1.0.0/app.json\tapplication/json\tquillet-updater/1.0.0");
}

TEST_F(UpdaterTest, TrustsTheSystemStoreOnly) {
  auto s =
      settings({serve("trust.json", R"({"version":"1.0.1","url":"https://h/p","signature":"s"})")});
  // Without the extra CA file only the system store is trusted. It does not hold the loopback
  // server's certificate, so the request fails in transport.
  s.extra_ca_file.reset();
  const auto checked = Updater::make(s)->check();
  ASSERT_FALSE(checked.ok());
  EXPECT_TRUE(checked.error().starts_with("error sending request for url")) << checked.error();
}

TEST_F(UpdaterTest, InstallsASignedPackageInBothSignatureModes) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    SetUp();  // the old application again
    // The first mode's install left share/new.txt behind. It is removed so the second mode starts
    // from the old copy alone.
    fs::remove_all(app_ / "share/new.txt");
    const std::string package = test::make_tar_gz(test::app_package("new"));
    const std::string signature =
        test::sign(*key_, package, "timestamp:1\tfile:quillet.tar.gz\tversion:1.0.1", legacy);
    const std::string url =
        serve("m-" + std::to_string(legacy) + ".json",
              manifest(R"("version":"1.0.1")", "\"platforms\":{\"linux-" + build_arch() +
                                                   "\":{\"url\":\"" +
                                                   offered(package, signature).download_url +
                                                   "\",\"signature\":\"" + signature + "\"}}"));
    const Updater u = updater({url});
    const auto checked = u.check();
    ASSERT_TRUE(checked.ok() && checked->has_value()) << (checked.ok() ? "none" : checked.error());

    std::size_t received = 0;
    std::optional<std::uint64_t> total;
    int finished = 0;
    // The progress callback gets each chunk's size and the announced length. finished must still
    // be 0 during every progress call, so the finished callback runs once, after all of them.
    const auto installed = u.download_and_install(
        **checked,
        [&](std::size_t chunk, std::optional<std::uint64_t> length) {
          EXPECT_EQ(finished, 0);
          received += chunk;
          total = length;
        },
        [&] { ++finished; });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(received, package.size());
    // The server announces a length for this path, so the reported total equals the package size.
    EXPECT_EQ(total, package.size());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), test::program("new"));
    EXPECT_EQ(test::read_file(app_ / "share/current.txt"), "new");
    // old.txt is gone, so the whole directory was replaced rather than new files being copied into
    // it.
    EXPECT_FALSE(fs::exists(app_ / "share/old.txt"));
    for (const auto& item : fs::directory_iterator(apps_.path())) {
      EXPECT_EQ(item.path().filename(), "quillet-desktop") << "left behind: " << item.path();
    }
    // The last request logged is the package download, which asks for application/octet-stream.
    EXPECT_EQ(server_->log_lines().back().substr(server_->log_lines().back().find('\t')),
              "\tapplication/octet-stream\tquillet-updater/1.0.0");
  }
}

TEST_F(UpdaterTest, ReportsTheAnnouncedLengthAsServed) {
  const std::string package = test::make_tar_gz(test::app_package("new"));
  const Update update = offered(package, test::sign(*key_, package, "c", false));
  // name keeps its leading slash, so it can be appended to a path prefix.
  const std::string name = update.download_url.substr(update.download_url.rfind('/'));
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"/plus" + name, package.size()},
      {"/nolength" + name, std::nullopt},
  };
  for (const auto& [path, expected] : cases) {
    SetUp();
    Update u = update;
    u.download_url = server_->url(path);
    std::optional<std::uint64_t> total = 42;
    std::size_t received = 0;
    const auto installed =
        updater({"https://h/x"})
            .download_and_install(u,
                                  [&](std::size_t chunk, std::optional<std::uint64_t> length) {
                                    received += chunk;
                                    total = length;
                                  },
                                  {});
    ASSERT_TRUE(installed.ok()) << path << ": " << installed.error();
    EXPECT_EQ(received, package.size()) << path;
    EXPECT_EQ(total, expected) << path;
  }
}

TEST_F(UpdaterTest, NothingIsInstalledWhenAStepFails) {
  const std::string package = test::make_tar_gz(test::app_package("new"));
  const std::string signature = test::sign(*key_, package, "version:1.0.1", false);
  using Kind = test::Entry::Kind;
  // Each of these archives must fail the install. escaping has an entry that climbs out of the
  // tree. linking makes bin a symlink three levels up and then writes through it. empty_app holds
  // no program at all.
  const std::string escaping =
      test::make_tar_gz({{Kind::directory, "quillet-desktop/", ""},
                         {Kind::file, "quillet-desktop/bin/quillet-desktop", "new"},
                         {Kind::file, "quillet-desktop/../evil", "x"}});
  const std::string linking =
      test::make_tar_gz({{Kind::directory, "quillet-desktop/", ""},
                         {Kind::symlink, "quillet-desktop/bin", "../../.."},
                         {Kind::file, "quillet-desktop/bin/quillet-desktop", "new"}});
  const std::string empty_app = test::make_tar_gz({{Kind::file, "quillet-desktop/README", "x"}});
  // Release archives whose program cannot replace a running one: not executable, all zeros (what
  // a failed write used to leave), ending in failure, or naming another version; and an archive
  // without the release archive's marker.
  const auto changed = [](const std::function<void(std::vector<test::Entry>&)>& change) {
    auto entries = test::app_package("new");
    change(entries);
    return test::make_tar_gz(entries);
  };
  // Entry 2 of app_package is the program, as the expected errors show. pop_back drops the last
  // entry, which is the release-archive marker.
  const std::string not_executable = changed([](auto& e) { e[2].mode = 0644; });
  const std::string zeros = changed([](auto& e) { e[2].content = std::string(4096, '\0'); });
  const std::string failing = changed([](auto& e) { e[2].content = "#!/bin/sh\nexit 3\n"; });
  const std::string silent = changed([](auto& e) { e[2].content = "#!/bin/sh\n"; });
  const std::string unmarked = changed([](auto& e) { e.pop_back(); });
  // The second argument of app_package sets the version the new program reports.
  const std::string other_version = test::make_tar_gz(test::app_package("new", "1.0.2"));
  const auto signed_offer = [&](const std::string& bytes) {
    return offered(bytes, test::sign(*key_, bytes, "version:1.0.1", false));
  };
  struct Case {
    std::string name;
    Update update;
    std::string error;  // a part of the failure text, or empty for any failure
  };
  // A case with an empty error text only needs to fail. "another signed version" signs a trusted
  // comment naming 1.0.2 while 1.0.1 is offered.
  std::vector<Case> cases = {
      {"another key", offered(package, test::sign(*other_, package, "version:1.0.1", true)),
       "The signature was created with a different key than the one provided"},
      {"another signed version",
       offered(package, test::sign(*key_, package, "timestamp:1\tversion:1.0.2", false)), ""},
      {"other bytes", offered(package + "x", signature),
       "the package does not match its signature"},
      {"escaping entry", offered(escaping, test::sign(*key_, escaping, "c", false)), ""},
      {"link out", offered(linking, test::sign(*key_, linking, "c", true)), ""},
      {"no executable", offered(empty_app, test::sign(*key_, empty_app, "c", false)),
       "the update package holds no quillet-desktop/bin/quillet-desktop"},
      {"not executable", signed_offer(not_executable), "could not be started: Permission denied"},
      {"zeros", signed_offer(zeros), "could not be started: Exec format error"},
      {"failing", signed_offer(failing), "ended with status 3 when asked for its version"},
      {"no version", signed_offer(silent), "printed no version"},
      {"another version", signed_offer(other_version),
       "the new program says it is version 1.0.2, not the offered 1.0.1"},
      {"no marker", signed_offer(unmarked),
       "the update package is no release archive: it holds no "
       "quillet-desktop/share/quillet-desktop/release-archive"},
  };
  // Two download failures use the good package and signature with a bad URL: a 404 and a refused
  // connection.
  Update missing = offered(package, signature);
  missing.download_url = server_->url("/status/404");
  cases.push_back({"404", missing, "Download request failed with status: 404"});
  Update refused = missing;
  refused.download_url = "https://127.0.0.1:" + std::to_string(test::closed_port()) + "/p";
  cases.push_back({"refused", refused, ""});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called with no progress callback and no finished callback.
    const auto installed = updater({"https://h/x"}).download_and_install(c.update, {}, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    expect_old_app_intact();
    // The parent of apps_ is the place an escaping entry could reach, and nothing named evil may
    // appear there.
    EXPECT_FALSE(fs::exists(apps_.path().parent_path() / "evil"));
  }
}

// On a small file system (a tmpfs of 2 MiB that holds the installed copy): a package whose
// announced length does not fit is not downloaded, one whose files do not fit is not unpacked,
// and each says why on stderr; the installed copy stays and nothing is left beside it.
TEST_F(UpdaterTest, APackageThatDoesNotFitChangesNothing) {
  // A 2 MiB tmpfs is mounted over apps_. Where it cannot be mounted the test is skipped, and the
  // reason is given.
  const test::SmallFileSystem small(apps_.path(), "size=2m");
  if (!small.mounted()) GTEST_SKIP() << small.why_not;
  SetUp();  // the installed copy, now on the small file system
  using Kind = test::Entry::Kind;
  auto large = test::app_package("new");
  // 3 << 20 incompressible bytes push the package past 2 MiB. It must be refused by its announced
  // length before any body is received.
  large.push_back({Kind::file, "quillet-desktop/share/large", test::incompressible(3 << 20)});
  auto zeros = test::app_package("new");
  // 8 MiB of zeros compress into a small package that is downloaded, but the measured content does
  // not fit.
  zeros.push_back({Kind::file, "quillet-desktop/share/zeros", std::string(8 << 20, '\0')});
  struct Case {
    std::string name;
    std::string package;
    std::string needs;  // how much the message says is needed
    bool downloaded;
  };
  const std::vector<Case> cases = {
      {"announced length", test::make_tar_gz(large), "3.0 MiB", false},
      {"unpacked size", test::make_tar_gz(zeros), "8.0 MiB", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Guards the case table: exactly the case that is refused before downloading has a package
    // larger than 2 MiB.
    ASSERT_EQ(c.package.size() > (2u << 20), !c.downloaded);
    const Update update = offered(c.package, test::sign(*key_, c.package, "version:1.0.1", false));
    std::size_t received = 0;
    ::testing::internal::CaptureStderr();
    const auto installed =
        updater({"https://h/x"})
            .download_and_install(
                update, [&](std::size_t chunk, std::optional<std::uint64_t>) { received += chunk; },
                {});
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(installed.ok());
    EXPECT_TRUE(installed.error().starts_with("there is not room enough in " +
                                              apps_.path().string() + ": the update needs " +
                                              c.needs + ", and only "))
        << installed.error();
    EXPECT_TRUE(installed.error().ends_with(" MiB are free")) << installed.error();
    EXPECT_EQ(said, "the update to 1.0.1 was not installed: " + installed.error() + "\n");
    // received stays 0 when the announced length was refused, and is the whole package when the
    // unpacked size was.
    EXPECT_EQ(received, c.downloaded ? c.package.size() : 0u);
    expect_old_app_intact();
  }
}

// A write that fails although there was room (here past the process's file size limit) fails
// the install: the installed copy stays and nothing is left beside it.
TEST_F(UpdaterTest, AFailedWriteChangesNothing) {
  auto entries = test::app_package("new");
  entries.push_back(
      {test::Entry::Kind::file, "quillet-desktop/share/big", test::incompressible(256 << 10)});
  const std::string package = test::make_tar_gz(entries);
  const Update update = offered(package, test::sign(*key_, package, "version:1.0.1", false));
  const Updater u = updater({"https://h/x"});
  // The file size limit applies only from here on, after the package has been built and the
  // updater made.
  const test::FileSizeLimit limit(64 << 10);
  const auto installed = u.download_and_install(update, {}, {});
  ASSERT_FALSE(installed.ok());
  // The text is the same as at the unpacking level, and it reaches the caller unchanged.
  EXPECT_EQ(installed.error(),
            "the update archive could not be unpacked (quillet-desktop/share/big): Write failed");
  expect_old_app_intact();
}

// An archive install updates itself whatever its folder is named; a system package's install, a
// shared prefix and a build folder do not.
TEST_F(UpdaterTest, FindsOnlyAnArchiveInstallWhateverItsName) {
  const fs::path root = apps_.path();
  // Archive installs under unusual names. The links folder reaches the QUILLET program through a
  // symlink.
  test::write_installed_app(root / "QUILLET", "x");
  test::write_installed_app(root / "My Apps/Quillet (1)", "x");
  fs::create_directories(root / "links");
  fs::create_symlink(root / "QUILLET/bin/quillet-desktop", root / "links/quillet-desktop");
  // `cmake --install` into a folder, and the .deb's layout: no marker.
  test::write_file(root / "installed/bin/quillet-desktop", "x");
  test::write_file(root / "deb/usr/bin/quillet-desktop", "x");
  test::write_file(root / "deb/usr/share/applications/com.example.desktop.desktop", "x");
  test::write_file(root / "deb/usr/share/doc/quillet-desktop/copyright", "x");
  // The marker in a shared prefix (an archive unpacked over /usr/local), or as a link.
  test::write_installed_app(root / "local", "x");
  // A second program in bin makes this folder a shared prefix, even though it holds the marker.
  test::write_file(root / "local/bin/another-program", "x");
  test::write_file(root / "linked/bin/quillet-desktop", "x");
  fs::create_directories(root / "linked/share/quillet-desktop");
  // The marker here is a symlink to app_'s real marker, and that does not count as an archive
  // install.
  fs::create_symlink(app_ / kReleaseArchiveMarker, root / "linked" / kReleaseArchiveMarker);
  // A build folder: the program at its top and in a test folder.
  test::write_file(root / "build/quillet-desktop", "x");
  test::write_file(root / "build/tests/e2e/quillet-desktop-e2e-update", "x");
  test::write_file(root / "build/CMakeCache.txt", "x");

  const std::string not_archive = "was not unpacked from the release archive";
  const std::string none = "no application directory holds";
  struct Case {
    fs::path executable;
    fs::path found;     // the application directory, or empty
    std::string error;  // a part of the failure text
  };
  // Found directories are compared with canonical paths, and the symlinked program resolves to
  // QUILLET. A path that does not exist fails with "could not be resolved". The build folder's
  // programs fail because no directory above them holds the marker.
  const std::vector<Case> cases = {
      {app_ / "bin/quillet-desktop", app_, ""},
      {root / "QUILLET/bin/quillet-desktop", root / "QUILLET", ""},
      {root / "My Apps/Quillet (1)/bin/quillet-desktop", root / "My Apps/Quillet (1)", ""},
      {root / "links/quillet-desktop", root / "QUILLET", ""},
      {root / "installed/bin/quillet-desktop", "", not_archive},
      {root / "deb/usr/bin/quillet-desktop", "", not_archive},
      {root / "local/bin/quillet-desktop", "", "shared prefix"},
      {root / "linked/bin/quillet-desktop", "", not_archive},
      {root / "build/quillet-desktop", "", none},
      {root / "build/tests/e2e/quillet-desktop-e2e-update", "", none},
      {root / "missing/bin/quillet-desktop", "", "could not be resolved"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    const auto found = application_directory(c.executable);
    if (c.found.empty()) {
      ASSERT_FALSE(found.ok()) << *found;
      EXPECT_NE(found.error().find(c.error), std::string::npos) << found.error();
    } else {
      ASSERT_TRUE(found.ok()) << found.error();
      EXPECT_EQ(*found, fs::canonical(c.found));
    }
  }
}

TEST_F(UpdaterTest, MovesInPlaceAndBackWhenTheExchangeIsRefused) {
  const fs::path fresh = apps_.path() / "fresh";
  const fs::path aside = apps_.path() / "aside";
  test::write_file(fresh / "bin/quillet-desktop", "new");
  // The installed directory is moved to aside and fresh is moved into place. aside keeps the
  // previous copy.
  ASSERT_TRUE(replace_by_moves(app_, fresh, aside).ok());
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "new");
  EXPECT_EQ(test::read_file(aside / "bin/quillet-desktop"), "old");

  // The new directory cannot be moved into place: the previous one goes back.
  fs::remove_all(aside);
  // aside was removed first so the move aside can happen again. "gone" does not exist, and
  // afterwards aside must not exist either, because the previous copy went back to app_.
  const auto failed = replace_by_moves(app_, apps_.path() / "gone", aside);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "new");
  EXPECT_FALSE(fs::exists(aside));
}

// The script that pkexec runs as root, run here directly with the same arguments.
TEST_F(UpdaterTest, PrivilegedSwapScriptReplacesOrRestores) {
  const auto swap = [&](const fs::path& fresh, const fs::path& aside) {
    // The script runs under sh -c with quillet-update as $0 and the three paths as $1 to $3, each
    // in single quotes. This is why the script itself must hold no single quote.
    const std::string command = "/bin/sh -c '" + std::string(privileged_swap_script()) +
                                "' quillet-update '" + app_.string() + "' '" + fresh.string() +
                                "' '" + aside.string() + "'";
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // Gives the exit code, or -1 when sh did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(privileged_swap_script().find('\''), std::string_view::npos);
  const fs::path fresh = apps_.path() / "fresh";
  const fs::path aside = apps_.path() / "aside";
  test::write_file(fresh / "bin/quillet-desktop", "new");
  // Unlike replace_by_moves, the script removes the set-aside copy and leaves no fresh directory
  // behind.
  EXPECT_EQ(swap(fresh, aside), 0);
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "new");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(fresh));

  // Nothing to move in: nothing changes.
  EXPECT_EQ(swap(apps_.path() / "gone", aside), 3);
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "new");
  // A new directory that cannot move into place (it would move into itself): the previous one
  // goes back.
  EXPECT_EQ(swap(apps_.path(), aside), 4);
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "new");
  EXPECT_FALSE(fs::exists(aside));
}

// Every request is https: a redirect to plain http (where an older, correctly signed package
// waits) and a package URL that is not https are refused, and nothing is installed.
TEST_F(UpdaterTest, RefusesEverythingThatIsNotHttps) {
  // An "older" program, validly signed, which the tests below also reach over plain http.
  const std::string package = test::make_tar_gz(test::app_package("older"));
  const std::string signature =
      test::sign(*key_, package, "timestamp:1\tfile:quillet.tar.gz", false);
  serve("older.tar.gz", package);
  const std::string plain_package = server_->plain_url("/older.tar.gz");
  const std::string manifest_text = R"({"version":"1.0.1","url":")" +
                                    server_->url("/older.tar.gz") + R"(","signature":")" +
                                    signature + R"("})";
  serve("https-manifest.json", manifest_text);

  // Control: the same exchange over https alone is accepted and installs.
  {
    // The server redirects /redirect/<url> to the URL that follows. Here the target is https, and
    // the redirect is followed.
    const Updater u = updater({server_->url("/redirect/" + server_->url("/https-manifest.json"))});
    const auto checked = u.check();
    ASSERT_TRUE(checked.ok() && checked->has_value()) << (checked.ok() ? "none" : checked.error());
    ASSERT_TRUE(u.download_and_install(**checked, {}, {}).ok());
    EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), test::program("older"));
    // Puts the old copy back for the expect_old_app_intact checks further down.
    SetUp();
  }

  // The manifest endpoint redirects to http.
  const auto redirected =
      updater({server_->url("/redirect/" + server_->plain_url("/https-manifest.json"))}).check();
  ASSERT_FALSE(redirected.ok());
  EXPECT_NE(redirected.error().find("only https is allowed"), std::string::npos)
      << redirected.error();

  // The manifest names an http package.
  serve("http-package.json", R"({"version":"1.0.1","url":")" + plain_package +
                                 R"(","signature":")" + signature + R"("})");
  const auto plain = updater({server_->url("/http-package.json")}).check();
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(), "the package URL `" + plain_package + "` does not use https");

  // The package download redirects to http, or is given as http.
  const std::size_t before = server_->log_lines().size();
  for (const std::string& url : {server_->url("/redirect/" + plain_package), plain_package}) {
    SCOPED_TRACE(url);
    Update update = offered(package, signature);
    update.download_url = url;
    const auto installed = updater({"https://h/x"}).download_and_install(update, {}, {});
    ASSERT_FALSE(installed.ok());
    expect_old_app_intact();
  }
  const auto lines = server_->log_lines();
  for (std::size_t i = before; i < lines.size(); ++i) {
    EXPECT_FALSE(lines[i].starts_with("/older.tar.gz")) << "the package was fetched: " << lines[i];
  }
}

TEST_F(UpdaterTest, LimitsTheManifestAndThePackage) {
  // A manifest one byte over 1 MiB, announced or not.
  std::string big = R"({"version":"1.0.1","url":"https://h/p","signature":"s","notes":")";
  // Pads the notes so the whole text is (1 << 20) + 1 = 1048577 bytes. The -2 leaves room for the
  // closing quote and brace.
  big += std::string((1 << 20) + 1 - big.size() - 2, 'n') + "\"}";
  ASSERT_EQ(big.size(), (1u << 20) + 1);
  serve("big.json", big);
  // Checked both with an announced length and without one (/nolength).
  for (const std::string path : {"/big.json", "/nolength/big.json"}) {
    SCOPED_TRACE(path);
    const auto checked = updater({server_->url(path)}).check();
    ASSERT_FALSE(checked.ok());
    EXPECT_NE(checked.error().find("larger than its limit of 1048576 bytes"), std::string::npos)
        << checked.error();
  }
  // At the limit it is read.
  serve("limit.json", big.substr(0, big.size() - 3) + "\"}");
  EXPECT_TRUE(updater({server_->url("/limit.json")}).check().ok());

  const std::string package = test::make_tar_gz(test::app_package("new"));
  const std::string signature = test::sign(*key_, package, "version:1.0.1", false);
  const Update update = offered(package, signature);
  const std::string name = update.download_url.substr(update.download_url.rfind('/'));
  struct Case {
    std::string path;
    std::uint64_t limit;
    std::string error;  // a part of the failure text
  };
  // /overlong/100 sends more than its announced 100 bytes. A limit one byte below the package size
  // fails with or without an announced length. The /cut path must give a transport error.
  const std::vector<Case> cases = {
      {"/overlong/100" + name, 1 << 20, "longer than its announced length of 100 bytes"},
      {name, package.size() - 1, "larger than its limit"},
      {"/nolength" + name, package.size() - 1, "larger than its limit"},
      {"/cut" + name, 1 << 20, "error sending request for url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Settings s = settings({"https://h/x"});
    // Only the package limit changes. The manifest limit keeps its default.
    s.package_limits.max_body = c.limit;
    Update u = update;
    u.download_url = server_->url(c.path);
    const auto installed = Updater::make(s)->download_and_install(u, {}, {});
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.error), std::string::npos) << installed.error();
    expect_old_app_intact();
  }
}

// A server that accepts and then says nothing (before TLS, or after the request) is given up:
// the call returns with an error.
TEST_F(UpdaterTest, GivesUpOnASilentServer) {
  // One endpoint is the silent listener, which is met before TLS. The other is the https server's
  // /silent path, which is met after the request.
  test::SilentListener silent;
  const std::string package = test::make_tar_gz(test::app_package("new"));
  serve("quiet.tar.gz", package);
  Settings s = settings({"https://h/x"});
  // Connect and stall limits of 1 s for both kinds of request, so giving up takes seconds.
  for (HttpLimits* limits : {&s.manifest_limits, &s.package_limits}) {
    limits->connect = std::chrono::seconds(1);
    limits->stall = std::chrono::seconds(1);
  }
  const std::string no_tls = "https://127.0.0.1:" + std::to_string(silent.port()) + "/latest.json";
  for (const std::string& endpoint : {no_tls, server_->url("/silent/latest.json")}) {
    SCOPED_TRACE(endpoint);
    s.endpoints = {endpoint};
    const auto checked = Updater::make(s)->check();
    ASSERT_FALSE(checked.ok());
    EXPECT_TRUE(checked.error().starts_with("error sending request for url")) << checked.error();
  }
  Update update = offered(package, test::sign(*key_, package, "c", false));
  update.download_url = server_->url("/silent/quiet.tar.gz");
  const auto installed = Updater::make(s)->download_and_install(update, {}, {});
  ASSERT_FALSE(installed.ok());
  EXPECT_TRUE(installed.error().starts_with("error sending request for url")) << installed.error();
  expect_old_app_intact();
}

// A copy that cannot replace itself downloads nothing.
TEST_F(UpdaterTest, DownloadsNothingWhenItCannotReplaceItself) {
  const std::string package = test::make_tar_gz(test::app_package("new"));
  const Update update = offered(package, test::sign(*key_, package, "c", false));
  // A second program in bin makes app_ a shared prefix, so installation() fails.
  test::write_file(app_ / "bin/another-program", "x");  // a shared prefix
  const std::size_t before = server_->log_lines().size();
  const Updater u = updater({"https://h/x"});
  EXPECT_FALSE(u.installation().ok());
  const auto installed = u.download_and_install(update, {}, {});
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("shared prefix"), std::string::npos) << installed.error();
  // The log size is unchanged, so no request was sent for the package.
  EXPECT_EQ(server_->log_lines().size(), before);
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "old");
}

// A stop request (the program's orderly exit) ends a download in progress; the call returns and
// nothing is left beside the application directory.
TEST_F(UpdaterTest, StopsOnRequest) {
  const std::string package = test::make_tar_gz(test::app_package("new"));
  Update update = offered(package, test::sign(*key_, package, "c", false));
  const Updater u = updater({server_->url("/silent/latest.json")});

  std::stop_source stopped;
  // A token stopped before the calls makes both check and download_and_install return the stop
  // text.
  stopped.request_stop();
  EXPECT_EQ(u.check(stopped.get_token()).error(), "the update was stopped");
  EXPECT_EQ(u.download_and_install(update, {}, {}, stopped.get_token()).error(),
            "the update was stopped");

  update.download_url = server_->url("/silent/stalled.tar.gz");
  std::stop_source stop;
  // The thread waits until the server has logged the stalled request, then requests the stop. The
  // install must then return the stop text.
  std::jthread stopper([&] {
    // Once the server has the request, the download is waiting for the silent server.
    while (server_->log_lines().empty() ||
           !server_->log_lines().back().starts_with("/silent/stalled.tar.gz")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop.request_stop();
  });
  const auto installed = u.download_and_install(update, {}, {}, stop.get_token());
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "the update was stopped");
  expect_old_app_intact();
}

// What an install cut short left beside the application directory, repaired at the next start.
TEST_F(UpdaterTest, RepairsAnInterruptedInstall) {
  struct Case {
    std::string name;
    bool app_present;          // the application directory is in place
    bool fresh;                // temp/quillet-desktop, whole
    bool unpacked;             // temp/unpacked: the new directory was completely unpacked
    bool previous;             // temp/previous, whole
    std::string expected_app;  // marker of the application directory afterwards; "" for none
    bool temp_removed;
  };
  // With the application present, leftovers are deleted and the old copy stays. With it missing, a
  // fresh copy that has the "unpacked" mark is moved in, and an unmarked one is dropped while
  // previous is restored. With nothing to put back, repair fails and the temporary directory is
  // kept.
  const std::vector<Case> cases = {
      {"leftover of an unpacking", true, true, false, false, "old", true},
      {"leftover after the swap", true, true, true, true, "old", true},
      {"cut between the moves: completed", false, true, true, true, "fresh", true},
      {"cut between the moves, new one incomplete: rolled back", false, true, false, true,
       "previous", true},
      {"nothing to put back", false, false, false, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The directory beside app_ is named .quillet-update- with an arbitrary suffix. A stray file
    // is always added, and it must not stop the removal.
    const fs::path temp = apps_.path() / ".quillet-update-Ab12Cd";
    if (c.fresh) test::write_file(temp / "quillet-desktop/bin/quillet-desktop", "fresh");
    if (c.unpacked) test::write_file(temp / "unpacked", "");
    if (c.previous) test::write_file(temp / "previous/bin/quillet-desktop", "previous");
    test::write_file(temp / "stray", "x");
    if (!c.app_present) fs::remove_all(app_);

    const auto repaired = repair_interrupted_install(app_);
    EXPECT_EQ(repaired.ok(), !c.expected_app.empty()) << (repaired.ok() ? "" : repaired.error());
    if (!c.expected_app.empty()) {
      EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), c.expected_app);
    }
    EXPECT_EQ(fs::exists(temp), !c.temp_removed);
    fs::remove_all(temp);
  }

  // A temporary directory that a running install holds is left to it.
  SetUp();
  const fs::path busy = apps_.path() / ".quillet-update-Busy01";
  test::write_file(busy / "quillet-desktop/bin/quillet-desktop", "fresh");
  // An exclusive flock on the temporary directory. Repair returns ok but leaves the locked
  // directory alone, and after close drops the lock the next repair removes it.
  const int fd = open(busy.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_TRUE(repair_interrupted_install(app_).ok());
  EXPECT_TRUE(fs::exists(busy / "quillet-desktop/bin/quillet-desktop"));
  close(fd);
  EXPECT_TRUE(repair_interrupted_install(app_).ok());
  EXPECT_FALSE(fs::exists(busy));
  EXPECT_EQ(test::read_file(app_ / "bin/quillet-desktop"), "old");
}

// The exit's side of a stop: it refuses new jobs, stops the running one and waits for its end.
TEST(UpdateLifetimeTest, ExitStopsTheRunningJobAndWaitsForIt) {
  UpdateLifetime lifetime;
  // begin gives a ticket holding a stop token. The job thread takes the ticket, and the local
  // optional is reset so only the thread holds it.
  auto ticket = lifetime.begin();
  ASSERT_TRUE(ticket.has_value());
  const std::stop_token token = ticket->stop_token();
  std::atomic<bool> ended = false;
  std::jthread job([&, ticket = std::move(*ticket)] {
    while (!token.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ended = true;
  });
  ticket.reset();
  // stop_and_wait requests the stop and waits up to a minute. ended is already true when it
  // returns true, and after it begin gives no ticket.
  EXPECT_TRUE(lifetime.stop_and_wait(std::chrono::minutes(1)));
  EXPECT_TRUE(ended);
  EXPECT_FALSE(lifetime.begin().has_value());
}

}  // namespace
}  // namespace quillet::platform::updater
