// Case search across batches: a fragment of the defendant's name, the case
// identifier or the data-folder name, looked up in each batch's index. The
// indexes are cached per output folder until a case data folder comes or goes
// or a run of the batch ends, so a search while the user types reads no case
// files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "commands/batch_runs.hpp"
#include "commands/case_discovery.hpp"
#include "lib/outcome.hpp"
#include "lib/services.hpp"

namespace wrenby::search {

constexpr std::uint64_t kDefaultLimit = 50;
constexpr std::uint64_t kMaxLimit = 200;

struct SearchOptions {
  std::string query;
  std::optional<std::uint64_t> limit = std::nullopt;
};

// The query as matched: Unicode white space trimmed from both ends, then the
// full Unicode lower-case mapping.
std::string normalize_query(std::string_view query);

// The full Unicode lower-case mapping of UTF-8 text.
std::string lower(std::string_view text);

// One index entry with its three fields already lower-cased for matching.
struct IndexedCase {
  discovery::CaseIndex entry;
  std::string name_lower;
  std::string party_id_lower;
  std::string folder_lower;
};
using IndexSnapshot = std::shared_ptr<const std::vector<IndexedCase>>;

// Any thread. The batch index without the case folders that, links
// resolved, lie outside the output folder: every case command refuses them.
std::vector<discovery::CaseIndex> contained_index(const std::string& batch, const std::filesystem::path& output);

class SearchIndexCache {
 public:
  using Builder =
      std::function<std::vector<discovery::CaseIndex>(const std::string& batch, const std::filesystem::path& output)>;
  explicit SearchIndexCache(Builder build = contained_index);

  // Any thread. The index of batch `name` in `output_dir`: the stored one
  // while the time of its `files` folder and the batch's run epoch are those
  // it was built under, else a new one, stored. The lock is held while
  // building, so searches waiting on it find the new index and do not build
  // it again. The snapshot never changes.
  IndexSnapshot index_of(const std::string& name, const std::string& output_dir);

  // How many indexes this cache has built (for tests and benchmarks).
  std::uint64_t builds() const;

 private:
  struct Entry {
    batch_runs::OutputStamp stamp;
    IndexSnapshot index;
  };
  Builder build_;
  mutable std::mutex mutex_;  // guards entries_ and builds_; held across a build
  std::map<std::string, Entry> entries_;
  std::uint64_t builds_ = 0;
};

// The one cache of the process, alive until it ends.
SearchIndexCache& process_cache();

// Any thread. The hits for `q` (already normalized, not empty) in the batches
// of a `atoms.batch list` result, in list order and index order:
// {elapsed_ms, hits[{batch, folder, has_index, matched_field, name, party_id}], total}.
nlohmann::json search_batches(SearchIndexCache& cache, const nlohmann::json& batch_list, const std::string& q,
                              std::uint64_t limit, std::chrono::steady_clock::time_point started);

// Worker. Lists the batches (one child) unless the query is empty, then searches.
asio::awaitable<Outcome> search_all_cases(SearchOptions o);

asio::awaitable<Outcome> cmd_search_all_cases(Services&, nlohmann::json args);

}  // namespace wrenby::search
