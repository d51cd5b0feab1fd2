#include "commands/adjust_history.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "commands/adjust.hpp"
#include "commands/batches.hpp"
#include "commands/body_util.hpp"
#include "commands/file_text.hpp"
#include "commands/output_path.hpp"
#include "lib/args.hpp"
#include "lib/ids.hpp"
#include "lib/json_text.hpp"
#include "lib/unique_fd.hpp"

namespace wrenby::adjust_history {
namespace {

namespace fs = std::filesystem;

bool has_control_character(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080..U+009F, the C1 controls, as UTF-8.
    if (c == 0xC2 && i + 1 < id.size()) {
      auto next = static_cast<unsigned char>(id[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

std::uint64_t seconds_now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// What comes before the output folder is asked for: no child starts for a
// subject that can never name a file.
Status check_subject(const Subject& s) {
  if (auto atom = adjust::adjust_atom(s.domain); !atom) return Failure{atom.error()};
  return check_party_id(s.party_id);
}

// The case's data folder, links resolved, must still lie inside the output
// folder: a link there would read or write somebody else's file.
Status check_contained(const fs::path& output, const fs::path& inner, const fs::path& shown) {
  auto root = output_path::canonical_output(output.string());
  if (!root) return Failure{root.error()};
  std::error_code ec;
  fs::path real = fs::weakly_canonical(inner, ec);
  if (ec || !output_path::within(root.value(), real)) return output_path::outside_refusal(shown.string());
  return Done{};
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{os_error_text(errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Done{};
}

// The memory file's text. Only a regular file is read (a pipe in its place
// would hold the call forever); a folder, an unreadable file or bytes that
// are not UTF-8 fail with the system's words.
Result<std::string> read_memory(const fs::path& file, const fs::file_status& status) {
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) return Failure{"不是普通文件"};
  return read_bounded_utf8_file(file);
}

// The output folder the memory files lie in, checked before anything is read
// or made: an empty or relative one would put them in whatever folder the
// app happens to run in.
Status check_output(const std::string& output) {
  if (output.empty()) return Failure{"批次输出目录不可用: 批次未设置输出目录"};
  if (!fs::path(output).is_absolute()) return Failure{"批次输出目录不可用: 不是绝对路径: " + output};
  return Done{};
}

}  // namespace

Status check_party_id(std::string_view party_id) {
  if (!is_identifier(party_id) || has_control_character(party_id)) {
    return Failure{"案件识别码不能用作文件夹名，拒绝: " + std::string(party_id)};
  }
  return Done{};
}

std::string file_name(std::string_view domain) { return "对话记忆-" + std::string(domain) + ".json"; }

std::string layout(const std::string& domain, nlohmann::json messages, const std::string& party_id,
                   std::uint64_t updated) {
  // nlohmann::json keeps object members in byte order of their keys.
  nlohmann::json file = nlohmann::json::object();
  file["domain"] = domain;
  file["messages"] = std::move(messages);
  file["party_id"] = party_id;
  file["updated"] = updated;
  return file.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status replace_file(const fs::path& file, std::string_view bytes) {
  const fs::path tmp = file.parent_path() / ("." + file.filename().string() + ".tmp");
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return Failure{os_error_text(errno)};
  Status written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = Failure{os_error_text(errno)};
  if (int err = fd.close(); err != 0 && written) written = Failure{os_error_text(err)};
  if (written && ::rename(tmp.c_str(), file.c_str()) != 0) written = Failure{os_error_text(errno)};
  if (!written) ::unlink(tmp.c_str());
  return written;
}

asio::awaitable<Outcome> load(Subject s) {
  if (auto ok = check_subject(s); !ok) co_return Failure{ok.error()};
  auto output = co_await batches::resolve_batch_output_dir(s.batch);
  if (!output) co_return Failure{output.error()};

  if (auto usable = check_output(output.value()); !usable) co_return Failure{usable.error()};

  const fs::path folder = fs::path(output.value()) / "files" / s.party_id;
  const fs::path file = folder / file_name(s.domain);
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  if (ec) co_return nlohmann::json{{"messages", nlohmann::json::array()}};
  if (auto inside = check_contained(output.value(), file, folder); !inside) co_return Failure{inside.error()};

  auto bytes = read_memory(file, status);
  if (!bytes) co_return Failure{"读取对话记忆失败: " + bytes.error()};
  auto value = json_text::parse(bytes.value());
  if (!value) co_return Failure{"解析对话记忆失败: " + value.error()};
  co_return std::move(value).value();
}

asio::awaitable<Outcome> save(Subject s, std::string messages_json) {
  if (auto ok = check_subject(s); !ok) co_return Failure{ok.error()};
  auto output = co_await batches::resolve_batch_output_dir(s.batch);
  if (!output) co_return Failure{output.error()};

  if (auto usable = check_output(output.value()); !usable) co_return Failure{usable.error()};

  const fs::path folder = fs::path(output.value()) / "files" / s.party_id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) co_return Failure{"创建目录失败: " + output_path::error_text(ec)};
  if (auto inside = check_contained(output.value(), folder, folder); !inside) co_return Failure{inside.error()};

  auto messages = json_text::parse(messages_json);
  if (!messages) co_return Failure{"messages 非法 JSON: " + messages.error()};
  const std::string bytes = layout(s.domain, std::move(messages).value(), s.party_id, seconds_now());
  if (auto written = replace_file(folder / file_name(s.domain), bytes); !written) {
    co_return Failure{"写入对话记忆失败: " + written.error()};
  }
  co_return nlohmann::json(nullptr);
}

asio::awaitable<Outcome> cmd_load_adjust_history(Services&, nlohmann::json a) {
  Args args("load_adjust_history", a);
  Subject s;
  s.domain = args.text("domain");
  s.batch = args.text("batch");
  s.party_id = args.text("partyId");
  if (!args.ok()) co_return args.failure();
  co_return co_await load(std::move(s));
}

asio::awaitable<Outcome> cmd_save_adjust_history(Services&, nlohmann::json a) {
  Args args("save_adjust_history", a);
  Subject s;
  s.domain = args.text("domain");
  s.batch = args.text("batch");
  s.party_id = args.text("partyId");
  std::string messages_json = args.text("messagesJson");
  if (!args.ok()) co_return args.failure();
  co_return co_await save(std::move(s), std::move(messages_json));
}

}  // namespace wrenby::adjust_history
