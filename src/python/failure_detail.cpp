/*
 * Builds one failure text from two sources, tried in order. The kept result is searched first for
 * a message of the module's own; once one is found, neither the exit code nor stderr is shown.
 * Otherwise the text is the exit code, followed by the end of the stderr tail when there is one.
 */
#include "python/failure_detail.hpp"

namespace wrenby::python {
namespace {

constexpr std::size_t kShownStderrLines = 6;

// A missing key and a value of another type both give an empty text, so callers test for empty
// alone.
std::string text_member(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One entry of `errors`: a text, or an object that names its row (a file or
// a case) and says what went wrong with it, as the row-by-row modules write them.
std::optional<std::string> entry_text(const nlohmann::json& item) {
  if (item.is_string()) return item.get<std::string>();
  if (!item.is_object()) return std::nullopt;
  std::string why = text_member(item, "error");
  if (why.empty()) why = text_member(item, "err");
  if (why.empty()) return std::nullopt;
  std::string row = text_member(item, "file");
  // "a/b.pdf" becomes "b.pdf"; a path ending in "/" leaves nothing, so party_id is tried next.
  if (auto slash = row.find_last_of('/'); slash != std::string::npos) row = row.substr(slash + 1);
  if (row.empty()) row = text_member(item, "party_id");
  return row.empty() ? why : row + "：" + why;
}

std::optional<std::string> own_message(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto ok = v.find("ok");
  // Only a boolean false counts: a missing `ok` or the text "false" leads to the exit code
  // instead.
  if (ok == v.end() || !ok->is_boolean() || ok->get<bool>()) return std::nullopt;
  if (auto e = v.find("error"); e != v.end() && e->is_string()) return e->get<std::string>();
  if (auto es = v.find("errors"); es != v.end() && es->is_array()) {
    std::string joined;
    bool any = false;
    for (const auto& item : *es) {
      auto entry = entry_text(item);
      if (!entry) continue;
      if (any) joined += "；";
      joined += *entry;
      any = true;
    }
    if (any) return joined;
  }
  return std::nullopt;
}

}  // namespace

std::string failure_detail(const std::string& module, int code, const std::optional<nlohmann::json>& kept,
                           const std::vector<std::string>& stderr_tail) {
  if (kept) {
    if (auto msg = own_message(*kept)) return module + ": " + *msg;
  }
  std::string text = module + " 退出码 " + std::to_string(code);
  if (stderr_tail.empty()) return text;
  std::size_t first = stderr_tail.size() > kShownStderrLines ? stderr_tail.size() - kShownStderrLines : 0;
  text += "\n";
  for (std::size_t i = first; i < stderr_tail.size(); ++i) {
    if (i > first) text += "\n";
    text += stderr_tail[i];
  }
  return text;
}

}  // namespace wrenby::python
