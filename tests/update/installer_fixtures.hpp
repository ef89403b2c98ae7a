// Test installers of every kind, signed and unsigned, made once per test
// program by make_installers.sh with throwaway keys (program.AppImage runs
// recorder.c), and the publisher settings that accept the signed ones.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include <glib.h>

#include "update/verify.hpp"

namespace kavio::test {

// A file that is missing or empty comes back as an empty string, with no error. A caller who needs
// to tell the two apart has to look elsewhere, as the tests do with InstallerFixtures::made.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Truncates and rewrites the file in place, so a file that exists keeps its mode and stays the
  // same file for whoever has it open.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string base64(std::string_view bytes) {
  // GLib allocates the text, so it is copied into the string before g_free releases it.
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// A fresh directory, removed with its content at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // mkdtemp overwrites the six X in place with the name it chose, so the pattern has to be a
    // writable string and path is set only afterwards.
    std::string pattern = "/tmp/kvupd.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  // Two copies would each remove the same directory, the first while the other still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, as an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

struct InstallerFixtures {
  TempDir dir;
  TempDir tools;  // the recording program (recorder.c) of program.AppImage
  update::PublisherSettings publisher;
  std::string other_fingerprint;
  bool have_msi = false;
  bool made = false;
  std::filesystem::path operator/(std::string_view name) const { return dir.path / name; }
};

// Drops line breaks at the end only; blanks and leading characters stay.
inline std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// What a shell command prints on its standard output.
inline std::string command_output(const std::string& command) {
  // Stays empty if the shell cannot be started; the exit status of the command is not passed on.
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
  }
  return out;
}

inline void make_installer_fixtures(InstallerFixtures& f) {
  const std::string dir = f.dir.path.string();
  const std::string recorder = (f.tools.path / "recorder").string();
  const std::string cmd =
      "gcc -O1 -o '" + recorder + "' '" KAVIO_SOURCE_DIR "/tests/update/recorder.c' >'" + dir +
      "/make.log' 2>&1 && bash '" KAVIO_SOURCE_DIR "/tests/update/make_installers.sh' '" + dir +
      "' '" + recorder + "' >>'" + dir + "/make.log' 2>&1";
  // True only if both the compiler and the script exit with 0. The first writes make.log afresh
  // and the second appends, so the log explains either failure.
  f.made = std::system(cmd.c_str()) == 0;
  f.publisher.openpgp_keyring = f.dir.path / "publisher.gpg";
  f.publisher.openpgp_fingerprint = trimmed(read_file(f.dir.path / "publisher.fpr"));
  f.publisher.authenticode_ca = f.dir.path / "ca.pem";
  // Taken byte for byte, unlike the two fingerprints, which lose their line breaks.
  f.publisher.authenticode_subject = read_file(f.dir.path / "subject.txt");
  f.other_fingerprint = trimmed(read_file(f.dir.path / "other.fpr"));
  // The MSI files are optional: without signed.msi the fixtures still count as made and the MSI
  // cases are skipped.
  f.have_msi = std::filesystem::exists(f.dir.path / "signed.msi");
}

inline const InstallerFixtures& installer_fixtures() {
  static InstallerFixtures f;
  // Initialised on the first call only, so the costly build runs once and later callers share the
  // result. This flag is true even after a failed build; f.made holds the outcome.
  static const bool made = (make_installer_fixtures(f), true);
  (void)made;
  return f;
}

}  // namespace kavio::test
