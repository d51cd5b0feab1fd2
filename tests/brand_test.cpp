// Brand settings: the command lines, and a save, a logo and its removal read
// back through brand-get and the account status the top bar uses; the logo
// comes back as a data: address the page can load.
#include <glib.h>

#include "commands/brand.hpp"
#include "standin_harness.hpp"

namespace wrenby::brand {
namespace {

using nlohmann::json;
using python::ArgList;
using testing::CommandHarness;
using testing::ScopedEnv;
using testing::write_bytes;

// Exercises the brand commands at two levels: the argument lists that save_args and logo_args
// build, then whole commands sent through the harness. The fixture tests write these bytes into a
// scratch folder, pass the file's path to the logo command, and compare the returned logo_url with
// the same bytes encoded here. status_brand reads the result a second way, so a change that
// reaches only one of the two answers fails. The length 70 is passed because the data holds zero
// bytes; without it the string would end after the first 8.
const std::string kPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00"
    "\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99"
    "\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    70);

// GLib hands back a buffer it allocated, so the text is copied before g_free. The length comes
// from size(), which lets zero bytes through: the 70 bytes of kPng become 96 characters, the last
// two being padding.
std::string base64(const std::string& bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// An absent value and an empty one both drop the flag together with its value. The lists are
// compared in order, so the name must come before the title.
TEST(BrandArgs, NameAndTitleOnlyWhenNotEmpty) {
  EXPECT_EQ(save_args(std::nullopt, std::nullopt), (ArgList{"brand-save"}));
  EXPECT_EQ(save_args("", ""), (ArgList{"brand-save"}));
  EXPECT_EQ(save_args(std::nullopt, "标题"), (ArgList{"brand-save", "--title", "标题"}));
  EXPECT_EQ(save_args("产品", "标题"), (ArgList{"brand-save", "--name", "产品", "--title", "标题"}));
  EXPECT_EQ(logo_args("/p/logo.png"), (ArgList{"brand-logo", "--path", "/p/logo.png"}));
}

class BrandTest : public ::testing::Test {
 protected:
  // Uses EXPECT, since a fatal ASSERT can't be used in a function that returns a value. After a
  // failed call it returns a null json, which matches none of the expected brands, so the caller's
  // check fails too.
  json status_brand() {
    auto s = h_.call("account_status");
    EXPECT_TRUE(s.ok()) << s.error();
    return s.ok() ? s.value()["brand"] : json();
  }

  // Stands before h_ because members are built in declaration order and destroyed in reverse: the
  // variable is handled before the harness starts and outlives it.
  ScopedEnv login_{"STANDIN_AUTOLOGIN", "1"};
  CommandHarness h_;
  testing::ScratchDir dir_;
};

// One running story: each step checks what the earlier ones left behind, so the steps can't be
// reordered.
TEST_F(BrandTest, SaveLogoAndClearRoundTrip) {
  auto saved = h_.call("account_brand_save", {{"name", "甲律所"}, {"title", "甲律所 · 批量立案"}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value()["ok"], true);
  EXPECT_EQ(saved.value()["product_name"], "甲律所");

  auto got = h_.call("account_brand_get");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value()["product_name"], "甲律所");
  EXPECT_EQ(got.value()["app_title"], "甲律所 · 批量立案");
  // With no logo set the field is an empty string, neither null nor missing.
  EXPECT_EQ(got.value()["logo_url"], "");

  write_bytes(dir_.path() / "logo.png", kPng);
  auto logo = h_.call("account_brand_logo", {{"path", (dir_.path() / "logo.png").string()}});
  ASSERT_TRUE(logo.ok()) << logo.error();
  EXPECT_EQ(logo.value()["ok"], true);
  const std::string url = "data:image/png;base64," + base64(kPng);
  EXPECT_EQ(logo.value()["logo_url"], url);
  EXPECT_EQ(logo.value()["product_name"], "甲律所") << "the logo keeps the name";
  // Compares the whole object, so an extra key fails as well. The status calls the fields name and
  // title, where the brand commands answer product_name and app_title.
  EXPECT_EQ(status_brand(), (json{{"name", "甲律所"}, {"title", "甲律所 · 批量立案"}, {"logo_url", url}}))
      << "the top bar reads the brand from the account status";

  // A field left out of a save goes back to the default; the logo stays.
  auto title_only = h_.call("account_brand_save", {{"name", nullptr}, {"title", "只有标题"}});
  ASSERT_TRUE(title_only.ok()) << title_only.error();
  EXPECT_EQ(title_only.value()["product_name"], "");
  EXPECT_EQ(title_only.value()["logo_url"], url);

  auto cleared = h_.call("account_brand_logo_clear");
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ(cleared.value()["ok"], true);
  EXPECT_EQ(cleared.value()["logo_url"], "");
  EXPECT_EQ(status_brand()["logo_url"], "");
}

// A good logo is stored first, so that each refusal has something it could wrongly replace.
TEST_F(BrandTest, ALogoThatIsNoImageIsRefusedAndTheOldOneKept) {
  write_bytes(dir_.path() / "logo.png", kPng);
  ASSERT_TRUE(h_.call("account_brand_logo", {{"path", (dir_.path() / "logo.png").string()}}).ok());
  // The name ends in .png just like the accepted file, so this refusal has to come from the
  // content.
  write_bytes(dir_.path() / "fake.png", "<svg onload=alert(1)>");
  const std::pair<std::string, std::string> cases[] = {
      {(dir_.path() / "fake.png").string(), "仅支持 PNG 或 JPEG 图片"},
      {(dir_.path() / "none.png").string(), "logo 文件不存在：" + (dir_.path() / "none.png").string()},
  };
  for (const auto& [path, error] : cases) {
    auto r = h_.call("account_brand_logo", {{"path", path}});
    ASSERT_TRUE(r.ok()) << "a refusal is a normal result: " << r.error();
    EXPECT_EQ(r.value()["ok"], false);
    EXPECT_EQ(r.value()["error"], error);
    EXPECT_EQ(r.value()["logo_url"], "data:image/png;base64," + base64(kPng));
  }
}

}  // namespace
}  // namespace wrenby::brand
