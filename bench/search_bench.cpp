// Case search over 20 batches of 1,000 cases: the first search (every index
// built) against a cached one and against `grep -r` over the same index
// files, as ratios in one run. The query matches one case per batch, so every
// index is walked whole. The listing of the batches (one child run per
// search) is left out of all three. Prints its figures and exits 0; it is no
// test.
#include "bench_util.hpp"
#include "commands/search.hpp"

int main() {
  using namespace wrenby::bench;
  constexpr int kBatches = 20;
  constexpr int kCases = 1000;
  Scratch scratch("wrenby-search-bench");
  nlohmann::json list = {{"batches", nlohmann::json::array()}};
  for (int b = 0; b < kBatches; ++b) {
    const std::string name = "批次" + std::to_string(b);
    const fs::path out = scratch.path() / name;
    for (int c = 0; c < kCases; ++c) {
      const std::string pid = "P" + std::to_string(b * kCases + c);
      fs::create_directories(out / "files" / pid);
      nlohmann::json index{{"案件识别码", pid}, {"被告名称", "债务人" + std::to_string(c)}, {"案件目录", pid}};
      write_file(out / "files" / pid / "index.json", index.dump());
    }
    list["batches"].push_back({{"name", name}, {"output_dir", out.string()}});
  }
  const std::string q = wrenby::search::normalize_query("债务人999");
  std::size_t hits = 0;
  std::vector<double> first;
  for (int i = 0; i < 3; ++i) {  // each with a fresh cache: every index built again
    wrenby::search::SearchIndexCache fresh;
    first.push_back(median_ms(1, [&] {
      hits = wrenby::search::search_batches(fresh, list, q, 50, Clock::now())["total"].get<std::size_t>();
    }));
  }
  std::sort(first.begin(), first.end());
  wrenby::search::SearchIndexCache cache;
  wrenby::search::search_batches(cache, list, q, 50, Clock::now());
  const double cached = median_ms(51, [&] { wrenby::search::search_batches(cache, list, q, 50, Clock::now()); });
  const double grep = median_ms(5, [&] { run_tool({"grep", "-r", "-l", "债务人999", scratch.path().string()}); });
  const double built = first[first.size() / 2];
  std::printf("hits: %zu\n", hits);
  std::printf("first search (20 indexes built): %.1f ms (median of 3)\n", built);
  std::printf("cached search:                   %.2f ms (median of 51)\n", cached);
  std::printf("grep -r over the index files:    %.1f ms (median of 5, process start included)\n", grep);
  std::printf("ratios: first/grep %.2fx, cached/grep %.5fx, cached/first %.5fx\n", built / grep, cached / grep,
              cached / built);
  return 0;
}
