// The package and the desktop entry carry the manifest's identity.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "common/build_config.hpp"
#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

// A file that can't be opened gives an empty string, since the failed stream's iterator equals the
// end iterator at once. Callers notice a missing file by an emptiness check or by a match that
// fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Matches whole lines only: the newline on each side stops a longer line that merely contains the
// text from counting. The first line has no newline before it, hence the second test. A last line
// without a closing newline is not found.
bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

TEST(Packaging, PackageIdentityFollowsTheManifest) {
  const ShellManifest m = build_app_manifest(make_embedded_pages());
  // Ties the compiled-in version to the manifest's. The changelog test below relies on the former,
  // the package lines here on the latter.
  EXPECT_EQ(std::string(build::kVersion), m.config.version);
  const std::string cpack = read_file(KAVIO_BINARY_DIR "/CPackConfig.cmake");
  ASSERT_FALSE(cpack.empty());
  EXPECT_TRUE(has_line(cpack, "set(CPACK_PACKAGE_NAME \"kavio-authenticator\")"));
  EXPECT_TRUE(has_line(cpack, "set(CPACK_PACKAGE_VERSION \"" + m.config.version + "\")"));
  EXPECT_TRUE(has_line(cpack, "set(CPACK_PACKAGE_VENDOR \"" + m.product.authors + "\")"));
  EXPECT_TRUE(
      has_line(cpack, "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"" + m.product.description + "\")"));
  EXPECT_TRUE(has_line(cpack, "set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS \"ON\")"));
}

// What Debian's checker asks of the package's control data and documents.
TEST(Packaging, DebianControlAndDocuments) {
  const std::string cpack = read_file(KAVIO_BINARY_DIR "/CPackConfig.cmake");
  std::smatch match;
  // The match refers into cpack by iterator, so that string must stay alive and unchanged while
  // match[1] is read.
  ASSERT_TRUE(std::regex_search(
      cpack, match, std::regex("\nset\\(CPACK_DEBIAN_PACKAGE_MAINTAINER \"([^\"]*)\"\\)\n")));
  // regex_match must cover the whole value: a name, one space, then an address in angle brackets
  // with a single at sign and a dot after it.
  EXPECT_TRUE(std::regex_match(match[1].str(), std::regex("[^<>]+ <[^<>@ ]+@[^<>@ ]+\\.[^<>@ ]+>")))
      << "maintainer without an address: " << match[1];
  ASSERT_TRUE(std::regex_search(cpack, match,
                                std::regex("\nset\\(CPACK_PACKAGE_DESCRIPTION \"([^\"]*)\"\\)\n")));
  // The captured class excludes only the quote, so a description of several lines is measured
  // whole, in bytes.
  EXPECT_GT(match[1].length(), 100) << "no extended description";
  EXPECT_NE(cpack.find("fonts-noto-color-emoji"), std::string::npos);

  // The changelog's latest entry is this release, by the package's maintainer.
  const std::string changelog = read_file(KAVIO_BINARY_DIR "/packaging/changelog");
  EXPECT_TRUE(changelog.starts_with("kavio-authenticator (" + std::string(build::kVersion) + ") "))
      << changelog.substr(0, changelog.find('\n'));
  // The description search above overwrote the match, so the maintainer has to be looked up again.
  ASSERT_TRUE(std::regex_search(
      cpack, match, std::regex("\nset\\(CPACK_DEBIAN_PACKAGE_MAINTAINER \"([^\"]*)\"")));
  // A Debian changelog trailer separates the maintainer from the date by two spaces.
  EXPECT_NE(changelog.find("\n -- " + match[1].str() + "  "), std::string::npos);

  // Machine-readable copyright: every file, and the licence's text beside its name.
  const std::string copyright = read_file(KAVIO_BINARY_DIR "/packaging/copyright");
  EXPECT_TRUE(copyright.starts_with(
      "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  // The two captures are the licence name in the Files paragraph and in the standalone paragraph.
  // The pattern ends with the single space that opens the first text line.
  ASSERT_TRUE(std::regex_search(copyright, match,
                                std::regex("\nFiles: \\*\nCopyright: [0-9]{4} [^\\n]+\nLicense: "
                                           "([^\\n]+)\n\nLicense: ([^\\n]+)\n ")));
  EXPECT_EQ(match[1], match[2]);
  // Continuation lines only: a blank line there would end the paragraph.
  const std::string text =
      copyright.substr(static_cast<std::size_t>(match.position(0) + match.length(0)));
  EXPECT_EQ(text.find("\n\n"), std::string::npos);
  // Finds a newline followed by anything but a space. The file's final newline has nothing after
  // it and passes.
  EXPECT_TRUE(std::regex_search(text, std::regex("\n[^ ]")) == false) << text;
}

TEST(Packaging, DesktopEntry) {
  const std::string entry = read_file(KAVIO_SOURCE_DIR "/packaging/kavio-authenticator.desktop");
  for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Kavio Authenticator",
                           "Exec=kavio-authenticator %u", "Icon=kavio-authenticator"}) {
    EXPECT_TRUE(has_line(entry, line)) << line;
  }
  // Only the key's presence at the start of a line is required; its value is left free.
  EXPECT_NE(entry.find("\nCategories="), std::string::npos);
}

}  // namespace
}  // namespace kavio::manifest
