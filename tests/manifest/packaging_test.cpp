// The package and the desktop entry carry the manifest's identity.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "common/build_config.hpp"
#include "manifest/shell_manifest.hpp"

namespace kavio::manifest {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool has_line(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos || text.starts_with(line + "\n");
}

TEST(Packaging, PackageIdentityFollowsTheManifest) {
  const ShellManifest m = build_app_manifest(make_embedded_pages());
  EXPECT_EQ(std::string(build::kVersion), m.config.version);
  const std::string cpack = read_file(KAVIO_BINARY_DIR "/CPackConfig.cmake");
  ASSERT_FALSE(cpack.empty());
  EXPECT_TRUE(has_line(cpack, "set(CPACK_PACKAGE_NAME \"kavio-authenticator\")"));
  EXPECT_TRUE(has_line(cpack, "set(CPACK_PACKAGE_VERSION \"" + m.config.version + "\")"));
  EXPECT_TRUE(
      has_line(cpack, "set(CPACK_DEBIAN_PACKAGE_MAINTAINER \"" + m.product.authors + "\")"));
  EXPECT_TRUE(
      has_line(cpack, "set(CPACK_PACKAGE_DESCRIPTION_SUMMARY \"" + m.product.description + "\")"));
  EXPECT_TRUE(has_line(cpack, "set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS \"ON\")"));
}

TEST(Packaging, DesktopEntry) {
  const std::string entry = read_file(KAVIO_SOURCE_DIR "/packaging/kavio-authenticator.desktop");
  for (const char* line : {"[Desktop Entry]", "Type=Application", "Name=Kavio Authenticator",
                           "Exec=kavio-authenticator %u", "Icon=kavio-authenticator"}) {
    EXPECT_TRUE(has_line(entry, line)) << line;
  }
  EXPECT_NE(entry.find("\nCategories="), std::string::npos);
}

}  // namespace
}  // namespace kavio::manifest
