// Runs every case of the public URL conformance data (tests/data/urltestdata.json).
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "common/url.hpp"

namespace {

// The data holds lone UTF-16 surrogate escapes; as the strings reach the
// parser as scalar values, each lone one stands for U+FFFD.
std::string replace_lone_surrogates(const std::string& text) {
  auto surrogate_at = [&](std::size_t i, unsigned lo, unsigned hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const unsigned v = static_cast<unsigned>(std::stoul(text.substr(i + 2, 4), nullptr, 16));
    return v >= lo && v <= hi;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out.append("\\\\");
      i += 2;
    } else if (surrogate_at(i, 0xD800, 0xDBFF)) {
      if (surrogate_at(i + 6, 0xDC00, 0xDFFF)) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out.append("\\uFFFD");
        i += 6;
      }
    } else if (surrogate_at(i, 0xDC00, 0xDFFF)) {
      out.append("\\uFFFD");
      i += 6;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

nlohmann::json load_cases() {
  std::ifstream file(std::string(KAVIO_SOURCE_DIR) + "/tests/data/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(text.str()));
}

struct Components {
  std::string href, protocol, username, password, host, hostname, port, pathname, search, hash;
};

Components components_of(const kavio::Url& url) {
  Components c;
  c.href = url.href();
  c.protocol = url.scheme + ":";
  c.username = url.username;
  c.password = url.password;
  c.hostname = url.host.value_or("");
  c.port = url.port ? std::to_string(*url.port) : "";
  c.host = c.hostname + (url.port ? ":" + c.port : "");
  c.pathname = url.path;
  c.search = url.query && !url.query->empty() ? "?" + *url.query : "";
  c.hash = url.fragment && !url.fragment->empty() ? "#" + *url.fragment : "";
  return c;
}

TEST(UrlConformance, EveryCaseOfTheDataPasses) {
  const nlohmann::json cases = load_cases();
  int run = 0;
  int failed = 0;
  for (const auto& entry : cases) {
    if (!entry.is_object()) continue;  // comments
    ++run;
    const std::string input = entry.at("input").get<std::string>();
    const bool expect_failure = entry.value("failure", false);
    std::expected<kavio::Url, kavio::UrlError> parsed;
    if (entry.at("base").is_null()) {
      parsed = kavio::parse_url(input);
    } else {
      const auto base = kavio::parse_url(entry.at("base").get<std::string>());
      if (!base) {
        EXPECT_TRUE(expect_failure) << "base of " << input << " failed to parse";
        failed += expect_failure ? 0 : 1;
        continue;
      }
      parsed = kavio::parse_url(input, &*base);
    }
    if (expect_failure) {
      if (parsed) {
        ADD_FAILURE() << "expected failure for " << input << ", got " << parsed->href();
        ++failed;
      }
      continue;
    }
    if (!parsed) {
      ADD_FAILURE() << "failed to parse " << input << " (base " << entry.at("base") << ")";
      ++failed;
      continue;
    }
    const Components got = components_of(*parsed);
    bool ok = true;
    auto check = [&](const char* key, const std::string& value) {
      if (!entry.contains(key)) return;
      if (entry.at(key).get<std::string>() != value) {
        ADD_FAILURE() << input << ": " << key << " is \"" << value << "\", expected "
                      << entry.at(key);
        ok = false;
      }
    };
    check("href", got.href);
    check("protocol", got.protocol);
    check("username", got.username);
    check("password", got.password);
    check("host", got.host);
    check("hostname", got.hostname);
    check("port", got.port);
    check("pathname", got.pathname);
    check("search", got.search);
    check("hash", got.hash);
    check("origin", parsed->origin());
    if (!ok) ++failed;
  }
  EXPECT_EQ(run, 601);
  std::cout << run - failed << " of " << run << " conformance cases pass\n";
}

}  // namespace
