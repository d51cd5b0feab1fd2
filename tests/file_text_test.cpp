// The back end's one reader of whole files, by the kind of thing a path
// names: every failure is the system's message alone or the refusal of a
// kind that is no regular file, in the same words for each way of reading.
#include <sys/stat.h>

#include <optional>

#include "commands/file_text.hpp"
#include "standin_harness.hpp"
#include "support/socket_file.hpp"

namespace wrenby {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_bytes;

constexpr const char* kMissing = "No such file or directory";
constexpr const char* kFolder = "Is a directory";

std::string shown(const Result<std::string>& r) { return r ? "text: " + r.value() : "failure: " + r.error(); }

TEST(FileText, EachKindOfPathReadsTheSameInEveryReader) {
  ScratchDir dir;
  const fs::path& d = dir.path();
  write_bytes(d / "regular", "正文");
  fs::create_directories(d / "folder");
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  testing::make_socket_file(d / "socket");
  fs::create_symlink(d / "regular", d / "link-to-regular");
  fs::create_symlink(d / "socket", d / "link-to-socket");
  fs::create_symlink(d / "folder", d / "link-to-folder");
  fs::create_symlink(d / "missing", d / "dangling");

  // What each reader answers: the text, or the failure.
  struct Case {
    const char* name;
    std::string utf8;     // read_utf8_file and read_bounded_utf8_file
    std::string regular;  // read_bounded_regular_file: no link, no folder
  };
  const std::string text = "text: 正文";
  auto failure = [](const std::string& why) { return "failure: " + why; };
  const Case cases[] = {
      {"missing", failure(kMissing), failure(kMissing)},
      {"folder", failure(kFolder), failure(kNotRegularText)},
      {"fifo", failure(kNotRegularText), failure(kNotRegularText)},
      {"socket", failure(kNotRegularText), failure(kNotRegularText)},
      {"link-to-regular", text, failure(kNotRegularText)},
      {"link-to-socket", failure(kNotRegularText), failure(kNotRegularText)},
      {"link-to-folder", failure(kFolder), failure(kNotRegularText)},
      {"dangling", failure(kMissing), failure(kNotRegularText)},
      {"regular", text, text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = d / c.name;
    EXPECT_EQ(shown(read_utf8_file(path)), c.utf8);
    EXPECT_EQ(shown(read_bounded_utf8_file(path)), c.utf8);
    EXPECT_EQ(shown(read_bounded_regular_file(path)), c.regular);
  }
  // A device is no regular file either, and opening it blocks nothing.
  EXPECT_EQ(shown(read_utf8_file("/dev/null")), failure(kNotRegularText));
}

}  // namespace
}  // namespace wrenby
