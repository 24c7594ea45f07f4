#pragma once
// What every command shares: how its arguments are read, what it answers, where it runs.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ports.hpp"
#include "app/shared.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace quorvel {

// A command's success: compact JSON text, or raw bytes (model downloads only).
struct Reply {
  enum class Kind { JsonText, Bytes } kind = Kind::JsonText;
  std::string body;

  static Reply json(const Json& value) { return {Kind::JsonText, dump_compact(value)}; }
  static Reply null() { return {Kind::JsonText, "null"}; }
  static Reply boolean(bool b) { return {Kind::JsonText, b ? "true" : "false"}; }
  static Reply bytes(std::string raw) { return {Kind::Bytes, std::move(raw)}; }
};

// Success, or the one sentence that rejects the call.
using CommandResult = Result<Reply>;

// Thrown by CommandArgs when an argument cannot be decoded; carries the whole rejection sentence
// ("invalid args `key` for command `name`: reason"). Never leaves the dispatcher.
struct ArgError {
  std::string sentence;
};

// The arguments of one call, read by key. Each reader throws ArgError with the exact refusal.
class CommandArgs {
 public:
  // `args` is null when the call carried raw bytes instead of JSON.
  CommandArgs(std::string_view command, const JsonIn* args) : command_(command), args_(args) {}

  std::string text(std::string_view key) const;                       // "a string"
  double number(std::string_view key) const;                          // "f64"
  std::int64_t integer(std::string_view key) const;                   // "i64"
  std::uint32_t count(std::string_view key) const;                    // "u32"
  bool flag(std::string_view key) const;                              // "a boolean"
  std::optional<double> opt_number(std::string_view key) const;       // missing or null -> nullopt
  std::optional<std::string> opt_text(std::string_view key) const;
  std::vector<std::string> text_list(std::string_view key) const;
  // The value under `key` as it came (any JSON type): a record's own decoder checks its form and
  // reports a bad one with refuse(), using invalid_type_reason() and missing_field_reason().
  const JsonIn& record(std::string_view key) const;

  [[noreturn]] void refuse(std::string_view key, std::string_view reason) const;
  std::string_view command() const { return command_; }

 private:
  const JsonIn& require(std::string_view key) const;
  std::string_view command_;
  const JsonIn* args_;
};

// How the JSON reader names a value it did not expect: boolean `true`, integer `5`,
// floating point `12.5`, string "abc", null, sequence, map.
std::string describe_json_value(const JsonIn& value);
// "invalid type: {found}, expected {expected}"
std::string invalid_type_reason(const JsonIn& found, std::string_view expected);
// "missing field `{field}`"
std::string missing_field_reason(std::string_view field);

struct CommandContext {
  Shared& shared;
  Ports& ports;
};

enum class CommandMode {
  Sync,       // runs on the main thread inside the dispatcher
  Async,      // runs as a task on the worker pool; the body must never wait on I/O or a peer
  AsyncPool,  // runs as a task on the blocking pool: any body that does I/O (network, files,
              // D-Bus, child processes), so the workers stay free
  AsyncOrdered,  // like AsyncPool, but these commands run one at a time in the order they were
                 // called: changes of one device whose last call must win (a slider drag, two
                 // quick clicks of a toggle)
};

using CommandBody = std::function<CommandResult(const CommandArgs&, CommandContext&)>;
// Main thread, never waits: true when this call's body will not wait either.
using InPlaceTest = std::function<bool(CommandContext&)>;

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  CommandBody body;
  // For an asynchronous command that waits only now and then (a poll of a kept reading that may
  // not be in yet): while this says the body will not wait, the call runs in place like a Sync
  // one, sparing a poll the hand-over to two pool threads and back.
  InPlaceTest in_place = nullptr;
};

// Every command the page can call, in one table (app/command_table.cpp).
const std::vector<CommandSpec>& command_table();

}  // namespace quorvel
