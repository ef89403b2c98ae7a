/*
 * Checks the rules behind the page's window commands without opening a window. run_window_op works
 * through a set of callbacks, and FakeWindow supplies ones that log their calls and fail on
 * request, so a test sees both the order of operations and the reply. The tests for new windows
 * inspect the plan that plan_open_window returns, or the address that app_window_argument hands
 * on.
 */
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "common/build_config.hpp"
#include "panel/panel_address.hpp"
#include "shell/init_script.hpp"
#include "shell/window_rules.hpp"

namespace kavio::shell {
namespace {

namespace wv = webview;
using Calls = std::vector<std::string>;

// Window operations that record what they are asked and fail where told.
struct FakeWindow {
  std::vector<std::string> failing = {};  // names of operations that fail
  Calls calls = {};

  // Logs before it decides, so a failed operation still shows in calls. Names match by prefix:
  // "size" makes "size 800x600" fail whatever the numbers, and "fullscreen" covers both on and
  // off.
  wv::Result<void> record(std::string name) {
    calls.push_back(name);
    for (const auto& f : failing) {
      if (name.starts_with(f)) return std::unexpected(f + " failed");
    }
    return {};
  }

  // The callbacks keep this pointer, so the FakeWindow must stay alive and in place while the
  // returned operations are in use.
  WindowOps ops() {
    return {
        .set_fullscreen =
            [this](bool on) { return record(on ? "fullscreen on" : "fullscreen off"); },
        .unmaximize = [this] { return record("unmaximize"); },
        .set_inner_size =
            [this](wv::LogicalSize s) {
              // The cast drops the fraction: 1024.7 is logged as 1024, so the log does not tell
              // whether the caller rounded.
              return record("size " + std::to_string(static_cast<int>(s.width)) + "x" +
                            std::to_string(static_cast<int>(s.height)));
            },
        .center = [this] { return record("center"); },
        .close = [this] { return record("close"); },
        .show = [this] { return record("show"); },
        .focus = [this] { return record("focus"); },
        .set_decorations =
            [this](bool on) { return record(on ? "decorations on" : "decorations off"); },
        .maximize = [this] { return record("maximize"); },
    };
  }
};

// The reply for success; a failure is the unexpected side with its text.
const wv::CommandReply kNull = nullptr;
wv::CommandReply failure(const std::string& text) {
  return std::unexpected(text);
}

TEST(WindowCtl, SizeLeavesFullScreenRestoresResizesAndCentres) {
  struct Case {
    std::optional<double> width, height;
    std::string size;
  };
  // A missing side becomes 1280 or 800, and a given one is held to 320 to 7680 wide and 240 to
  // 4320 high. The sides are treated apart: width 100 with no height gives 320x800.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, "size 1280x800"},
      {100, std::nullopt, "size 320x800"},
      {10000, 10000, "size 7680x4320"},
      {320, 240, "size 320x240"},
      {-5, 0.5, "size 320x240"},
      {1024.7, 700, "size 1024x700"},
  };
  for (const auto& c : cases) {
    FakeWindow w;
    EXPECT_EQ(run_window_op(w.ops(), "size", c.width, c.height), kNull);
    // The order counts: the window leaves full screen and the maximised state before it is
    // resized, and it is centred last, when its new size is set.
    EXPECT_EQ(w.calls, (Calls{"fullscreen off", "unmaximize", c.size, "center"}));
  }
}

TEST(WindowCtl, SizeIgnoresAllButTheSizeOperation) {
  // Failures of the steps around the resize neither stop the sequence nor reach the reply.
  FakeWindow ignored{.failing = {"fullscreen", "unmaximize", "center"}};
  EXPECT_EQ(run_window_op(ignored.ops(), "size", 800, 600), kNull);
  EXPECT_EQ(ignored.calls, (Calls{"fullscreen off", "unmaximize", "size 800x600", "center"}));

  FakeWindow refused{.failing = {"size"}};
  EXPECT_EQ(run_window_op(refused.ops(), "size", 800, 600), failure("size failed"));
  // A refused size ends the sequence, so center is not called.
  EXPECT_EQ(refused.calls, (Calls{"fullscreen off", "unmaximize", "size 800x600"}));
}

TEST(WindowCtl, EachWordRunsItsOperationsAndReportsTheLast) {
  struct Case {
    std::string op;
    Calls calls;
    std::string reported;  // the operation whose failure is the reply
  };
  const std::vector<Case> cases = {
      {"close", {"close"}, "close"},
      {"front", {"show", "focus"}, "focus"},
      {"framed", {"decorations on"}, "decorations"},
      {"frameless", {"decorations off"}, "decorations"},
      {"maximize", {"maximize"}, "maximize"},
      {"fullscreen", {"fullscreen on"}, "fullscreen"},
  };
  for (const auto& c : cases) {
    FakeWindow ok;
    // These words take no size; passing 1 and 1 shows that the values cause no resize.
    EXPECT_EQ(run_window_op(ok.ops(), c.op, 1, 1), kNull) << c.op;
    EXPECT_EQ(ok.calls, c.calls) << c.op;

    FakeWindow failing{.failing = {c.reported}};
    EXPECT_EQ(run_window_op(failing.ops(), c.op, std::nullopt, std::nullopt),
              failure(c.reported + " failed"))
        << c.op;
  }
  // The show before the focus may fail without changing the reply.
  FakeWindow hidden{.failing = {"show"}};
  EXPECT_EQ(run_window_op(hidden.ops(), "front", std::nullopt, std::nullopt), kNull);
  EXPECT_EQ(hidden.calls, (Calls{"show", "focus"}));
}

TEST(WindowCtl, UnknownWordsTouchNothing) {
  // Words are compared exactly, so case, a trailing space or another spelling makes them unknown,
  // and the check comes before the window is touched.
  for (std::string op : {"Size", "size ", "", "CLOSE", "maximise", "minimize", "full screen"}) {
    FakeWindow w;
    EXPECT_EQ(run_window_op(w.ops(), op, 500, 500), failure("kavio_window_ctl: unknown op")) << op;
    EXPECT_TRUE(w.calls.empty()) << op;
  }
}

TEST(WindowLabel, KeepsOnlyLabelCharactersUpTo48) {
  // Other characters are dropped first and the rest is cut to 48 afterwards: "!" and 50 b's give
  // 48 b's, not 47. Letters outside ASCII are dropped as well, and when nothing is left the label
  // becomes kavio-game.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"private-1", "private-1"},
      {"my window.v2!", "mywindowv2"},
      {"kavio_battle-\u0633\u0644\u0627\u0645x", "kavio_battle-x"},
      {std::string(60, 'a'), std::string(48, 'a')},
      {"!" + std::string(50, 'b'), std::string(48, 'b')},
      {"...!!! ", "kavio-game"},
      {"", "kavio-game"},
      {"\u00e9\u00e8", "kavio-game"},
      {"main", "main"},
      {"A-Z_09", "A-Z_09"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(sanitize_window_label(label), expected);
}

TEST(WindowTitle, DefaultsToTheProductWord) {
  EXPECT_EQ(default_window_title(std::nullopt), "\xda\xa9\xd8\xa7\xd9\x88\xdb\x8c\xd9\x88");
  // An empty title is a choice of the page and stays empty; the default is for an absent one.
  EXPECT_EQ(default_window_title(std::string("")), "");
  EXPECT_EQ(default_window_title(std::string("Game")), "Game");
}

const std::string kHost(build::kPanelHost);

TEST(OpenWindow, AddressChecks) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http://" + kHost + "/app/x", "kavio_open_window: foreign host refused"},
      {"https://other.example/app/x", "kavio_open_window: foreign host refused"},
      {"https://" + kHost + ".example/x", "kavio_open_window: foreign host refused"},
      {"wss://" + kHost + "/x", "kavio_open_window: foreign host refused"},
      {"no address at all", "kavio_open_window: bad address"},
      {"", "kavio_open_window: bad address"},
      {"https://", "kavio_open_window: bad address"},
  };
  for (const auto& [url, text] : refused) {
    auto plan = plan_open_window(url, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_FALSE(plan.has_value()) << url;
    EXPECT_EQ(plan.error(), text) << url;
  }
}

TEST(OpenWindow, AttributesOfANewWindow) {
  // The plan holds the normalised address: the scheme becomes lower case, the default port 443
  // goes, and game/../battle folds to battle, while query and fragment stay.
  auto plan = plan_open_window("HTTPS://" + kHost + ":443/app/game/../battle?x=1#top", std::nullopt,
                               std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  EXPECT_EQ(plan->label, "kavio-game");
  ASSERT_TRUE(std::holds_alternative<wv::ExternalLocation>(plan->location));
  EXPECT_EQ(std::get<wv::ExternalLocation>(plan->location).url,
            "https://" + kHost + "/app/battle?x=1#top");
  EXPECT_EQ(plan->title, default_window_title(std::nullopt));
  EXPECT_EQ(plan->inner_size.width, 1280);
  EXPECT_EQ(plan->inner_size.height, 800);
  EXPECT_TRUE(plan->focused);
  EXPECT_TRUE(plan->visible);
  EXPECT_TRUE(plan->decorations);
  EXPECT_TRUE(plan->resizable);
  EXPECT_FALSE(plan->maximized);
  EXPECT_FALSE(plan->min_inner_size.has_value());

  // The preamble carries the built-in panel address as a quoted literal.
  ASSERT_EQ(plan->init_scripts.size(), 1u);
  // This comparison would pass for whatever the function builds, so the beginning of the script is
  // also checked as text below.
  EXPECT_EQ(plan->init_scripts[0], window_init_script(panel::PANEL_ADDRESS));
  EXPECT_TRUE(
      plan->init_scripts[0].starts_with("window.__KV_PANEL_URL=\"https://" + kHost +
                                        "/app/authenticator?standalone=1&sv=1.1.1.20\";\n"));
}

TEST(OpenWindow, SizesLabelAndTitleFromThePage) {
  auto url = "https://" + kHost + "/app/x";
  // A new window has a larger minimum than the size operation, 480x360 instead of 320x240; the
  // maximum of 7680x4320 is the same.
  auto small = plan_open_window(url, 100, 100, std::string("kavio-battle-7 !"), std::string(""));
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->inner_size.width, 480);
  EXPECT_EQ(small->inner_size.height, 360);
  EXPECT_EQ(small->label, "kavio-battle-7");
  EXPECT_EQ(small->title, "");

  auto big = plan_open_window(url, 1e9, 5000, std::string("\u0633"), std::string("T"));
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->inner_size.width, 7680);
  EXPECT_EQ(big->inner_size.height, 4320);
  // The label has no permitted character left, so it falls back as an absent one does.
  EXPECT_EQ(big->label, "kavio-game");
  EXPECT_EQ(big->title, "T");
}

TEST(OpenAppWindow, ArgumentIsTheNormalisedAddress) {
  // Port 443 is dropped but 8443 stays, user information is kept, a leading space is trimmed, and
  // a bare host gains its slash.
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"https://" + kHost + ":8443/app/x", "https://" + kHost + ":8443/app/x"},
      {"https://" + kHost + ":443/app/x", "https://" + kHost + "/app/x"},
      {"https://user@" + kHost + "/", "https://user@" + kHost + "/"},
      {" https://" + kHost, "https://" + kHost + "/"},
  };
  for (const auto& [url, arg] : accepted) {
    auto a = app_window_argument(url);
    ASSERT_TRUE(a.has_value()) << url << ": " << a.error();
    EXPECT_EQ(*a, arg);
  }

  std::string upper;
  for (char c : kHost) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The host becomes lower case, but the path keeps its capital A, since paths are case-sensitive.
  EXPECT_EQ(app_window_argument("https://" + upper + "/A"), "https://" + kHost + "/A");

  // The same two refusals as for plan_open_window, but without the command name in front. Text in
  // the form of an option has no scheme, so it is a bad address and is not passed on.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http://" + kHost + "/", "foreign host refused"},
      {"https://elsewhere.example/", "foreign host refused"},
      {"--kavio-signout", "bad address"},
      {"not an address", "bad address"},
  };
  for (const auto& [url, text] : refused) {
    auto a = app_window_argument(url);
    ASSERT_FALSE(a.has_value()) << url;
    EXPECT_EQ(a.error(), text) << url;
  }
}

}  // namespace
}  // namespace kavio::shell
