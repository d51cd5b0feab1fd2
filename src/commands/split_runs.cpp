/*
 * Runs a module once when its command line fits, and otherwise cuts the JSON list into parts and
 * runs them one after another. run_split drives the work: parts_of fills parts up to the room that
 * room_for measures, the answers are kept in order, and join folds them into one. A failed or
 * refusing run stops the loop and becomes a Failure that carries the counts and reports of the
 * runs before it. Answers and parts share their index, so answers[k] belongs to parts[k].
 */
#include "commands/split_runs.hpp"

#include <algorithm>
#include <optional>

#include "commands/arg_limits.hpp"
#include "lib/json_text.hpp"

namespace wrenby::split_runs {
namespace {

using python::ArgList;

std::string n(std::size_t v) { return std::to_string(v); }

// No child can start with this list.
Failure refused(const std::string& why) {
  std::string text = "启动 python 失败: ";
  text += why;
  return Failure{std::move(text)};
}

// The longest list text a run's command line takes beside its other arguments.
Result<std::size_t> room_for(const ArgsFor& args_for, bool object) {
  const ArgList empty = args_for(object ? "{}" : "[]");
  // The two brackets of the empty list are counted in `fixed` but belong to the list text, so they
  // are given back here. With a list budget of 1000 and 300 fixed bytes, 1002 - 300 leaves 702
  // bytes for the text, brackets included.
  const std::size_t budget = arg_limits::list_budget() + 2;
  const std::size_t fixed = arg_limits::bytes_of(empty);
  // Must come before the subtraction below, which is unsigned and would wrap to a huge room.
  if (fixed > budget) return refused("其余参数已超出系统对命令行的限制");
  return std::min(arg_limits::kArgumentBytes, budget - fixed);
}

std::vector<std::string> item_texts(const nlohmann::json& list) {
  std::vector<std::string> items;
  items.reserve(list.size());
  if (list.is_object()) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      // The key is dumped as JSON too, for its quotes and escapes: key a with value 1 becomes
      // "a":1, ready to stand between braces.
      items.push_back(json_text::dump(nlohmann::json(it.key())) + ":" + json_text::dump(it.value()));
    }
  } else {
    for (const auto& v : list) items.push_back(json_text::dump(v));
  }
  return items;
}

// The refusal text of an answer that refuses its whole part.
std::optional<std::string> refusal_of(const nlohmann::json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto ok = answer.find("ok");
  auto error = answer.find("error");
  // Only a boolean false together with a non-empty error text counts as a refusal. An answer with
  // `ok` false and no such text is kept and joined like the others.
  if (ok == answer.end() || !ok->is_boolean() || ok->get<bool>()) return std::nullopt;
  if (error == answer.end() || !error->is_string() || error->get<std::string>().empty()) return std::nullopt;
  return error->get<std::string>();
}

std::string failure_note(std::size_t total, std::size_t parts, std::size_t k, std::size_t first, std::size_t size) {
  // For 10 items in 3 parts, with k 1, first 4 and size 3, the note names run 2 with items 5 to 7,
  // 4 items done and 3 not run.
  const std::size_t rest = total - first - size;
  return "（共 " + n(total) + " 项分 " + n(parts) + " 批执行，第 " + n(k + 1) + " 批（第 " + n(first + 1) + " 至 " +
         n(first + size) + " 项）失败：前 " + n(first) + " 项已处理，后 " + n(rest) + " 项未执行）";
}

// The report of each run that went well before one failed, under its number
// and its items: the work they did stays done, and the user is told what it was.
std::string earlier_reports(const std::vector<Part>& parts, const std::vector<nlohmann::json>& answers,
                            const Report& report) {
  std::string out;
  std::size_t first = 0;
  // Goes by the answers, not the parts: the failed run has added no answer, so the loop stops just
  // before it.
  for (std::size_t k = 0; k < answers.size(); ++k) {
    out += "\n第 " + n(k + 1) + " 批（第 " + n(first + 1) + " 至 " + n(first + parts[k].items) + " 项）：";
    out += report(answers[k]);
    first += parts[k].items;
  }
  return out;
}

nlohmann::json sum(const nlohmann::json& a, const nlohmann::json& b) {
  // The unsigned test comes first because is_number_integer also holds for unsigned values. Thus 3
  // and -1 add up as signed to 2, while 2 and 0.5 fall through to double and give 2.5.
  if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() + b.get<std::uint64_t>();
  if (a.is_number_integer() && b.is_number_integer()) return a.get<std::int64_t>() + b.get<std::int64_t>();
  return a.get<double>() + b.get<double>();
}

}  // namespace

Result<std::vector<Part>> parts_of(const std::string& list, const ArgsFor& args_for) {
  auto parsed = json_text::parse(list);
  if (!parsed || !(parsed.value().is_array() || parsed.value().is_object())) {
    return refused("列表过长（" + n(list.size()) + " 字节），且不是可分批的 JSON 列表");
  }
  const bool object = parsed.value().is_object();
  auto room = room_for(args_for, object);
  if (!room) return Failure{room.error()};
  const char open = object ? '{' : '[';
  const char close = object ? '}' : ']';

  std::vector<Part> parts;
  Part cur{std::string(1, open), 0};
  const auto items = item_texts(parsed.value());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string& item = items[i];
    // The 2 is for the brackets: an item that fails here would not fit even as the only one of its
    // part.
    if (item.size() + 2 > room.value()) {
      return refused("第 " + n(i + 1) + " 项有 " + n(item.size()) + " 字节，超过一次运行能传的上限（" +
                     n(room.value()) + " 字节）");
    }
    // Counts the comma before the item and the closing bracket after it. With room 10 and "[123"
    // so far, a 4-byte item makes 4 + 1 + 4 + 1 = 10 and still fits; a 5-byte item opens a new
    // part.
    if (cur.items > 0 && cur.text.size() + 1 + item.size() + 1 > room.value()) {
      cur.text.push_back(close);
      parts.push_back(std::move(cur));
      cur = Part{std::string(1, open), 0};
    }
    if (cur.items > 0) cur.text.push_back(',');
    cur.text += item;
    ++cur.items;
  }
  // An empty list still gives one part, "[]" or "{}", so the result is never empty and run_split
  // can take the first answer.
  if (cur.items > 0 || parts.empty()) {
    cur.text.push_back(close);
    parts.push_back(std::move(cur));
  }
  return parts;
}

nlohmann::json join(nlohmann::json earlier, const nlohmann::json& later) {
  if (!earlier.is_object() || !later.is_object()) return later;
  // Keys found only in `earlier` stay as they are.
  for (auto it = later.begin(); it != later.end(); ++it) {
    auto mine = earlier.find(it.key());
    if (mine == earlier.end()) {
      earlier[it.key()] = it.value();
    } else if (mine->is_boolean() && it->is_boolean()) {
      *mine = mine->get<bool>() && it->get<bool>();
    } else if (mine->is_number() && it->is_number()) {
      *mine = sum(*mine, *it);
    } else if (mine->is_array() && it->is_array()) {
      // `earlier` is this function's own value, so the inserted range never comes from the array
      // that is growing.
      mine->insert(mine->end(), it->begin(), it->end());
    } else {
      *mine = it.value();
    }
  }
  return earlier;
}

asio::awaitable<Outcome> run_split(std::string list, ArgsFor args_for, RunOne run, Report report) {
  ArgList whole = args_for(list);
  // The text is not parsed on this path, so its form is left to the module to judge.
  if (arg_limits::fits(whole)) co_return co_await run(std::move(whole));
  auto cut = parts_of(list, args_for);
  if (!cut) co_return Failure{cut.error()};
  // Refers into `cut`, which stays in the coroutine's frame across the awaits below.
  const std::vector<Part>& parts = cut.value();
  std::size_t total = 0;
  for (const auto& p : parts) total += p.items;

  std::vector<nlohmann::json> answers;
  std::size_t done = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    ArgList args = args_for(parts[k].text);
    Outcome answer = co_await run(std::move(args));
    std::optional<std::string> failed;
    if (!answer) {
      failed = answer.error();
    } else {
      failed = refusal_of(answer.value());
    }
    if (failed) {
      // `done` still excludes the failed part, and its items are reported as failed, not as done.
      co_return Failure{*failed + failure_note(total, parts.size(), k, done, parts[k].items) +
                        earlier_reports(parts, answers, report)};
    }
    answers.push_back(std::move(answer).value());
    done += parts[k].items;
  }
  nlohmann::json joined = std::move(answers.front());
  // Joined from left to right, so where join takes the later value the last run's value remains.
  for (std::size_t k = 1; k < answers.size(); ++k) joined = join(std::move(joined), answers[k]);
  co_return joined;
}

}  // namespace wrenby::split_runs
