/*
 * Matches a normalized query against the lower-cased index entries of the listed batches and
 * returns the hits as JSON. The command reads its arguments, search_all_cases normalizes the query
 * and fetches the batch list, and search_batches walks that list, taking a snapshot per batch from
 * the process-wide cache. On a miss the cache builds the snapshot through contained_index, which
 * drops case folders whose links lead out of the output folder. Query and fields pass through the
 * same lower(), so a plain byte search compares like with like.
 */
#include "commands/search.hpp"

#include <glib.h>

#include <algorithm>
#include <set>

#include "commands/arg_list.hpp"
#include "commands/batch_runs.hpp"
#include "commands/batches.hpp"
#include "commands/output_path.hpp"
#include "lib/args.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby::search {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The characters with the Unicode White_Space property.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// `text` must be valid UTF-8.
std::string_view trim(std::string_view text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back one whole character, so a space of several bytes, such as U+3000 with three, is
    // removed whole. The result is a view into the caller's text and copies nothing.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// The pointer leads into `record` and is good only while that lives. A record that is no object,
// an absent key and a value that is no string all give null.
const std::string* text_member(const json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The field that makes `c` a hit, in the order name, identifier, folder.
const char* matched_field(const IndexedCase& c, const std::string& q) {
  // find gives 0 for an empty `q`, so such a query would hit every entry; search_all_cases answers
  // it before the search starts.
  if (!c.entry.name.empty() && c.name_lower.find(q) != std::string::npos) return "name";
  if (c.party_id_lower.find(q) != std::string::npos) return "party_id";
  if (c.folder_lower.find(q) != std::string::npos) return "folder";
  return nullptr;
}

json result(json hits, std::uint64_t elapsed_ms) {
  // Counted before the move empties `hits`. It is the number of hits returned, so it stops at the
  // limit and does not tell how many more would match.
  const auto total = hits.size();
  return json{{"hits", std::move(hits)}, {"total", total}, {"elapsed_ms", elapsed_ms}};
}

}  // namespace

std::string lower(std::string_view text) {
  // g_utf8_strdown needs valid UTF-8, so broken bytes are replaced first. Its result belongs to
  // GLib's allocator and is copied before g_free.
  const std::string valid = python::utf8_lossy(text);
  gchar* down = g_utf8_strdown(valid.data(), static_cast<gssize>(valid.size()));
  std::string out(down);
  g_free(down);
  return out;
}

// trim returns a view into the temporary string, which lives until the end of this full
// expression; keeping the view in a variable would leave it dangling.
std::string normalize_query(std::string_view query) { return lower(trim(python::utf8_lossy(query))); }

std::vector<discovery::CaseIndex> contained_index(const std::string& batch, const fs::path& output) {
  auto index = discovery::build_batch_index(batch, output);
  auto root = output_path::canonical_output(output.string());
  if (!root || index.empty()) return index;
  const fs::path files = output / "files";
  // When `files` itself leads out, so does whatever lies beneath it, and no entry is kept.
  if (output_path::leads_out(root.value(), files)) return {};
  // Only a link can lead out of a folder that lies inside, so a listing
  // answers for the plain folders. By the names as the index spells them: a
  // folder whose name is no valid UTF-8 is judged by its own bytes.
  std::set<std::string> outside;
  std::error_code ec;
  for (fs::directory_iterator it(files, ec), end; !ec && it != end; it.increment(ec)) {
    // An entry whose type cannot be read is not taken for a plain folder: it goes through the full
    // check like a link.
    std::error_code type_ec;
    if (!it->is_symlink(type_ec) && !type_ec) continue;
    if (output_path::leads_out(root.value(), it->path())) {
      outside.insert(python::utf8_lossy(it->path().filename().native()));
    }
  }
  std::erase_if(index, [&](const discovery::CaseIndex& e) { return outside.count(e.folder) > 0; });
  return index;
}

SearchIndexCache::SearchIndexCache(Builder build) : build_(std::move(build)) {}

IndexSnapshot SearchIndexCache::index_of(const std::string& name, const std::string& output_dir) {
  // Taken before the build: a change that comes while the index is being built leaves the older
  // stamp stored, so the next call builds again. A stamp taken afterwards would hide that change.
  batch_runs::OutputStamp stamp = batch_runs::stamp_of(name, output_dir);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(output_dir);
  if (it != entries_.end() && it->second.stamp == stamp) return it->second.index;
  auto built = std::make_shared<std::vector<IndexedCase>>();
  for (auto& entry : build_(name, output_dir)) {
    // `entry` is moved from here, so the lower-cased texts below must be made from c.entry.
    IndexedCase c{std::move(entry), "", "", ""};
    c.name_lower = lower(c.entry.name);
    c.party_id_lower = lower(c.entry.party_id);
    c.folder_lower = lower(c.entry.folder);
    built->push_back(std::move(c));
  }
  ++builds_;
  IndexSnapshot snapshot = std::move(built);
  // Replaces the stored snapshot only. A search still reading the old one holds its own shared
  // pointer, which keeps that index alive.
  entries_[output_dir] = Entry{std::move(stamp), snapshot};
  return snapshot;
}

std::uint64_t SearchIndexCache::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

SearchIndexCache& process_cache() {
  static SearchIndexCache cache;
  return cache;
}

json search_batches(SearchIndexCache& cache, const json& batch_list, const std::string& q, std::uint64_t limit,
                    std::chrono::steady_clock::time_point started) {
  // Stands in when the list result is no object or has no `batches` array, so the search then
  // finds nothing instead of failing.
  static const json kNoBatches = json::array();
  json hits = json::array();
  const json* batches = &kNoBatches;
  if (batch_list.is_object()) {
    auto it = batch_list.find("batches");
    if (it != batch_list.end() && it->is_array()) batches = &*it;
  }
  for (const auto& record : *batches) {
    const std::string* name = text_member(record, "name");
    const std::string* output = text_member(record, "output_dir");
    if (!name || name->empty() || !output || output->empty()) continue;
    // Visited even once the limit is reached, so every batch's index stays fresh.
    IndexSnapshot index = cache.index_of(*name, *output);
    for (const auto& c : *index) {
      // Ends this batch only. With limit 50 and 50 hits from the first batch, the second still
      // gets its index but adds nothing.
      if (hits.size() >= limit) break;
      const char* field = matched_field(c, q);
      if (!field) continue;
      json hit = discovery::to_json(c.entry);
      hit["matched_field"] = field;
      hits.push_back(std::move(hit));
    }
  }
  // Counted from the caller's start, so the time spent listing the batches is included.
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return result(std::move(hits), static_cast<std::uint64_t>(elapsed.count()));
}

asio::awaitable<Outcome> search_all_cases(SearchOptions o) {
  const auto started = std::chrono::steady_clock::now();
  const std::string q = normalize_query(o.query);
  // Returns before any child is started; a query of white space alone ends here too.
  if (q.empty()) co_return result(json::array(), 0);
  // No limit gives 50, 500 gives 200, and 0 stays 0 and yields no hits.
  const std::uint64_t limit = std::min(o.limit.value_or(kDefaultLimit), kMaxLimit);
  auto listed = co_await batches::run_batch_module(args::action("list"));
  if (!listed) co_return Failure{listed.error()};
  co_return search_batches(process_cache(), listed.value(), q, limit, started);
}

asio::awaitable<Outcome> cmd_search_all_cases(Services&, nlohmann::json a) {
  Args args("search_all_cases", a);
  SearchOptions o;
  o.query = args.text("query");
  o.limit = args.opt_count("limit");
  // One check covers both reads, since Args keeps the first error.
  if (!args.ok()) co_return args.failure();
  co_return co_await search_all_cases(std::move(o));
}

}  // namespace wrenby::search
