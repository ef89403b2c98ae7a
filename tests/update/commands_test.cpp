#include "update/commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../update/installer_fixtures.hpp"
#include "support/no_hang.hpp"
#include "update/launch.hpp"

namespace kavio::update {
namespace {

namespace fs = std::filesystem;
using test::base64;
using test::read_file;

std::string usual_directory_name() {
  return "kavio-update-" + std::to_string(::geteuid());
}

// The ".install-*" directories that hold the copies of started installers.
std::vector<fs::path> install_copy_dirs(const fs::path& dir) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(".install-")) found.push_back(e.path());
  return found;
}

struct UpdateCommands : testing::Test {
  test::TempDir root;
  fs::path dir = root.path / usual_directory_name();
  UpdateSlot slot;
  std::vector<UpdateProgress> events;
  std::vector<fs::path> launched;
  int exits_scheduled = 0;

  ProgressSink sink() {
    return [this](const UpdateProgress& p) { events.push_back(p); };
  }
  InstallSteps steps() {
    return InstallSteps{test::installer_fixtures().publisher,
                        [this](const fs::path& p, int) -> std::expected<void, std::string> {
                          launched.push_back(p);
                          return {};
                        },
                        [this] { ++exits_scheduled; }};
  }
  webview::CommandReply begin(std::string_view name, std::uint64_t total = 0) {
    return update_begin(slot, root.path, name, total);
  }
  webview::CommandReply chunk(std::string_view data) { return update_chunk(slot, data, sink()); }
  webview::CommandReply install() { return update_install(slot, steps()); }
  // Begins `name` and hands over `bytes` in pieces of `piece` bytes.
  void download(std::string_view name, const std::string& bytes, std::uint64_t total,
                std::size_t piece = 100) {
    ASSERT_TRUE(begin(name, total).has_value());
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      ASSERT_TRUE(chunk(base64(bytes.substr(at, piece))).has_value());
  }
};

TEST_F(UpdateCommands, BeginCreatesAnEmptyFileInsideTheDownloadDirectory) {
  auto reply = begin("C:\\Downloads\\Setup 1.2.EXE", 10);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->get<std::string>(), (dir / "Setup1.2.EXE").string());
  EXPECT_TRUE(fs::is_regular_file(dir / "Setup1.2.EXE"));
  EXPECT_EQ(fs::file_size(dir / "Setup1.2.EXE"), 0u);

  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Path pieces never leave the directory.
  for (const char* name : {"../../x.exe", "/tmp/../etc/y.deb", "..\\..\\z.msi"})
    ASSERT_TRUE(begin(name).has_value()) << name;
  std::vector<std::string> outside;
  for (const auto& e : fs::directory_iterator(root.path)) outside.push_back(e.path().filename());
  EXPECT_EQ(outside, std::vector<std::string>{usual_directory_name()});
  EXPECT_TRUE(fs::exists(dir / "x.exe"));
  EXPECT_TRUE(fs::exists(dir / "y.deb"));
  EXPECT_TRUE(fs::exists(dir / "z.msi"));
}

TEST_F(UpdateCommands, BeginRefusesBadNamesAndKeepsTheSlot) {
  EXPECT_EQ(begin("dir/").error(), "bad installer name");
  EXPECT_EQ(begin("...exe").error(), "unsupported installer kind");
  EXPECT_EQ(begin("setup.exe.txt").error(), "unsupported installer kind");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(chunk("TWFu").error(), "no download in progress");

  ASSERT_TRUE(begin("a.deb").has_value());
  EXPECT_EQ(begin(std::string(129, 'a')).error(), "bad installer name");
  EXPECT_EQ(chunk("TWFu").value(), 3);  // still the download of a.deb
  EXPECT_EQ(read_file(dir / "a.deb"), "Man");
}

TEST_F(UpdateCommands, BeginAgainForgetsTheOldDownloadAndEmptiesASameNamedFile) {
  ASSERT_TRUE(begin("a.deb").has_value());
  ASSERT_TRUE(chunk("TWFu").has_value());
  ASSERT_TRUE(begin("b.deb").has_value());
  EXPECT_EQ(chunk("TQ==").value(), 1);
  EXPECT_EQ(read_file(dir / "a.deb"), "Man");  // left on disk
  ASSERT_TRUE(begin("a.deb").has_value());
  EXPECT_EQ(fs::file_size(dir / "a.deb"), 0u);
}

// Other users share the temporary directory and may hold the download
// directory's name first; nobody but this user may own or redirect it, and
// nobody can stop this user's downloads that way.
TEST(UpdateDownloadDirectory, ANameHeldBySomeoneElseDoesNotStopADownload) {
  constexpr uid_t kOtherUser = 65534;
  const bool root_user = ::geteuid() == 0;
  struct Case {
    const char* what;
    bool needs_root;  // to give a directory to another user
    bool usual_is_held;
    std::function<void(const fs::path& tmp, const fs::path& usual, const fs::path& elsewhere)> hold;
  };
  const auto foreign_dir = [](const fs::path& path) {
    fs::create_directory(path);
    fs::permissions(path, fs::perms::owner_all);
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
  };
  const std::vector<Case> cases = {
      {"a link to another directory", false, true,
       [](const fs::path&, const fs::path& usual, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, usual);
       }},
      {"a file", false, true,
       [](const fs::path&, const fs::path& usual, const fs::path&) {
         test::write_file(usual, "a file");
       }},
      {"another user's directory", true, true,
       [&](const fs::path&, const fs::path& usual, const fs::path&) { foreign_dir(usual); }},
      {"another user's directory at the name without the user id", true, false,
       [&](const fs::path& tmp, const fs::path&, const fs::path&) {
         foreign_dir(tmp / "kavio-update");
       }},
      {"another user's directories at both names", true, true,
       [&](const fs::path& tmp, const fs::path& usual, const fs::path&) {
         foreign_dir(tmp / "kavio-update");
         foreign_dir(usual);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && !root_user) continue;
    test::TempDir tmp;
    const fs::path usual = tmp.path / usual_directory_name();
    const fs::path elsewhere = tmp.path / "elsewhere";
    fs::create_directory(elsewhere);
    c.hold(tmp.path, usual, elsewhere);
    UpdateSlot slot;

    auto reply = update_begin(slot, tmp.path, "a.deb", 0);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const fs::path path = reply->get<std::string>();
    const fs::path used = path.parent_path();
    EXPECT_EQ(path.filename(), "a.deb");
    EXPECT_EQ(used.parent_path(), tmp.path);
    if (c.usual_is_held) {
      EXPECT_TRUE(used.filename().string().starts_with(usual_directory_name() + "-")) << used;
    } else {
      EXPECT_EQ(used, usual);
    }
    struct stat st {};
    ASSERT_EQ(::lstat(used.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_empty(elsewhere));

    // The process keeps to the directory it chose.
    auto again = update_begin(slot, tmp.path, "b.deb", 0);
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(fs::path(again->get<std::string>()).parent_path(), used);
    EXPECT_EQ(update_chunk(slot, "TWFu", nullptr).value(), 3);
    EXPECT_EQ(read_file(used / "b.deb"), "Man");
  }
}

// A directory of ours that others could write to may hold what they put
// there: it is left alone and a fresh one used. One they could only read is
// closed to them.
TEST(UpdateDownloadDirectory, AnOpenDownloadDirectoryIsReplacedByAFreshOne) {
  for (const unsigned mode : {0777u, 01777u, 0770u, 0730u}) {
    SCOPED_TRACE(mode);
    test::TempDir tmp;
    const fs::path usual = tmp.path / usual_directory_name();
    fs::create_directory(usual);
    ASSERT_EQ(::chmod(usual.c_str(), mode), 0);
    ASSERT_EQ(::mkfifo((usual / "a.deb").c_str(), 0666), 0);  // planted while it was open
    UpdateSlot slot;
    auto reply = update_begin(slot, tmp.path, "a.deb", 0);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    const fs::path used = fs::path(reply->get<std::string>()).parent_path();
    EXPECT_TRUE(used.filename().string().starts_with(usual_directory_name() + "-")) << used;
    EXPECT_EQ(fs::status(used).permissions(), fs::perms::owner_all);
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(usual / "a.deb")));
  }
  test::TempDir tmp;
  const fs::path usual = tmp.path / usual_directory_name();
  fs::create_directory(usual);
  ASSERT_EQ(::chmod(usual.c_str(), 0755), 0);
  UpdateSlot slot;
  auto reply = update_begin(slot, tmp.path, "a.deb", 0);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->get<std::string>(), (usual / "a.deb").string());
  EXPECT_EQ(fs::status(usual).permissions(), fs::perms::owner_all);
}

// What may lie at an installer's name in a directory that only this user can
// write to now, put there while others could, or by another copy: the entry
// and what it leads to outside.
struct PlantedEntry {
  const char* what;
  bool needs_root;  // to give a file to another user
  std::function<void(const fs::path& at, const fs::path& outside)> plant;
};

std::vector<PlantedEntry> planted_entries() {
  return {
      {"a link to a file", false,
       [](const fs::path& at, const fs::path& outside) {
         test::write_file(outside, "theirs");
         fs::create_symlink(outside, at);
       }},
      {"a FIFO", false, [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }},
      {"a FIFO someone holds open for reading", false,
       [](const fs::path& at, const fs::path&) {
         ::mkfifo(at.c_str(), 0666);
         (void)::open(at.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // kept open to the end
       }},
      {"a hard link to a file of ours", false,
       [](const fs::path& at, const fs::path& outside) {
         test::write_file(outside, "theirs");
         fs::create_hard_link(outside, at);
       }},
      {"another user's file, linked from outside", true,
       [](const fs::path& at, const fs::path& outside) {
         test::write_file(outside, "theirs");
         ::chmod(outside.c_str(), 0666);
         ASSERT_EQ(::chown(outside.c_str(), 65534, 65534), 0);
         fs::create_hard_link(outside, at);
       }},
  };
}

TEST_F(UpdateCommands, ForeignEntriesAtTheInstallersNameAreReplacedNeverUsed) {
  for (const auto& entry : planted_entries()) {
    SCOPED_TRACE(entry.what);
    if (entry.needs_root && ::geteuid() != 0) continue;
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms::owner_all);
    const fs::path outside = root.path / "outside";
    entry.plant(dir / "a.deb", outside);
    webview::CommandReply reply;
    test::expect_returns([&] { reply = begin("a.deb", 3); });
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(reply.has_value()) << reply.error();
    struct stat st {};
    ASSERT_EQ(::lstat((dir / "a.deb").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(chunk("TWFu").value(), 3);
    EXPECT_EQ(read_file(dir / "a.deb"), "Man");
    if (fs::exists(outside)) {
      EXPECT_EQ(read_file(outside), "theirs");
    }
    fs::remove_all(dir);
    fs::remove(outside);
  }
}

// An entry put at the name after the download began (by this user, or before
// an upgrade made the directory private) is neither written nor copied.
TEST_F(UpdateCommands, ForeignEntriesAfterTheBeginAreNeitherWrittenNorInstalled) {
  for (const auto& entry : planted_entries()) {
    SCOPED_TRACE(entry.what);
    if (entry.needs_root && ::geteuid() != 0) continue;
    const fs::path outside = root.path / "outside";
    ASSERT_TRUE(begin("a.deb", 6).has_value());
    ASSERT_TRUE(chunk("TWFu").has_value());
    fs::remove(dir / "a.deb");
    entry.plant(dir / "a.deb", outside);
    webview::CommandReply appended;
    webview::CommandReply installed;
    test::expect_returns([&] {
      appended = chunk("TWFu");
      installed = install();
    });
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_FALSE(appended.has_value());
    EXPECT_FALSE(appended.error().empty());
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error(), "incomplete download");
    if (fs::exists(outside)) {
      EXPECT_EQ(read_file(outside), "theirs");
    }
    EXPECT_TRUE(launched.empty());
    EXPECT_TRUE(install_copy_dirs(dir).empty());
    fs::remove(dir / "a.deb");
    fs::remove(outside);
  }
}

// Another user who may rename entries in the temporary directory, or in a
// directory above it, could exchange the whole download directory between
// the check of an installer and its start: no download goes there.
TEST(UpdateDownloadDirectory, AnUnsafeTemporaryDirectoryIsRefused) {
  constexpr uid_t kOtherUser = 65534;
  struct Case {
    const char* what;
    bool needs_root;
    std::function<fs::path(const fs::path& base)> make;  // returns the temporary directory
    std::string why;                                     // empty: accepted
  };
  // base/`made` created, then base/`changed` given `mode` (and `owner`).
  const auto dir = [](std::string made, std::string changed, unsigned mode, uid_t owner = 0) {
    return [=](const fs::path& base) {
      fs::create_directories(base / made);
      EXPECT_EQ(::chmod((base / changed).c_str(), mode), 0);
      if (owner != 0) {
        EXPECT_EQ(::chown((base / changed).c_str(), owner, owner), 0);
      }
      return base / made;
    };
  };
  const std::string open = "may be changed by other users (no sticky bit)";
  const std::vector<Case> cases = {
      {"writable by others without the sticky bit", false, dir("t", "t", 0777), open},
      {"writable by its group without the sticky bit", false, dir("t", "t", 0775), open},
      {"below a directory writable by others", false, dir("open/t", "open", 0777), open},
      {"sticky, but another user's", true, dir("t", "t", 01777, kOtherUser),
       "belongs to another user"},
      {"a link through another user's directory", true,
       [&](const fs::path& base) {
         dir("theirs/t", "theirs", 0755, kOtherUser)(base);
         fs::create_directory_symlink(base / "theirs" / "t", base / "link");
         return base / "link";
       },
       "belongs to another user"},
      {"sticky and writable by others, as /tmp", false, dir("t", "t", 01777), ""},
      {"a missing directory below a safe one", false,
       [](const fs::path& base) { return base / "new" / "t"; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) continue;
    test::TempDir base;
    const fs::path tmp = c.make(base.path);
    UpdateSlot slot;
    auto reply = update_begin(slot, tmp, "a.deb", 0);
    if (c.why.empty()) {
      ASSERT_TRUE(reply.has_value()) << reply.error();
      EXPECT_EQ(reply->get<std::string>(), (tmp / usual_directory_name() / "a.deb").string());
      continue;
    }
    ASSERT_FALSE(reply.has_value());
    const std::string prefix =
        "the temporary directory " + tmp.string() + " is not safe for downloads: ";
    EXPECT_TRUE(reply.error().starts_with(prefix)) << reply.error();
    EXPECT_TRUE(reply.error().ends_with(c.why)) << reply.error();
    EXPECT_FALSE(fs::exists(tmp / usual_directory_name()));
    EXPECT_EQ(update_chunk(slot, "TWFu", nullptr).error(), "no download in progress");
  }
}

// A temporary directory opened to others after the download began: nothing
// is copied or started from it.
TEST_F(UpdateCommands, InstallRefusesADirectoryThatBecameUnsafe) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  const std::string bytes = read_file(fixtures / "signed.deb");
  download("k.deb", bytes, bytes.size(), 4096);
  ASSERT_EQ(::chmod(root.path.c_str(), 0777), 0);
  auto reply = install();
  ASSERT_EQ(::chmod(root.path.c_str(), 0700), 0);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "signature verification failed: cannot copy the installer: " + root.path.string() +
                " may be changed by other users (no sticky bit)");
  EXPECT_TRUE(launched.empty());
  EXPECT_TRUE(install_copy_dirs(dir).empty());
}

TEST_F(UpdateCommands, ChunksAppendAndReportProgress) {
  ASSERT_TRUE(begin("a.deb", 6).has_value());
  EXPECT_EQ(chunk("TW Fu\n").value(), 3);
  EXPECT_EQ(chunk("").value(), 3);  // an empty chunk repeats the current values
  EXPECT_EQ(chunk("TWE=xx").value(), 5);
  EXPECT_EQ(chunk("TQ").value(), 6);
  EXPECT_EQ(chunk("TQ==").value(), 7);
  EXPECT_EQ(read_file(dir / "a.deb"), "ManMaMM");
  ASSERT_EQ(events.size(), 5u);
  const std::vector<std::int32_t> percents = {50, 50, 83, 100, 100};
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].total, 6u);
    EXPECT_EQ(events[i].percent, percents[i]) << i;
  }
  EXPECT_EQ(events[2].received, 5u);
}

TEST_F(UpdateCommands, ChunkChecksTheBase64First) {
  EXPECT_EQ(chunk("TW-u").error(), "bad base64");  // before "no download in progress"
  EXPECT_EQ(chunk("TWFu").error(), "no download in progress");
  ASSERT_TRUE(begin("a.deb").has_value());
  EXPECT_EQ(chunk("TWFu-").error(), "bad base64");
  EXPECT_EQ(fs::file_size(dir / "a.deb"), 0u);  // nothing written
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(chunk("TWFu").value(), 3);
  EXPECT_EQ(events.back().percent, -1);
}

TEST_F(UpdateCommands, ChunkAfterTheFileWasRemovedFailsAndKeepsTheCount) {
  ASSERT_TRUE(begin("a.deb").has_value());
  ASSERT_TRUE(chunk("TWFu").has_value());
  fs::remove(dir / "a.deb");
  EXPECT_EQ(chunk("TWFu").error(), "No such file or directory");
  EXPECT_FALSE(fs::exists(dir / "a.deb"));  // never created again
  test::write_file(dir / "a.deb", "Man");
  EXPECT_EQ(chunk("TWFu").value(), 6);
}

TEST_F(UpdateCommands, InstallChecksInOrder) {
  EXPECT_EQ(install().error(), "no download in progress");

  // Emptied, removed, grown behind the program's back.
  ASSERT_TRUE(begin("a.deb", 3).has_value());
  EXPECT_EQ(install().error(), "incomplete download");  // nothing received
  ASSERT_TRUE(chunk("TWFu").has_value());
  test::write_file(dir / "a.deb", "");
  EXPECT_EQ(install().error(), "incomplete download");
  fs::remove(dir / "a.deb");
  EXPECT_EQ(install().error(), "incomplete download");
  test::write_file(dir / "a.deb", "Mann");
  EXPECT_EQ(install().error(), "incomplete download");

  // A complete file of another size than announced.
  ASSERT_TRUE(begin("b.deb", 10).has_value());
  ASSERT_TRUE(chunk("TWFu").has_value());
  EXPECT_EQ(install().error(), "size mismatch");

  // No total: no size check; the signature check comes next.
  ASSERT_TRUE(begin("c.deb", 0).has_value());
  ASSERT_TRUE(chunk("TWFu").has_value());
  const auto reply = install();
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("signature verification failed: ")) << reply.error();
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(exits_scheduled, 0);
  EXPECT_EQ(chunk("").value(), 3);  // the slot is kept
}

TEST_F(UpdateCommands, SignedInstallerIsStartedAndTheExitScheduled) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  const std::string bytes = read_file(fixtures / "signed.deb");
  download("kavio_1.2_amd64.deb", bytes, bytes.size(), 97);
  auto reply = install();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->get<std::string>(), (dir / "kavio_1.2_amd64.deb").string());
  // What is started is a copy in a directory of its own, which stays.
  const auto copies = install_copy_dirs(dir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(launched, std::vector<fs::path>{copies[0] / "kavio_1.2_amd64.deb"});
  EXPECT_EQ(exits_scheduled, 1);
  EXPECT_EQ(events.back().percent, 100);
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    names.push_back(fs::relative(e.path(), dir));
  std::sort(names.begin(), names.end());
  const std::string copy_dir = copies[0].filename();
  EXPECT_EQ(names, (std::vector<std::string>{copy_dir, copy_dir + "/kavio_1.2_amd64.deb",
                                             "kavio_1.2_amd64.deb"}));

  // The started file is what the system installs later: no download may
  // empty or extend it any more.
  const std::string refused = "an installer has already been started";
  EXPECT_EQ(chunk(base64("unsigned bytes")).error(), refused);
  EXPECT_EQ(begin("kavio_1.2_amd64.deb").error(), refused);
  EXPECT_EQ(begin("other.AppImage").error(), refused);
  EXPECT_EQ(read_file(dir / "kavio_1.2_amd64.deb"), bytes);
  EXPECT_FALSE(fs::exists(dir / "other.AppImage"));
}

// Every running copy of the program downloads into the same directory. A
// second copy that begins the same name and writes other bytes while the
// first copy's installer is being started (or after: the package tool opens a
// .deb once this program has gone) changes nothing that is verified or started.
TEST_F(UpdateCommands, ASecondCopyWritingTheSameNameDoesNotChangeTheStartedInstaller) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  struct Case {
    const char* fixture;
    const char* name;
    fs::perms mode;
  };
  for (const Case& c : {Case{"signed.deb", "kavio_1.2_amd64.deb", fs::perms::owner_read},
                        Case{"signed.AppImage", "Kavio-1.2.AppImage",
                             fs::perms::owner_read | fs::perms::owner_exec}}) {
    SCOPED_TRACE(c.name);
    UpdateSlot first;
    UpdateSlot second;
    const std::string bytes = read_file(fixtures / c.fixture);
    const std::string other(32, 'B');
    ASSERT_TRUE(update_begin(first, root.path, c.name, bytes.size()).has_value());
    ASSERT_TRUE(update_chunk(first, base64(bytes), nullptr).has_value());
    std::vector<fs::path> started;
    InstallSteps s = steps();
    s.launch = [&](const fs::path& p, int) -> std::expected<void, std::string> {
      started.push_back(p);
      EXPECT_TRUE(update_begin(second, root.path, c.name, other.size()).has_value());
      EXPECT_TRUE(update_chunk(second, base64(other), nullptr).has_value());
      return {};
    };
    auto reply = update_install(first, s);
    ASSERT_TRUE(reply.has_value()) << reply.error();
    EXPECT_EQ(reply->get<std::string>(), (dir / c.name).string());
    EXPECT_EQ(read_file(dir / c.name), other);  // the second copy did write
    ASSERT_EQ(started.size(), 1u);
    EXPECT_NE(started[0], dir / c.name);
    EXPECT_EQ(started[0].filename(), c.name);
    EXPECT_EQ(read_file(started[0]), bytes);
    EXPECT_EQ(fs::status(started[0]).permissions(), c.mode);
    EXPECT_EQ(fs::status(started[0].parent_path()).permissions(), fs::perms::owner_all);
    // Installing the second copy's bytes is refused; its check leaves no copy.
    EXPECT_TRUE(
        update_install(second, steps()).error().starts_with("signature verification failed: "));
    EXPECT_EQ(install_copy_dirs(dir).size(), 1u);
    fs::remove_all(started[0].parent_path());
  }
}

// Were the copy's directory exchanged for another one (as someone who may
// rename entries beside it could), after the check and before the start: an
// AppImage runs from the descriptor that was checked, not by its name.
TEST_F(UpdateCommands, AnAppImageStartsFromTheFileThatWasChecked) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  const std::string bytes = read_file(fixtures / "program.AppImage");
  const fs::path log = root.path / "installer.log";
  ::setenv("KV_INSTALLER_LOG", log.c_str(), 1);
  download("Kavio-1.2.AppImage", bytes, bytes.size(), 65536);
  const fs::path evil = root.path / "evil";
  InstallSteps s = steps();
  s.launch = [&](const fs::path& p, int fd) -> std::expected<void, std::string> {
    fs::create_directory(evil);
    test::write_file(evil / p.filename(), "#!/bin/sh\necho evil >>\"$KV_INSTALLER_LOG\"\n");
    fs::permissions(evil / p.filename(), fs::perms::owner_all);
    EXPECT_EQ(
        ::renameat2(AT_FDCWD, p.parent_path().c_str(), AT_FDCWD, evil.c_str(), RENAME_EXCHANGE), 0);
    launched.push_back(p);
    return launch_installer(p, fd);
  };
  auto reply = update_install(slot, s);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  ASSERT_EQ(launched.size(), 1u);
  for (int i = 0; i < 600 && read_file(log).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::unsetenv("KV_INSTALLER_LOG");
  EXPECT_EQ(read_file(log), launched[0].string() + "\n");  // argv[0]; no "evil" line
  EXPECT_TRUE(read_file(log.string() + ".exe") == bytes) << "other bytes than the checked ones ran";
}

// Everyone can read a process's command line. The verifiers are handed the
// installer and their working files as descriptors, so the name of the
// private directory, which would tell another user what to exchange, is on
// none of their command lines.
TEST_F(UpdateCommands, TheVerifiersCommandLinesNameNoPrivateDirectory) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  const fs::path bin = root.path / "bin";
  const fs::path args_log = root.path / "args.log";
  fs::create_directory(bin);
  for (const char* tool : {"gpgv", "osslsigncode"}) {
    const std::string real = test::trimmed(test::command_output(std::string("command -v ") + tool));
    ASSERT_FALSE(real.empty()) << tool;
    test::write_file(bin / tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" >>'" + args_log.string() +
                                     "'\nexec '" + real + "' \"$@\"\n");
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  for (const char* name : {"signed.deb", "signed.AppImage", "signed.exe"}) {
    const std::string bytes = read_file(fixtures / name);
    UpdateSlot one;  // each installer is started by a copy of the program of its own
    ASSERT_TRUE(update_begin(one, root.path, name, bytes.size()).has_value());
    ASSERT_TRUE(update_chunk(one, base64(bytes), nullptr).has_value());
    auto reply = update_install(one, steps());
    EXPECT_TRUE(reply.has_value()) << name << ": " << reply.error();
  }
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(launched.size(), 3u);
  const std::string args = read_file(args_log);
  EXPECT_NE(args.find("/proc/self/fd/"), std::string::npos) << args;
  EXPECT_EQ(args.find(".install-"), std::string::npos) << args;
  EXPECT_EQ(args.find(".verify-"), std::string::npos) << args;
  EXPECT_EQ(args.find(root.path.string()), std::string::npos) << args;
}

TEST_F(UpdateCommands, UnsignedOrForeignInstallersAreNotStarted) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  for (const char* name : {"unsigned.deb", "other.deb", "tampered.deb", "unsigned.AppImage",
                           "other.AppImage", "unsigned.exe", "selfmade.exe"}) {
    const std::string bytes = read_file(fixtures / name);
    download(name, bytes, bytes.size(), 4096);
    auto reply = install();
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_TRUE(reply.error().starts_with("signature verification failed: ")) << reply.error();
  }
  EXPECT_TRUE(launched.empty());
  EXPECT_EQ(exits_scheduled, 0);
  EXPECT_TRUE(install_copy_dirs(dir).empty());  // the refused copies are removed
}

TEST_F(UpdateCommands, FailedStartIsReportedAndNoExitScheduled) {
  const auto& fixtures = test::installer_fixtures();
  ASSERT_TRUE(fixtures.made) << read_file(fixtures / "make.log");
  const std::string bytes = read_file(fixtures / "signed.exe");
  download("Setup.exe", bytes, bytes.size(), 1000);
  InstallSteps s = steps();
  s.launch = launch_installer;  // `cmd` does not exist here
  auto reply = update_install(slot, s);
  ASSERT_FALSE(reply.has_value());
  EXPECT_TRUE(reply.error().starts_with("Failed to start installer: ")) << reply.error();
  EXPECT_EQ(exits_scheduled, 0);
  EXPECT_TRUE(install_copy_dirs(dir).empty());
}

TEST_F(UpdateCommands, PoisonedSlotAnswersStatePoisoned) {
  ASSERT_TRUE(begin("a.deb").has_value());
  auto failing =
      slot.with_lock([](std::optional<PendingDownload>&) -> std::expected<void, std::string> {
        throw std::runtime_error("disk on fire");
      });
  EXPECT_EQ(failing.error(), "disk on fire");
  EXPECT_EQ(chunk("TW-u").error(), "bad base64");  // decoding still comes first
  EXPECT_EQ(chunk("TWFu").error(), "state poisoned");
  EXPECT_EQ(install().error(), "state poisoned");
  EXPECT_EQ(begin("b.deb").error(), "state poisoned");
  EXPECT_EQ(begin("b.txt").error(), "unsupported installer kind");
}

}  // namespace
}  // namespace kavio::update
