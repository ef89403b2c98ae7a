// The basic URL parser: a state machine over the cleaned-up input.
//
// The input is handled as UTF-8 bytes. Every decision of the state machine
// looks at ASCII code points only, and every byte of a non-ASCII code point is
// in every percent-encode set, so working on bytes gives the same result as
// working on code points.
#include "common/url_internal.hpp"

namespace kavio {
namespace {

using namespace url_detail;

// The loop in parse_url runs one state per turn. A state that hands over without consuming its
// byte steps the position back by one, so that the loop's increment shows the same byte to the
// next state.
enum class State : std::uint8_t {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Lies outside 0 to 255, so the end of input cannot be confused with a NUL or 0xFF byte. The
// is_ascii_ helpers return false for it, so states may test a character class before testing for
// the end.
constexpr int kEof = -1;

// Strips leading and trailing C0 controls and spaces, removes tabs and
// newlines, and repairs ill-formed UTF-8. Returns a view of `input` when
// nothing needs changing, else of `storage`.
std::string_view clean_input(std::string_view input, std::string& storage) {
  // OR-ing the bytes together shows whether any has its top bit set, and pure ASCII input then
  // skips the UTF-8 check.
  unsigned char bits = 0;
  for (char ch : input) bits |= static_cast<unsigned char>(ch);
  const bool high = (bits & 0x80) != 0;
  const bool tab_or_newline = input.find('\t') != std::string_view::npos ||
                              input.find('\n') != std::string_view::npos ||
                              input.find('\r') != std::string_view::npos;
  if (high && !is_valid_utf8(input)) {
    storage = replace_invalid_utf8(input);
    input = storage;
  }
  // The 0x20 bound takes in tabs and newlines as well, so only those inside the text are left for
  // the last step. Input made up of such bytes alone becomes empty.
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  input = input.substr(begin, end - begin);
  if (!tab_or_newline) return input;
  std::string stripped;
  stripped.reserve(input.size());
  for (char ch : input) {
    if (ch != '\t' && ch != '\n' && ch != '\r') stripped.push_back(ch);
  }
  storage = std::move(stripped);
  return storage;
}

// Byte sets that end a run of ordinary bytes in a state.
using StopSet = std::array<bool, 256>;

constexpr StopSet stop_set(std::string_view bytes) {
  StopSet set{};
  // Without the cast, bytes from 0x80 up would be negative indexes where char is signed.
  for (char ch : bytes) set[static_cast<unsigned char>(ch)] = true;
  return set;
}

// A state that starts its run at the current byte must handle each byte of its stop set in an
// earlier branch. Otherwise the run is empty, the position steps back and forth on the same byte,
// and the loop never ends.
constexpr StopSet kAuthorityStops = stop_set("@/?#");
// Special schemes treat a backslash like a slash, hence the second set in each pair.
constexpr StopSet kSpecialAuthorityStops = stop_set("@/?#\\");
// The colon and brackets stop the run because kHost must see each of them to tell a port separator
// from a colon inside an IPv6 literal.
constexpr StopSet kHostStops = stop_set(":/?#[]");
constexpr StopSet kSpecialHostStops = stop_set(":/?#[]\\");
constexpr StopSet kPathStops = stop_set("/?#");
constexpr StopSet kSpecialPathStops = stop_set("/?#\\");
constexpr StopSet kOpaquePathStops = stop_set("?#");
constexpr StopSet kQueryStops = stop_set("#");

// End of the run from `from` that holds none of the stop bytes.
std::size_t run_end(std::string_view in, std::size_t from, const StopSet& stops) {
  // Gives `from` when that byte is itself a stop, and in.size() when no stop follows. The stops
  // are ASCII, so a run never cuts a UTF-8 sequence in two.
  std::size_t i = from;
  while (i < in.size() && !stops[static_cast<unsigned char>(in[i])]) ++i;
  return i;
}

// Also takes the "C|" spelling, which kPath rewrites to "C:" when it is the first segment of a
// file path.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

// The drive must fill a whole segment: "C:" and "C|/x" match, while "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Matches "%2e" and "%2E"; setting bit 0x20 folds the case of the last letter.
bool is_dot_escape(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_dot_escape(s);
}

// The spellings are "..", ".%2e", "%2e." and "%2e%2e", hence the lengths 2, 4 and 6. The test
// works on an encoded segment because the path set leaves "." and "%" alone.
bool is_double_dot_segment(std::string_view s) {
  if (s == "..") return true;
  if (s.size() == 4)
    return (s[0] == '.' && is_dot_escape(s.substr(1))) ||
           (s[3] == '.' && is_dot_escape(s.substr(0, 3)));
  return s.size() == 6 && is_dot_escape(s.substr(0, 3)) && is_dot_escape(s.substr(3));
}

// Paths are kept serialised: each segment is preceded by "/".
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  // The search starts at 1 to skip the leading slash: "/C:/a" gives "C:" and "/" gives an empty
  // segment. The result is a view into path and lasts only as long as those bytes do.
  const std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

// Drops the last segment together with its slash, so "/a/b" becomes "/a" and then an empty path. A
// file path that is just a drive, such as "/C:", is kept, so ".." cannot climb above the drive.
void shorten_path(Url& url) {
  if (url.path.empty()) return;
  const std::size_t last = url.path.rfind('/');
  if (url.scheme == "file" && last == 0 &&
      is_normalized_windows_drive_letter(first_segment(url.path)))
    return;
  url.path.resize(last == std::string::npos ? 0 : last);
}

}  // namespace

// `base` is only read, and only inputs that are relative or share its scheme use it. When it is
// null, an input without a scheme fails.
std::expected<Url, UrlError> parse_url(std::string_view raw, const Url* base) {
  const auto failure = std::unexpected(UrlError::kInvalid);
  std::string storage;
  const std::string_view in = clean_input(raw, storage);
  // Positions are signed because a state may step back to -1 before the loop's increment brings it
  // to 0.
  const auto n = static_cast<std::ptrdiff_t>(in.size());
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(i)]) : kEof;
  };
  // Needs a position from 0 to n; at n the result is empty, while past it substr would throw.
  auto rest = [&](std::ptrdiff_t i) { return in.substr(static_cast<std::size_t>(i)); };

  Url url;
  State state = State::kSchemeStart;
  // Shared by several states, so each one empties it before handing over. The single exception is
  // a drive letter found by kFileHost, which kPath then finishes as a segment.
  std::string buffer;
  bool special = false;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  std::uint32_t port = 0;
  bool port_digits = false;

  // Keeps `special` in step with the scheme; backslash handling, host parsing and the query's
  // encode set all depend on it.
  auto set_scheme = [&](std::string scheme) {
    url.scheme = std::move(scheme);
    special = is_special_scheme(url.scheme);
  };

  // There is no bound here because states must also run on kEof, and some hand that on to another
  // state. The exit test sits at the bottom of the loop.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(ascii_lower(static_cast<char>(c)));
        } else if (c == ':') {
          set_scheme(std::move(buffer));
          // A moved-from string has an unspecified value, so it is cleared before the next state
          // appends to it.
          buffer.clear();
          // Tested first because "file" is itself a special scheme and would otherwise take the
          // branches below.
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (special && base != nullptr && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          // What looked like a scheme was not ended by ":", as in "foo/bar", so it is read again
          // as a relative reference.
          buffer.clear();
          state = State::kNoScheme;
          p = -1;  // start over from the first code point
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a fragment can be
        // applied to it: with base "mailto:x", "#f" works and "y" fails.
        if (base == nullptr || (base->opaque_path && c != '#')) return failure;
        if (base->opaque_path) {
          set_scheme(base->scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = State::kFragment;
        } else {
          state = base->scheme != "file" ? State::kRelative : State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base->scheme);
        if (c == '/' || (special && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            // A new path replaces the base's last segment and drops its query: "c" against
            // "/a/b?q" gives "/a/c". Empty input skips this and keeps both.
            url.query.reset();
            shorten_path(url);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          // One slash keeps the base's authority but not its path, which is built anew from here.
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // An earlier "@" turns out to belong to the credentials, so it is put back in escaped
          // form. "a@b@h" gives the username "a%40b"; the userinfo set does not hold "%", so the
          // escape is not encoded twice.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first colon separates username from password; later ones are encoded into
            // the password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(ch), kUserinfoSet);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return failure;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          const std::size_t end = run_end(in, static_cast<std::size_t>(p),
                                          special ? kSpecialAuthorityStops : kAuthorityStops);
          buffer.append(in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure;
          auto host = parse_host(buffer, !special);
          if (!host) return failure;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return failure;
          auto host = parse_host(buffer, !special);
          if (!host) return failure;
          url.host = std::move(*host);
          buffer.clear();
          state = State::kPathStart;
        } else if (c == '[' || c == ']') {
          inside_brackets = c == '[';
          buffer.push_back(static_cast<char>(c));
        } else {
          // Starts one byte further on because a colon inside brackets arrives here and is itself
          // a stop byte; a run from p would be empty and never advance.
          const std::size_t end = run_end(in, static_cast<std::size_t>(p) + 1,
                                          special ? kSpecialHostStops : kHostStops);
          buffer.append(in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)));
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          // A port above 65535 fails whatever follows, so fail at once.
          port = port * 10 + static_cast<std::uint32_t>(c - '0');
          // Checking after each digit also keeps the 32-bit value from overflowing, since it is at
          // most 655359 here.
          if (port > 65535) return failure;
          port_digits = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (port_digits) {
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == value) {
              url.port.reset();
            } else {
              url.port = value;
            }
          }
          state = State::kPathStart;
          --p;
        } else {
          return failure;
        }
        break;

      case State::kFile:
        // Needed when the state is reached from kNoScheme, where no scheme has been set yet. The
        // host starts out empty but present, which href writes as "//".
        set_scheme("file");
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base != nullptr && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A reference that brings its own drive replaces the base path entirely; any other
            // replaces only the last segment.
            if (!starts_with_windows_drive_letter(rest(p))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base != nullptr && base->scheme == "file") {
            url.host = base->host;
            const std::string_view drive = first_segment(base->path);
            if (!starts_with_windows_drive_letter(rest(p)) &&
                is_normalized_windows_drive_letter(drive)) {
              url.path.push_back('/');
              url.path.append(drive);
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            state = State::kPath;  // the buffer becomes the first path segment
          } else if (buffer.empty()) {
            url.host.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return failure;
            if (*host == "localhost") host->clear();
            url.host = std::move(*host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::kPathStart:
        if (special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
        if (c == kEof || c == '/' || (special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            // A dot segment at the end still leaves a trailing slash: "/a/b/.." becomes "/a/" and
            // "/a/." becomes "/a/". When a slash follows, the next segment adds its own.
            if (!slash) url.path.push_back('/');
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url.path.push_back('/');
          } else {
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url.path.push_back('/');
            url.path += buffer;
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::kFragment;
          }
        } else {
          const std::size_t end =
              run_end(in, static_cast<std::size_t>(p), special ? kSpecialPathStops : kPathStops);
          // Encoding happens before the segment is examined, which is fine for the drive check
          // because the path set leaves ":" and "|" as they are.
          append_encoded(buffer,
                         in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                         kPathSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kOpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          const std::size_t end = run_end(in, static_cast<std::size_t>(p), kOpaquePathStops);
          append_encoded(url.path,
                         in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                         kC0ControlSet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          const std::size_t end = run_end(in, static_cast<std::size_t>(p), kQueryStops);
          // Every transition into this state emplaces the query first, so the dereference is
          // valid; the fragment follows the same rule. The special set also encodes the
          // apostrophe: "it's" becomes "it%27s" for http and stays unchanged for other schemes.
          append_encoded(*url.query,
                         in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)),
                         special ? kSpecialQuerySet : kQuerySet);
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case State::kFragment:
        if (c != kEof) {
          append_encoded(*url.fragment, in.substr(static_cast<std::size_t>(p)), kFragmentSet);
          p = n - 1;
        }
        break;
    }
    // A state that stepped back from the end has p at n - 1 or lower, so the loop goes on and the
    // next state gets to see kEof.
    if (p >= n) break;
  }
  return url;
}

}  // namespace kavio
