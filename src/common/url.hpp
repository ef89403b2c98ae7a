// A WHATWG URL Standard parser and serializer.
//
// Every address the shell compares (panel address, window addresses, origins)
// goes through here, so that hosts are compared in the same normalised form a
// browser uses. Parsing never throws; failure is a value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kavio {

enum class UrlError { kInvalid };

// A parsed URL record. Fields hold the serialised (percent-encoded) forms.
struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised host: domain, IPv4, "[v6]", opaque; may be ""
  std::optional<std::uint16_t> port;  // absent when default or not given
  std::string path;                   // serialised path ("/a/b", or the opaque path)
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  std::string href() const;    // the URL serializer
  std::string origin() const;  // ASCII serialisation of the origin, "null" for opaque origins
  bool special() const;        // http, https, ws, wss, ftp, file
};

// The basic URL parser, with an optional base.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

}  // namespace kavio
