// The one place that builds a module's command line, and the one place that
// turns it into the "[run] " line shown to the user (secrets masked).
#pragma once

#include <string>
#include <vector>

namespace wrenby::python {

// The interpreter's arguments: "-u", "-m", the module, then `args` unchanged.
std::vector<std::string> python_args(const std::string& module, const std::vector<std::string>& args);

// "[run] {interpreter} -m {module} {args joined by blanks}", with the value of
// every secret flag shown as "***" and a --payload masked whatever its shape:
// the value of every secret key at any depth and every text or number no key
// names (the payload itself, a list's elements) as "***", a payload that
// cannot be read as JSON as "***" whole; an argument above 1 KiB shown by its first 200
// bytes, "…" and its length ("（共 N 字节）"). Only the shown text is masked
// or cut; the child gets the real values.
std::string shown_command_line(const std::string& interpreter, const std::string& module,
                               const std::vector<std::string>& args);

// The secrets `args` hand the child: the value of every secret flag (given
// after it or after "="), and what shown_command_line masks of a --payload
// (a payload that is no JSON whole), each also as a JSON text would write it;
// longest first.
std::vector<std::string> secret_values(const std::vector<std::string>& args);

// `text` with every occurrence of each of `secrets` shown as "***": a child
// that prints its arguments and fails never puts a password or a token into
// the failure text the page shows.
std::string without_secrets(std::string text, const std::vector<std::string>& secrets);

}  // namespace wrenby::python
