// The window's security rules: own pages, the opener's patterns, the granted
// framework operations and the content types of embedded assets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/capability.hpp"

namespace cap = wrenby::capability;

TEST(Capability, OwnPagesOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"app://localhost/index.html", true}, {"app://localhost/", true},          {"app://localhost", true},
      {"app://localhost?x", true},          {"app://localhost.evil/", false},    {"app://evil/index.html", false},
      {"http://localhost/", false},         {"https://app://localhost/", false}, {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(cap::is_app_uri(uri), expected) << uri;
}

TEST(Capability, OpenerPatterns) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://example.com/dl.exe", true},
      {"http://example.com", true},
      {"mailto:a@b.c", true},
      {"tel:123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://x", false},
      {"ftp://x", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(cap::opener_url_allowed(url), expected) << url;
}

TEST(Capability, FrameworkOperations) {
  for (const char* op : {"plugin:app|version", "plugin:window|set_title", "plugin:dialog|open", "plugin:dialog|save",
                         "plugin:opener|open_url", "plugin:opener|open_path", "plugin:event|listen"}) {
    EXPECT_TRUE(cap::framework_op_granted(op)) << op;
  }
  // Grants go by single operation, not by plugin: window|set_title is allowed above, window|close
  // is not. A name without the plugin: prefix is refused too.
  for (const char* op : {"plugin:window|close", "plugin:window|hide", "plugin:window|set_size",
                         "plugin:window|set_position", "plugin:window|set_focus", "plugin:webview|create",
                         "plugin:app|hide", "plugin:notification|notify", "get_project_root"}) {
    EXPECT_FALSE(cap::framework_op_granted(op)) << op;
  }
  // rfind with position 0 can match only at the start, so this pins the opening words, without
  // plugin:, and leaves the rest of the text free.
  EXPECT_EQ(cap::refusal("plugin:window|close").rfind("window|close not allowed", 0), 0u);
}

TEST(Capability, ContentTypes) {
  EXPECT_EQ(cap::mime_for("/index.html"), "text/html");
  EXPECT_EQ(cap::mime_for("/assets/index-abc.js"), "text/javascript");
  EXPECT_EQ(cap::mime_for("/assets/index-abc.css"), "text/css");
  EXPECT_EQ(cap::mime_for("/logo.png"), "image/png");
  // An unknown extension gets the general binary type, not an empty string.
  EXPECT_EQ(cap::mime_for("/x.unknown"), "application/octet-stream");
}
