// Case-folder discovery over 20,000 case folders against
// `find <dir> -mindepth 1 -type d` on the same tree, as a ratio in one run.
// Prints its figures and exits 0; it is no test.
#include "bench_util.hpp"
#include "commands/case_discovery.hpp"

int main() {
  using namespace wrenby::bench;
  constexpr int kGroups = 200;
  constexpr int kPerGroup = 100;
  Scratch scratch("wrenby-discovery-bench");
  const fs::path root = scratch.path() / "cases";
  // 200 sub-folders of 100 debtor folders, each with two material files.
  for (int g = 0; g < kGroups; ++g) {
    for (int c = 0; c < kPerGroup; ++c) {
      const fs::path dir = root / ("第" + std::to_string(g) + "组") /
                           ("债务人" + std::to_string(c) + "_HT" + std::to_string(g * kPerGroup + c));
      fs::create_directories(dir);
      write_file(dir / "借款合同.png", "png");
      write_file(dir / "还款流水.txt", "txt");
    }
  }
  std::size_t found = 0;
  auto ours = [&] {
    std::vector<std::string> out;
    wrenby::discovery::collect_case_dirs(root, "", out);
    found = out.size();
  };
  auto tool = [&] { run_tool({"find", root.string(), "-mindepth", "1", "-type", "d"}); };
  ours();  // both start from a warm page cache
  tool();
  // Alternate the two so that neither gains from the other's order.
  std::vector<double> a, b;
  for (int i = 0; i < 7; ++i) {
    a.push_back(median_ms(1, ours));
    b.push_back(median_ms(1, tool));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  const double mine = a[a.size() / 2], theirs = b[b.size() / 2];
  std::printf("case folders found: %zu\n", found);
  std::printf("collect_case_dirs:              %.1f ms (median of 7)\n", mine);
  std::printf("find -mindepth 1 -type d:       %.1f ms (median of 7, process start included)\n", theirs);
  std::printf("ratio: %.2fx of find (goal at most 1.5x)\n", mine / theirs);
  return 0;
}
