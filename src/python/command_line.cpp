#include "python/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/json_text.hpp"
#include "python/utf8_lossy.hpp"

namespace wrenby::python {
namespace {

constexpr std::string_view kMask = "***";
constexpr std::array<std::string_view, 6> kSecretFlags = {"--password", "--code", "--token",
                                                          "--api-key",  "--key",  "--secret"};
constexpr std::array<std::string_view, 5> kSecretKeys = {"token", "password", "api_key", "secret", "key"};

bool is_secret_flag(std::string_view flag) {
  return std::find(kSecretFlags.begin(), kSecretFlags.end(), flag) != kSecretFlags.end();
}

bool is_secret_key(const std::string& key) {
  return std::find(kSecretKeys.begin(), kSecretKeys.end(), key) != kSecretKeys.end();
}

// Masks in place; true when anything was masked.
bool mask_secret_keys(nlohmann::json& v) {
  bool masked = false;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_secret_key(it.key())) {
        it.value() = kMask;
        masked = true;
      } else {
        masked = mask_secret_keys(it.value()) || masked;
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) masked = mask_secret_keys(item) || masked;
  }
  return masked;
}

std::string shown_payload(const std::string& text) {
  auto parsed = json_text::parse(text);
  if (!parsed) {
    // JSON that cannot be read (nested too deep, say) cannot be masked key
    // by key; it is hidden whole.
    auto start = text.find_first_not_of(" \t\r\n");
    bool looks_like_json = start != std::string::npos && (text[start] == '{' || text[start] == '[');
    return looks_like_json ? std::string(kMask) : text;
  }
  nlohmann::json& v = parsed.value();
  if (!mask_secret_keys(v)) return text;
  return json_text::dump(v);
}

// "--flag=value" written as one argument hides its value as well.
std::string shown_joined_flag(const std::string& arg) {
  auto eq = arg.find('=');
  if (eq == std::string::npos) return arg;
  std::string_view flag(arg.data(), eq);
  if (is_secret_flag(flag)) return std::string(flag) + "=" + std::string(kMask);
  if (flag == "--payload") return std::string(flag) + "=" + shown_payload(arg.substr(eq + 1));
  return arg;
}

// A list of many KiB would make one console line nobody reads and a heavy
// event: a long argument is shown by its start and its length.
constexpr std::size_t kShownArgBytes = 1024;
constexpr std::size_t kShownStartBytes = 200;

std::string shortened(std::string arg) {
  if (arg.size() <= kShownArgBytes) return arg;
  std::size_t cut = kShownStartBytes;
  while (cut > 0 && (static_cast<unsigned char>(arg[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return arg.substr(0, cut) + "…（共 " + std::to_string(arg.size()) + " 字节）";
}

// The argument after a secret flag is masked wherever the flag stands, even
// where it is itself the value of another flag: which arguments are flags is
// the module's business, and "--phone --token --token S" may well hand S to
// --token.
std::vector<std::string> shown_args(const std::vector<std::string>& args) {
  std::vector<std::string> shown;
  shown.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string* flag = i > 0 ? &args[i - 1] : nullptr;
    if (flag && is_secret_flag(*flag)) {
      shown.emplace_back(kMask);
    } else if (flag && *flag == "--payload") {
      shown.push_back(shown_payload(args[i]));
    } else {
      shown.push_back(shown_joined_flag(args[i]));
    }
  }
  return shown;
}

}  // namespace

std::vector<std::string> python_args(const std::string& module, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"-u", "-m", module};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::string shown_command_line(const std::string& interpreter, const std::string& module,
                               const std::vector<std::string>& args) {
  std::string line = "[run] " + interpreter + " -m " + module + " ";
  auto shown = shown_args(args);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) line += " ";
    line += shortened(std::move(shown[i]));
  }
  return utf8_lossy(line);
}

}  // namespace wrenby::python

namespace wrenby::python {
namespace {

// The forms in which a child may print a secret it was given: as it is, and
// as a JSON text writes it (with and without escapes for what is not ASCII).
void add_forms(std::vector<std::string>& out, const std::string& secret) {
  if (secret.empty()) return;
  out.push_back(secret);
  for (bool ascii : {false, true}) {
    std::string quoted = nlohmann::json(secret).dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
    std::string inner = quoted.substr(1, quoted.size() - 2);
    if (std::find(out.begin(), out.end(), inner) == out.end()) out.push_back(std::move(inner));
  }
}

void add_payload_secrets(std::vector<std::string>& out, const nlohmann::json& v) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_secret_key(it.key()) && it.value().is_string())
        add_forms(out, it.value().get<std::string>());
      else
        add_payload_secrets(out, it.value());
    }
  } else if (v.is_array()) {
    for (const auto& item : v) add_payload_secrets(out, item);
  }
}

void add_payload_text(std::vector<std::string>& out, const std::string& text) {
  if (auto parsed = json_text::parse(text)) add_payload_secrets(out, parsed.value());
}

}  // namespace

std::vector<std::string> secret_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (auto eq = a.find('='); eq != std::string::npos) {
      std::string_view flag(a.data(), eq);
      if (is_secret_flag(flag)) add_forms(out, a.substr(eq + 1));
      if (flag == "--payload") add_payload_text(out, a.substr(eq + 1));
    }
    if (i + 1 == args.size()) break;
    // The next argument is the value, whatever it looks like (it may begin with "-").
    if (is_secret_flag(a)) add_forms(out, args[i + 1]);
    if (a == "--payload") add_payload_text(out, args[i + 1]);
  }
  // Longest first: a secret that holds another is masked whole.
  std::sort(out.begin(), out.end(), [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
  return out;
}

std::string without_secrets(std::string text, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + kMask.size())) {
      text.replace(at, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace wrenby::python
