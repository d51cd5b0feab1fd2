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
// A payload's key is secret when, lower-cased and without "-" and "_", it is
// one of these words or ends in one ("api_key", "courtPassword",
// "access-token"): the same rule as the stand-in's call log, so a value the
// log hides is never shown by the back end.
constexpr std::array<std::string_view, 6> kSecretWords = {"token", "password", "passwd", "secret", "apikey", "key"};

bool is_secret_flag(std::string_view flag) {
  return std::find(kSecretFlags.begin(), kSecretFlags.end(), flag) != kSecretFlags.end();
}

bool is_secret_key(std::string_view key) {
  std::string plain;
  for (char c : key) {
    if (c == '-' || c == '_') continue;
    plain += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::any_of(kSecretWords.begin(), kSecretWords.end(), [&](std::string_view word) {
    return plain.size() >= word.size() && plain.compare(plain.size() - word.size(), word.size(), word) == 0;
  });
}

// A value no key names (the payload itself, an element of a list) may be a
// password as well as anything else: it is a secret too.
bool is_unnamed_secret(const nlohmann::json& v) {
  return v.is_number() || (v.is_string() && !v.get_ref<const std::string&>().empty());
}

bool holds_something(const nlohmann::json& v) {
  return !v.is_null() && !(v.is_string() && v.get_ref<const std::string&>().empty());
}

// Masks in place; true when anything was masked. `named`: `v` is the value of
// a key that is no secret.
bool mask_secrets(nlohmann::json& v, bool named) {
  bool masked = false;
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_secret_key(it.key()) && holds_something(it.value())) {
        it.value() = kMask;
        masked = true;
      } else {
        masked = mask_secrets(it.value(), true) || masked;
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) masked = mask_secrets(item, false) || masked;
  } else if (!named && is_unnamed_secret(v)) {
    v = kMask;
    masked = true;
  }
  return masked;
}

// Whatever its shape: JSON that cannot be read (not JSON at all, or nested
// too deep) cannot be masked value by value, so it is hidden whole.
std::string shown_payload(const std::string& text) {
  if (text.empty()) return text;
  auto parsed = json_text::parse(text);
  if (!parsed) return std::string(kMask);
  nlohmann::json& v = parsed.value();
  if (!mask_secrets(v, false)) return text;
  return v.is_structured() ? json_text::dump(v) : std::string(kMask);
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

// Every text and number inside `v`, as a failure text would print it.
void add_all_values(std::vector<std::string>& out, const nlohmann::json& v) {
  if (v.is_string()) {
    add_forms(out, v.get<std::string>());
  } else if (v.is_number()) {
    add_forms(out, v.dump());
  } else if (v.is_structured()) {
    for (const auto& item : v) add_all_values(out, item);
  }
}

// What mask_secrets hides of `v`.
void add_payload_secrets(std::vector<std::string>& out, const nlohmann::json& v, bool named) {
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (is_secret_key(it.key()))
        add_all_values(out, it.value());
      else
        add_payload_secrets(out, it.value(), true);
    }
  } else if (v.is_array()) {
    for (const auto& item : v) add_payload_secrets(out, item, false);
  } else if (!named && is_unnamed_secret(v)) {
    add_all_values(out, v);
  }
}

void add_payload_text(std::vector<std::string>& out, const std::string& text) {
  if (auto parsed = json_text::parse(text))
    add_payload_secrets(out, parsed.value(), false);
  else
    add_forms(out, text);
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
