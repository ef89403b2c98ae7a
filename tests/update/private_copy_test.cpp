/*
 * Exercises make_private_copy, which copies a download of a known size into a new directory beside
 * it, and PrivateCopy, which owns that directory. The first test follows a copy through its life:
 * contents, modes, independence from the download, removal at the end of the scope, and survival
 * after keep(). The second alters the download first and expects a refusal marked incomplete.
 */
#include "update/private_copy.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../update/installer_fixtures.hpp"

namespace kavio::update {
namespace {

namespace fs = std::filesystem;

TEST(UpdatePrivateCopy, IsAReadOnlyCopyInADirectoryOfItsOwn) {
  test::TempDir dir;
  const fs::path download = dir.path / "Kavio.AppImage";
  test::write_file(download, "installer bytes");
  // Lives outside the block so that the path can still be checked once the copy is destroyed.
  fs::path copy_dir;
  {
    PrivateCopy copy;
    // 15 is the length of "installer bytes", the size the download must still have; 0500 is the
    // mode the copy is to get.
    ASSERT_TRUE(make_private_copy(download, 15, 0500, copy).has_value());
    copy_dir = copy.dir;
    EXPECT_EQ(copy.file, copy.dir / "Kavio.AppImage");
    EXPECT_EQ(copy.dir.parent_path(), dir.path);
    EXPECT_TRUE(copy.dir.filename().string().starts_with(".install-"));
    EXPECT_EQ(test::read_file(copy.file), "installer bytes");
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the copy would fail the S_ISREG
    // check.
    ASSERT_EQ(::lstat(copy.file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0500u);
    ASSERT_EQ(::lstat(copy.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // The download is written on; the copy is not.
    test::write_file(download, "other bytes");
    EXPECT_EQ(test::read_file(copy.file), "installer bytes");
  }
  EXPECT_FALSE(fs::exists(copy_dir));  // not kept: removed

  PrivateCopy kept;
  // The download now holds "other bytes", hence the size of 11.
  ASSERT_TRUE(make_private_copy(download, 11, 0400, kept).has_value());
  const fs::path kept_file = kept.file;
  // From here the destructor of kept leaves the directory alone; it goes with dir, which is
  // declared earlier and so destroyed later.
  kept.keep();
  EXPECT_EQ(test::read_file(kept_file), "other bytes");
}

// A download that no longer holds the bytes received is incomplete, and no
// copy is left behind.
TEST(UpdatePrivateCopy, ADownloadChangedBehindTheProgramIsIncomplete) {
  // Each change is made to a download of six bytes. The link points to a file of exactly six
  // bytes, so the size alone cannot give it away. A FIFO without a writer blocks a plain open for
  // reading, so that case also shows that the call returns.
  const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
      {"removed", [](const fs::path& f) { fs::remove(f); }},
      {"shorter", [](const fs::path& f) { test::write_file(f, "12345"); }},
      {"longer", [](const fs::path& f) { test::write_file(f, "1234567"); }},
      {"a link to a file of that size",
       [](const fs::path& f) {
         fs::remove(f);
         test::write_file(f.parent_path() / "target", "123456");
         fs::create_symlink(f.parent_path() / "target", f);
       }},
      {"a FIFO",
       [](const fs::path& f) {
         fs::remove(f);
         ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
       }},
  };
  for (const auto& [what, change] : cases) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    const fs::path download = dir.path / "a.deb";
    test::write_file(download, "123456");
    change(download);
    {
      // Destroyed at the end of this block, before the directory is searched for leftovers.
      PrivateCopy copy;
      auto made = make_private_copy(download, 6, 0400, copy);
      ASSERT_FALSE(made.has_value());
      EXPECT_TRUE(made.error().incomplete) << made.error().text;
    }
    for (const auto& e : fs::directory_iterator(dir.path))
      EXPECT_FALSE(e.path().filename().string().starts_with(".install-")) << e.path();
  }
}

}  // namespace
}  // namespace kavio::update
