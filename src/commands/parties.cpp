/*
 * Each command decodes its JSON arguments, returns the decoding failure if there is one, and
 * otherwise gives run_quiet a module name and an argument list. The list builders depend on their
 * parameters alone.
 */
#include "commands/parties.hpp"

#include "commands/arg_list.hpp"
#include "commands/module_run.hpp"
#include "lib/args.hpp"

namespace wrenby::parties {

using python::ArgList;

ArgList parties_get_args(const std::string& batch, const std::string& party_id) {
  return {"parties-get", "--batch", batch, "--party-id", party_id};
}

ArgList parties_set_args(const std::string& batch, const std::string& party_id, const std::string& payload) {
  // The payload is one list element and is not parsed here, so malformed JSON goes on to the
  // module.
  return {"parties-set", "--batch", batch, "--party-id", party_id, "--payload", payload};
}

ArgList upload_flag_args(const std::string& batch, const std::string& party_id, const std::string& filenames_json,
                         bool off) {
  ArgList out{"set-upload-flag", "--batch", batch, "--party-id", party_id, "--filenames-json", filenames_json};
  // With `off` true the list ends in a bare `--off`, eight elements in all; with false it stays at
  // seven.
  args::add_switch(out, "--off", off);
  return out;
}

// `a` is taken by value, so the coroutine frame owns the JSON across suspensions.
asio::awaitable<Outcome> cmd_parties_get(Services&, nlohmann::json a) {
  Args args("parties_get", a);
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  // Decoding errors are tested once, after all fields are read; the strings above are meant for
  // use only past this point.
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("basic_adjust", parties_get_args(batch, party_id));
}

asio::awaitable<Outcome> cmd_parties_set(Services&, nlohmann::json a) {
  Args args("parties_set", a);
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  std::string payload = args.text("payload");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("basic_adjust", parties_set_args(batch, party_id, payload));
}

asio::awaitable<Outcome> cmd_material_set_upload_flag(Services&, nlohmann::json a) {
  Args args("material_set_upload_flag", a);
  std::string batch = args.text("batch");
  std::string party_id = args.text("partyId");
  std::string filenames = args.text("filenamesJson");
  bool off = args.flag("off");
  if (!args.ok()) co_return args.failure();
  co_return co_await modules::run_quiet("material_adjust", upload_flag_args(batch, party_id, filenames, off));
}

}  // namespace wrenby::parties
