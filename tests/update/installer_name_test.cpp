/*
 * Feeds raw file names, as a sender might give them, to sanitize_installer_name and passes what is
 * left to installer_kind. A table pairs each input with the cleaned name or the failure text, and
 * two further tests pin the length limit and the suffixes. Nothing here touches the disk.
 */
#include "update/installer_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavio::update {
namespace {

struct NameCase {
  std::string filename;
  std::string expected;  // the name, or the failure text
  bool accepted;
};

// Name, then kind: what update_begin checks before touching the disk.
std::expected<std::string, std::string> name_and_kind(const std::string& filename) {
  auto name = sanitize_installer_name(filename);
  // A bad name ends the check here, so "dir/" reports the name and not the kind.
  if (!name) return name;
  if (auto kind = installer_kind(*name); !kind) return std::unexpected(kind.error());
  return name;
}

TEST(UpdateInstallerName, SanitisesAndChecksTheKind) {
  // Only the part after the last slash or backslash counts, then unwanted characters go, then dots
  // at either end. "a/b\c/se tup$;`rm`.exe" becomes "se tup$;`rm`.exe" and then "setuprm.exe";
  // "...exe" shrinks to "exe", which has no suffix left to name a kind. The entry with a NUL gives
  // its length, 11, because the literal alone would end after "my".
  const NameCase cases[] = {
      {"C:\\Downloads\\Setup 1.2.EXE", "Setup1.2.EXE", true},
      {"../../x.exe", "x.exe", true},
      {"...exe", "unsupported installer kind", false},
      {"dir/", "bad installer name", false},
      {"dir\\", "bad installer name", false},
      {"", "bad installer name", false},
      {"...", "bad installer name", false},
      {"   ", "bad installer name", false},
      {"\xd9\x86\xd8\xb5\xd8\xa8", "bad installer name", false},
      {"setup.exe.txt", "unsupported installer kind", false},
      {"Kavio-1.1.AppImage", "Kavio-1.1.AppImage", true},
      {"kavio.aPpImAgE", "kavio.aPpImAgE", true},
      {"kavio_1.1_amd64.deb", "kavio_1.1_amd64.deb", true},
      {"Setup.MSI", "Setup.MSI", true},
      {"..setup.exe..", "setup.exe", true},
      {"a/b\\c/se tup$;`rm`.exe", "setuprm.exe", true},
      {"/etc/passwd", "unsupported installer kind", false},
      {"x.deb/", "bad installer name", false},
      {std::string("my\0name.deb", 11), "myname.deb", true},
      {"\xc3\xa9t\xc3\xa9.msi", "t.msi", true},
  };
  for (const auto& c : cases) {
    auto got = name_and_kind(c.filename);
    // Has to stop the test on a mismatch, since the next line reads the value or the error
    // according to c.accepted.
    ASSERT_EQ(got.has_value(), c.accepted) << c.filename;
    EXPECT_EQ(c.accepted ? *got : got.error(), c.expected) << c.filename;
  }
}

TEST(UpdateInstallerName, AllowsAtMost128Bytes) {
  // 124 letters and the four bytes of ".exe" make exactly 128, which passes; one more letter makes
  // 129.
  const std::string stem128(124, 'a');
  EXPECT_EQ(sanitize_installer_name(stem128 + ".exe").value(), stem128 + ".exe");
  EXPECT_EQ(sanitize_installer_name("a" + stem128 + ".exe").error(), "bad installer name");
  // Dropped characters do not count.
  EXPECT_TRUE(sanitize_installer_name(" ! " + stem128 + ".exe").has_value());
}

TEST(UpdateInstallerName, KindsBySuffix) {
  EXPECT_EQ(installer_kind("a.EXE").value(), InstallerKind::kExe);
  EXPECT_EQ(installer_kind("a.msi").value(), InstallerKind::kMsi);
  EXPECT_EQ(installer_kind("a.AppImage").value(), InstallerKind::kAppImage);
  EXPECT_EQ(installer_kind("a.Deb").value(), InstallerKind::kDeb);
  // A well-formed name with a suffix outside the four kinds is an error, not a default kind.
  EXPECT_FALSE(installer_kind("a.rpm").has_value());
}

}  // namespace
}  // namespace kavio::update
