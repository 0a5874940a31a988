// Signature checks against signatures made by the minisign tool.
#include <gtest/gtest.h>

#include <memory>

#include "fixture.h"
#include "platform/plugins/updater/minisign.h"

namespace quillet::platform::updater {
namespace {

using test::KeyPair;

// The fixture makes both key pairs once for the whole suite, in one temporary directory, and every
// test shares them. "release" is the key being verified against and "other" is a foreign one.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    key_ = std::make_unique<KeyPair>(test::make_key_pair(dir_->path(), "release"));
    other_ = std::make_unique<KeyPair>(test::make_key_pair(dir_->path(), "other"));
  }
  // Reset in the reverse order of creation, so the key pairs go before the directory they were
  // made in.
  static void TearDownTestSuite() {
    other_.reset();
    key_.reset();
    dir_.reset();
  }
  static inline std::unique_ptr<test::TempDir> dir_;
  static inline std::unique_ptr<KeyPair> key_;
  static inline std::unique_ptr<KeyPair> other_;
};

// The package holds a few bytes that are not text, so a check on text alone would not pass it.
const std::string kPackage = "package bytes \x01\x02\x03 of a release";

TEST_F(Minisign, AcceptsBothModesAndRejectsOtherData) {
  // Each case runs twice. test::sign makes a pre-hashed signature when legacy is false and a
  // legacy one when it is true, and both kinds must verify.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "pre-hashed");
    const std::string signature = test::sign(*key_, kPackage, "timestamp:1\tfile:q.tar.gz", legacy);
    EXPECT_TRUE(verify_signature(key_->pubkey, signature, kPackage, "1.0.1").ok());
    // Appending a single byte to the package must give exactly the package-mismatch text, not some
    // other failure.
    const auto tampered = verify_signature(key_->pubkey, signature, kPackage + "!", "1.0.1");
    ASSERT_FALSE(tampered.ok());
    EXPECT_EQ(tampered.error(), "the package does not match its signature");
  }
}

TEST_F(Minisign, RejectsAnotherKey) {
  for (bool legacy : {false, true}) {
    // Signed with the other key and checked against the release key. Both signature modes must
    // give the different-key text.
    const std::string signature = test::sign(*other_, kPackage, "c", legacy);
    const auto checked = verify_signature(key_->pubkey, signature, kPackage, "1.0.1");
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(),
              "The signature was created with a different key than the one provided");
  }
}

TEST_F(Minisign, RejectsAnAlteredTrustedComment) {
  const std::string signature = test::sign(*key_, kPackage, "version:1.0.1", false);
  // The trusted comment is edited inside the decoded signature. The replacement has the same 13
  // characters as "version:1.0.1", so the layout of the signature stays and only the comment's
  // bytes change.
  const std::string decoded = test::unbase64(signature);
  std::string altered = decoded;
  const auto at = altered.find("version:1.0.1");
  ASSERT_NE(at, std::string::npos);
  altered.replace(at, 13, "version:1.0.2");
  // The expected version 1.0.2 matches the altered comment, so the version rule cannot be what
  // fails. Only the global signature over the comment can.
  const auto checked = verify_signature(key_->pubkey, test::base64(altered), kPackage, "1.0.2");
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error(),
            "the trusted comment of the signature does not match its global signature");
  // Control: the unaltered decoded signature, encoded again, still verifies. So the failure above
  // comes from the edit and not from the decode and encode round trip.
  EXPECT_TRUE(verify_signature(key_->pubkey, test::base64(decoded), kPackage, "1.0.1").ok());
}

TEST_F(Minisign, VersionFieldOfTheTrustedCommentMustMatch) {
  struct Case {
    std::string comment;
    std::string expected;
    bool accepted;
  };
  // Tab-separated fields. A comment with no version field is accepted, and a leading "v" is
  // allowed. Pre-release and build suffixes do not match the plain version, and neither does an
  // empty value or a non-version. A later field naming 9.9.9 does not reject a first field that
  // matches. "version:" inside running text is not read as a field.
  const std::vector<Case> cases = {
      {"timestamp:1\tfile:q.tar.gz", "1.0.1", true},
      {"version:1.0.1", "1.0.1", true},
      {"timestamp:1\tversion:v1.0.1\tfile:q", "1.0.1", true},
      {"version:1.0.2", "1.0.1", false},
      {"version:1.0.1-rc.1", "1.0.1", false},
      {"version:1.0.1+b.2", "1.0.1", false},
      {"version:banana", "1.0.1", false},
      {"version:", "1.0.1", false},
      {"version:1.0.1\tversion:9.9.9", "1.0.1", true},
      {"the version:1.0.2 field", "1.0.1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const std::string signature = test::sign(*key_, kPackage, c.comment, false);
    const auto checked = verify_signature(key_->pubkey, signature, kPackage, c.expected);
    EXPECT_EQ(checked.ok(), c.accepted) << (checked.ok() ? "" : checked.error());
  }
}

TEST_F(Minisign, RejectsMalformedInput) {
  const std::string signature = test::sign(*key_, kPackage, "c", false);
  // Four cases must fail: a public key that is not base64, a signature that is not base64, a
  // signature holding only an untrusted comment line, and a signature passed in as the public key.
  EXPECT_FALSE(verify_signature("not base64!", signature, kPackage, "1.0.1").ok());
  EXPECT_FALSE(verify_signature(key_->pubkey, "not base64!", kPackage, "1.0.1").ok());
  EXPECT_FALSE(
      verify_signature(key_->pubkey, test::base64("untrusted comment: x\n"), kPackage, "1.0.1")
          .ok());
  EXPECT_FALSE(verify_signature(signature, signature, kPackage, "1.0.1").ok());
}

}  // namespace
}  // namespace quillet::platform::updater
