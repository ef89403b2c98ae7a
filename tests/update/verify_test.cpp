/*
 * Runs verify_installer over the generated installers and checks the exact reason for each
 * refusal. The UpdateVerify tests share one helper, which copies a fixture into a directory of the
 * test's own, verifies it through a descriptor and looks for leftover scratch files. They vary the
 * installer, the publisher settings, the search path for the external verifiers and the installed
 * publisher files. The UpdateVerifyParts tests call the archive and gpgv status parsers directly.
 */
#include "update/verify.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../update/installer_fixtures.hpp"
#include "update/verify_internal.hpp"

namespace kavio::update {
namespace {

namespace fs = std::filesystem;
using test::installer_fixtures;

struct UpdateVerify : testing::Test {
  void SetUp() override {
    // A failed build stops every test of this fixture at once and prints the build log as the
    // reason.
    ASSERT_TRUE(installer_fixtures().made) << test::read_file(installer_fixtures() / "make.log");
  }
  // Copies the fixture into a directory of its own, as the download would.
  std::expected<void, std::string> verify(const std::string& name,
                                          const PublisherSettings& publisher) {
    const fs::path copy = work.path / name;
    // Overwriting is needed because a test may verify the same file twice, as other.deb is below
    // with two different fingerprints.
    fs::copy_file(installer_fixtures() / name, copy, fs::copy_options::overwrite_existing);
    auto kind = installer_kind(name);
    EXPECT_TRUE(kind.has_value());
    const int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The installer is passed as a descriptor; the directory is where temporary files may appear.
    auto result = verify_installer(fd, work.path, *kind, publisher);
    ::close(fd);
    // Checked after each call, whether the installer was accepted or refused, so an early return
    // that forgets its scratch files shows up in whichever test takes it.
    for (const auto& e : fs::directory_iterator(work.path))
      EXPECT_FALSE(e.path().filename().string().starts_with(".verify-")) << "left behind";
    return result;
  }
  // googletest builds a new fixture object for each test, so files left here by one test are not
  // seen by another.
  test::TempDir work;
};

TEST_F(UpdateVerify, AcceptsOnlyThePublishersSignature) {
  struct Case {
    std::string file;
    std::string failure;  // empty: accepted
  };
  // The texts tell apart how far a check came. An unsigned deb or AppImage is reported as such,
  // while an unsigned exe reads the same as a tampered one. other.exe is refused by the subject of
  // its certificate, which the message quotes; other.deb has no valid signature at all under the
  // publisher's ring.
  const Case cases[] = {
      {"signed.deb", ""},
      {"unsigned.deb", "the package carries no origin signature"},
      {"other.deb", "no valid signature of the update publisher"},
      {"tampered.deb", "no valid signature of the update publisher"},
      {"inline.deb", "no valid signature of the update publisher"},
      {"signed.AppImage", ""},
      {"unsigned.AppImage", "the AppImage carries no embedded signature"},
      // Signed by a key that the file carries itself: that key is not trusted.
      {"other.AppImage", "no valid signature of the update publisher"},
      {"tampered.AppImage", "no valid signature of the update publisher"},
      {"signed.exe", ""},
      {"unsigned.exe", "no valid Authenticode signature of the update publisher"},
      {"selfmade.exe", "no valid Authenticode signature of the update publisher"},
      {"tampered.exe", "no valid Authenticode signature of the update publisher"},
      {"other.exe", "signed by \"/C=IR/O=Else/CN=Someone Else\", not by the update publisher"},
      {"signed.msi", ""},
      {"unsigned.msi", "no valid Authenticode signature of the update publisher"},
      {"selfmade.msi", "no valid Authenticode signature of the update publisher"},
  };
  for (const auto& c : cases) {
    // Skipped without a message, so a run that lacks the MSI fixtures still passes.
    if (c.file.ends_with(".msi") && !installer_fixtures().have_msi) continue;
    const auto result = verify(c.file, installer_fixtures().publisher);
    if (c.failure.empty()) {
      // The error is only read if the expectation fails, that is, when there is one.
      EXPECT_TRUE(result.has_value()) << c.file << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.file;
      EXPECT_EQ(result.error(), "signature verification failed: " + c.failure) << c.file;
    }
  }
}

TEST_F(UpdateVerify, KeyInTheRingButNotTheConfiguredOneIsRefused) {
  PublisherSettings publisher = installer_fixtures().publisher;
  // This ring holds both keys, so the signature on other.deb is now valid and only the comparison
  // with the configured fingerprint can refuse it. That is why the message names the key, unlike
  // in the table above.
  publisher.openpgp_keyring = installer_fixtures() / "both.gpg";
  EXPECT_TRUE(verify("signed.deb", publisher).has_value());
  const auto other = verify("other.deb", publisher);
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error(), "signature verification failed: signed by key " +
                               installer_fixtures().other_fingerprint +
                               ", not by the update publisher");
  // The configured fingerprint may be written in lower case and with blanks.
  std::string spaced;
  for (char ch : installer_fixtures().other_fingerprint) {
    spaced.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    // Puts a blank after each group of four: the size is 4 after the fourth character and 5 with
    // the blank, then 9 after the eighth, and so on. "ABCDEFGH" becomes "abcd efgh " with a blank
    // at the end too.
    if (spaced.size() % 5 == 4) spaced.push_back(' ');
  }
  publisher.openpgp_fingerprint = spaced;
  EXPECT_TRUE(verify("other.deb", publisher).has_value());
  // The ring still holds the publisher's key, but the configured fingerprint is now the other one,
  // so the publisher's own AppImage is refused.
  EXPECT_FALSE(verify("signed.AppImage", publisher).has_value());
}

TEST_F(UpdateVerify, MissingSettingsOrVerifiersFailClosed) {
  // With nothing set, the missing fingerprint is reported before the missing key ring, and the
  // missing subject before the missing certificate authority.
  PublisherSettings none;
  EXPECT_EQ(verify("signed.deb", none).error(),
            "signature verification failed: no update publisher key is configured");
  EXPECT_EQ(verify("signed.exe", none).error(),
            "signature verification failed: no update publisher certificate subject is configured");

  // These settings are filled in but point to files that do not exist, which gives a different
  // error from an empty setting.
  PublisherSettings missing = installer_fixtures().publisher;
  missing.openpgp_keyring = work.path / "nowhere.gpg";
  missing.authenticode_ca = work.path / "nowhere.pem";
  EXPECT_EQ(verify("signed.AppImage", missing).error(),
            "signature verification failed: the publisher key ring " +
                (work.path / "nowhere.gpg").string() + " cannot be read");
  EXPECT_TRUE(verify("signed.exe", missing).error().find("cannot be read") != std::string::npos);

  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", work.path.c_str(), 1);
  // PATH now names a directory without either tool. Both calls run and PATH is restored before the
  // first ASSERT, which would otherwise leave the test early and the changed PATH to later tests.
  const auto gpgv = verify("signed.deb", installer_fixtures().publisher);
  const auto osslsigncode = verify("signed.exe", installer_fixtures().publisher);
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_FALSE(gpgv.has_value());
  EXPECT_TRUE(gpgv.error().starts_with("signature verification failed: cannot run gpgv: "))
      << gpgv.error();
  ASSERT_FALSE(osslsigncode.has_value());
  EXPECT_TRUE(
      osslsigncode.error().starts_with("signature verification failed: cannot run osslsigncode: "))
      << osslsigncode.error();
}

// The publisher files as installed with the program: read each time, a missing,
// empty or misplaced file leaving its setting empty and the installers refused.
TEST_F(UpdateVerify, PublisherFilesInstalledWithTheProgram) {
  const fs::path dir = work.path / "share";
  fs::create_directory(dir);
  // An existing directory without the files and, below, a directory that does not exist both give
  // empty settings and not an error.
  EXPECT_TRUE(read_publisher_settings(dir).openpgp_keyring.empty());
  EXPECT_TRUE(read_publisher_settings(work.path / "absent").openpgp_fingerprint.empty());

  const auto& f = installer_fixtures();
  fs::copy_file(f / "publisher.gpg", dir / "update-publisher.gpg");
  fs::copy_file(f / "ca.pem", dir / "update-publisher-ca.pem");
  // Only the first line counts, and the blanks and the carriage return around the fingerprint are
  // dropped, so a file edited by hand still matches.
  test::write_file(dir / "update-publisher.fingerprint",
                   "  " + f.publisher.openpgp_fingerprint + " \r\nsecond line\n");
  // The line break added here must be gone from the setting that is read back.
  test::write_file(dir / "update-publisher.subject", f.publisher.authenticode_subject + "\n");
  const PublisherSettings read = read_publisher_settings(dir);
  // For the key ring and the certificate authority the setting is the path of the file, while the
  // fingerprint and the subject are read as text.
  EXPECT_EQ(read.openpgp_keyring, dir / "update-publisher.gpg");
  EXPECT_EQ(read.openpgp_fingerprint, f.publisher.openpgp_fingerprint);
  EXPECT_EQ(read.authenticode_ca, dir / "update-publisher-ca.pem");
  EXPECT_EQ(read.authenticode_subject, f.publisher.authenticode_subject);
  EXPECT_TRUE(verify("signed.deb", read).has_value());
  EXPECT_TRUE(verify("signed.AppImage", read).has_value());
  EXPECT_TRUE(verify("signed.exe", read).has_value());

  // Emptied or replaced behind the program's back.
  test::write_file(dir / "update-publisher.gpg", "");
  fs::remove(dir / "update-publisher-ca.pem");
  // A directory of the right name exists but is no file, so a check for existence alone would
  // accept it.
  fs::create_directory(dir / "update-publisher-ca.pem");
  const PublisherSettings broken = read_publisher_settings(dir);
  EXPECT_TRUE(broken.openpgp_keyring.empty());
  EXPECT_TRUE(broken.authenticode_ca.empty());
  // The fingerprint file is still intact, so the check gets past the key and stops at the ring.
  EXPECT_EQ(verify("signed.deb", broken).error(),
            "signature verification failed: no update publisher key ring is configured");
  EXPECT_EQ(verify("signed.exe", broken).error(),
            "signature verification failed: no update publisher certificate authority is "
            "configured");
  // The first line is blank and the fingerprint stands on the second, where it is not looked for.
  // The ring is still empty too, but the missing key is reported first.
  test::write_file(dir / "update-publisher.fingerprint", " \n" + f.publisher.openpgp_fingerprint);
  EXPECT_EQ(verify("signed.AppImage", read_publisher_settings(dir)).error(),
            "signature verification failed: no update publisher key is configured");
}

TEST_F(UpdateVerify, MalformedFilesAreRefused) {
  struct Case {
    std::string name;
    std::string bytes;
  };
  const std::string deb = test::read_file(installer_fixtures() / "signed.deb");
  const std::string elf = test::read_file(installer_fixtures() / "signed.AppImage");
  // cut.deb loses the last ten bytes, so its last member is shorter than its header says.
  // extra.deb gains 2 + 58 = 60 bytes, the size of an ar member header, but without the mark that
  // ends one. A hundred bytes of an ELF file hold its header but not the tables that the header
  // points to.
  const Case cases[] = {
      {"empty.deb", ""},
      {"text.deb", "!<arch>\nnot a header"},
      {"cut.deb", deb.substr(0, deb.size() - 10)},
      {"extra.deb", deb + "zz" + std::string(58, ' ')},
      {"script.AppImage", "#!/bin/sh\necho hi\n"},
      {"cut.AppImage", elf.substr(0, 100)},
      {"empty.exe", ""},
  };
  for (const auto& c : cases) {
    // Written into the shared fixture directory because verify() copies from there, so these names
    // must not match an installer that other tests use.
    test::write_file(installer_fixtures() / c.name, c.bytes);
    const auto result = verify(c.name, installer_fixtures().publisher);
    ASSERT_FALSE(result.has_value()) << c.name;
    // Only the common prefix is checked, since the rest depends on where the parsing gives up.
    EXPECT_TRUE(result.error().starts_with("signature verification failed: ")) << result.error();
  }
}

TEST(UpdateVerifyParts, ArMembersOfAPackage) {
  const auto& f = installer_fixtures();
  // Plain TEST has no SetUp of the fixture class, so the build is checked here.
  ASSERT_TRUE(f.made);
  const int fd = ::open((f / "signed.deb").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto members = read_ar_members(fd);
  ::close(fd);
  ASSERT_TRUE(members.has_value()) << members.error();
  // The order matters as well as the count: the signature member comes after the three members of
  // the package itself.
  ASSERT_EQ(members->size(), 4u);
  EXPECT_EQ((*members)[0].name, "debian-binary");
  // The size of the contents, "2.0" and a line break, without the member header.
  EXPECT_EQ((*members)[0].data.size, 4u);
  EXPECT_EQ((*members)[1].name, "control.tar.gz");
  EXPECT_EQ((*members)[2].name, "data.tar.gz");
  EXPECT_EQ((*members)[3].name, "_gpgorigin");
}

TEST(UpdateVerifyParts, GpgvStatusLines) {
  // In a VALIDSIG line the first field is the fingerprint of the key that signed and the last that
  // of its primary key. The two differ here, as they do when a subkey signs, so a parser that
  // mixes them up fails. GOODSIG carries only a short key id and adds no entry to valid.
  const auto status = parse_gpgv_status(
      "[GNUPG:] NEWSIG\n"
      "[GNUPG:] GOODSIG 31ED4E55FCF8B153 Someone\n"
      "[GNUPG:] VALIDSIG 4F0C6C7AF459031B4C124D7131ED4E55FCF8B153 2026-12-31 1798710882 0 4 0 22 "
      "8 00 1111222233334444555566667777888899990000\n");
  ASSERT_EQ(status.valid.size(), 1u);
  EXPECT_FALSE(status.bad);
  EXPECT_EQ(status.valid[0].key_fingerprint, "4F0C6C7AF459031B4C124D7131ED4E55FCF8B153");
  EXPECT_EQ(status.valid[0].primary_fingerprint, "1111222233334444555566667777888899990000");
  EXPECT_TRUE(parse_gpgv_status("[GNUPG:] BADSIG 31ED4E55FCF8B153 x\n").bad);
  // A signature by an expired key counts as bad, just like one that does not match.
  EXPECT_TRUE(parse_gpgv_status("[GNUPG:] EXPKEYSIG 31ED4E55FCF8B153 x\n").bad);
  // A VALIDSIG line without fields adds nothing, so no entry with an empty fingerprint can reach a
  // comparison.
  EXPECT_TRUE(parse_gpgv_status("[GNUPG:] VALIDSIG\n").valid.empty());
}

}  // namespace
}  // namespace kavio::update
