// The stand-in dashboard's cache of what it made of each case: a case is
// taken from it while nothing its rows were made of has changed, and made
// anew after any change of its files, its documents or its court row, and
// on every read while its filing is under way. The kept rows are marked by
// hand, so a row taken from the cache shows the mark and one made anew does not.
#include <glib.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "case_data_harness.hpp"
#include "commands/dashboard_changes.hpp"

namespace wrenby::dashboard {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::CommandHarness;
using testing::read_bytes;
using testing::ScratchDir;
using testing::write_bytes;

constexpr const char* kMark = "缓存:";

class DashboardCache : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(fs::path(WRENBY_RESOURCES) / "sample" / "cases", cases_.path(), fs::copy_options::recursive);
    batch_.emplace(h_, testing::per_test_name("看板缓存-"), testing::BatchSource{cases_.path()});
    batch_->process();
    ASSERT_FALSE(HasFailure()) << "the batch was not made";
  }

  std::string output() const { return batch_->output().string(); }

  fs::path cache_file() const {
    gchar* sum = g_compute_checksum_for_string(G_CHECKSUM_SHA1, output().c_str(), -1);
    fs::path file = testing::standin_data_dir() / ".standin" / "inspect" / (std::string(sum) + ".marshal");
    g_free(sum);
    return file;
  }

  json whole() {
    auto r = h_.call("inspect_dashboard", {{"output", output()}});
    EXPECT_TRUE(r.ok()) << r.error();
    if (!r.ok()) return json();
    json board = r.value();
    board.erase(kVersionKey);
    return board;
  }

  // The dashboard read with no cache at all.
  json uncached() {
    fs::remove(cache_file());
    return whole();
  }

  // Marks the name of every row the cache keeps. The cache is in the
  // marshal form of the interpreter the stand-in runs on, the first python3
  // on the PATH: the same one rewrites it here.
  void mark_kept_rows() {
    static constexpr const char* kScript = R"(import marshal, sys
path, mark = sys.argv[1], sys.argv[2]
with open(path, "rb") as f:
    head, _, body = f.read().partition(b"\n")
cases = marshal.loads(body)
rows = [e["made"]["row"] for e in cases.values() if isinstance(e["made"], dict)]
for row in rows:
    row["name"] = mark + row.get("name", "")
with open(path, "wb") as f:
    f.write(head + b"\n" + marshal.dumps(cases))
sys.exit(0 if rows else 1)
)";
    const std::string file = cache_file().string();
    const char* argv[] = {"python3", "-c", kScript, file.c_str(), kMark, nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "no kept row was marked in " << file;
  }

  fs::path data(const std::string& pid) const { return batch_->output() / "files" / pid; }

  CommandHarness h_;
  // Every file a test changes changes its size or the folder's listing, so
  // that no change can fall within the time stamp of the read before.
  testing::ScopedEnv racy_{"STANDIN_CACHE_RACY_MS", "0"};
  ScratchDir cases_;
  std::optional<testing::OutputBatch> batch_;
};

bool marked(const json& row) { return row.value("name", "").rfind(kMark, 0) == 0; }

// A case folder the batch gets during a test, in a folder of folders: only
// that folder's times change, not those of the cases folder.
constexpr const char* kNewFolder = "补充/丁一_HT2023000";

TEST_F(DashboardCache, TakesACaseWhileNothingItIsMadeOfChangedAndMakesItAnewAfterAnyChange) {
  const std::string zhang = batch_->party_id_of("张三");
  const std::string li = batch_->party_id_of("李四");
  const std::string wang = batch_->party_id_of("王五");
  struct Step {
    const char* what;
    std::string changed;  // the identifier (or, before its extraction, the folder) of the case made anew
    std::function<void()> change;
  };
  const Step steps[] = {
      {"nothing changed", "", [] {}},
      {"a data file gone", zhang, [&] { fs::remove(data(zhang) / "checks.json"); }},
      {"a data file rewritten", li,
       [&] {
         json basic = json::parse(read_bytes(data(li) / "basic.json"));
         basic["被告名称"] = "李四改";
         write_bytes(data(li) / "basic.json", basic.dump());
       }},
      {"its complaint gone", wang,
       [&] {
         for (const auto& e : fs::directory_iterator(batch_->output() / "民事起诉状")) {
           if (e.path().filename().string().find(wang) != std::string::npos) fs::remove(e.path());
         }
       }},
      {"a case folder added", kNewFolder,
       [&] { fs::copy(cases_.path() / "张三_HT2023001", cases_.path() / kNewFolder, fs::copy_options::recursive); }},
      {"its court row set by hand", zhang,
       [&] {
         auto set =
             h_.call("jurisdiction_set_court", {{"batch", batch_->name()}, {"partyId", zhang}, {"court", "某某法院"}});
         ASSERT_TRUE(set.ok()) << set.error();
       }},
  };
  for (const auto& s : steps) {
    uncached();
    mark_kept_rows();
    s.change();
    const json board = whole();
    const json truth = uncached();
    ASSERT_EQ(board["cases"].size(), truth["cases"].size()) << s.what;
    for (std::size_t i = 0; i < board["cases"].size(); ++i) {
      const json& row = board["cases"][i];
      if (row.value("party_id", "") == s.changed || row.value("folder", "") == s.changed) {
        EXPECT_EQ(row, truth["cases"][i]) << s.what;
      } else {
        EXPECT_EQ(row.value("folder", ""), truth["cases"][i].value("folder", "")) << s.what;
        EXPECT_TRUE(marked(row)) << s.what << ": a row that did not change was made anew: " << row.dump();
      }
    }
    // The table rows are laid under the rules anew on every read, taken or not.
    EXPECT_EQ(board["tables"], truth["tables"]) << s.what;
  }
}

TEST_F(DashboardCache, MakesACaseAnewOnEveryReadWhileItsFilingIsUnderWay) {
  const std::string zhang = batch_->party_id_of("张三");
  write_bytes(data(zhang) / "court_filing.json", R"({"stage":"预览","stage_at":"2025-01-01T00:00:00"})");
  // A robot holds the case: its stage stays on the row.
  write_bytes(data(zhang) / ".court_filing.running", "");
  const int robot = ::open((data(zhang) / ".court_filing.running").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(robot, 0);
  ASSERT_EQ(::flock(robot, LOCK_EX), 0);
  uncached();
  for (int read = 0; read < 2; ++read) {
    mark_kept_rows();
    const json board = whole();
    ASSERT_EQ(board["cases"].size(), 4u);
    for (const json& row : board["cases"]) {
      EXPECT_EQ(marked(row), row.value("party_id", "") != zhang) << "read " << read << ": " << row.dump();
      if (row.value("party_id", "") == zhang) {
        EXPECT_EQ(row["court_filing"].value("stage", ""), "预览");
      }
    }
  }
  ::close(robot);
}

}  // namespace
}  // namespace wrenby::dashboard
