/*
 * Checks CommandArgs' typed readers against a table of JSON arguments and the exact sentences they
 * refuse with. decode turns each reader's result, or the ArgError it throws, into one string, so
 * each row compares a single expected text. Further tests cover a bytes payload, the escaping of
 * strings inside refusals, and refusals built by record decoders through `refuse`.
 */
#include "app/command.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

// There is one kind for each CommandArgs reader under test.
enum class Kind { Text, Number, Integer, Count, Flag, OptNumber, OptText, TextList, Record };

// Decodes `key` with the reader of `kind` and renders the outcome: the value, "absent", or the
// refusal sentence.
std::string decode(Kind kind, const CommandArgs& args, std::string_view key) {
  // A refusal becomes its sentence instead of failing the test, so the expected refusals can sit
  // in the table beside the expected values.
  try {
    switch (kind) {
      case Kind::Text: return args.text(key);
      // format_f64 always shows a fraction or an exponent, so 10 reads "10.0" and 2^64-1 reads
      // "1.8446744073709552e19".
      case Kind::Number: return format_f64(args.number(key));
      case Kind::Integer: return std::to_string(args.integer(key));
      case Kind::Count: return std::to_string(args.count(key));
      case Kind::Flag: return args.flag(key) ? "true" : "false";
      case Kind::OptNumber: {
        auto v = args.opt_number(key);
        return v ? format_f64(*v) : "absent";
      }
      case Kind::OptText: {
        auto v = args.opt_text(key);
        return v ? *v : "absent";
      }
      case Kind::TextList: {
        std::string out;
        // Each element is bracketed, so the boundaries between elements show, ["a","b"] gives
        // "[a][b]", and an empty list gives "".
        for (const auto& s : args.text_list(key)) out += "[" + s + "]";
        return out;
      }
      // The record is compared as compact JSON text of whatever was sent, object or not.
      case Kind::Record: return dump_compact(args.record(key));
    }
  } catch (const ArgError& e) {
    return e.sentence;
  }
  // This is reached only for a Kind value outside the cases above.
  return "?";
}

// `args` is parsed as JSON text and `key` is the argument read. `want` is either the rendered
// value or the full refusal sentence.
struct Row {
  Kind kind;
  const char* args;  // JSON text
  const char* key;
  std::string want;
};

// Builds the sentence prefix every reader uses, with the command name fixed to "cmd" to match the
// CommandArgs built in the loop.
std::string refusal(const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `cmd`: " + reason;
}

TEST(CommandArgs, DecodesEachKindAndRefusesWithTheReadersWording) {
  // The integer rows show where the refusal wording changes. 9223372036854775808 still parses as
  // an integer, one past the i64 maximum, so it is an "invalid value". -9223372036854775809 is
  // below the i64 minimum, so it parses as a float, -9.223372036854776e18, and becomes an "invalid
  // type".
  const Row rows[] = {
      // text; exact key, extra keys ignored
      {Kind::Text, R"({"name":"abc","extra":1,"shared":2})", "name", "abc"},
      {Kind::Text, R"({"Name":"abc"})", "name", refusal("name", "command cmd missing required key name")},
      {Kind::Text, R"({})", "name", refusal("name", "command cmd missing required key name")},
      {Kind::Text, R"(["name"])", "name", refusal("name", "command cmd missing required key name")},
      {Kind::Text, R"("name")", "name", refusal("name", "command cmd missing required key name")},
      {Kind::Text, R"({"name":null})", "name", refusal("name", "invalid type: null, expected a string")},
      {Kind::Text, R"({"name":5})", "name", refusal("name", "invalid type: integer `5`, expected a string")},
      {Kind::Text, R"({"name":true})", "name", refusal("name", "invalid type: boolean `true`, expected a string")},
      {Kind::Text, R"({"name":1.5})", "name", refusal("name", "invalid type: floating point `1.5`, expected a string")},
      {Kind::Text, R"({"name":[1]})", "name", refusal("name", "invalid type: sequence, expected a string")},
      {Kind::Text, R"({"name":{}})", "name", refusal("name", "invalid type: map, expected a string")},
      // number: any JSON number as a 64-bit float
      {Kind::Number, R"({"width":10})", "width", "10.0"},
      {Kind::Number, R"({"width":-3})", "width", "-3.0"},
      {Kind::Number, R"({"width":12.5})", "width", "12.5"},
      {Kind::Number, R"({"width":18446744073709551615})", "width", "1.8446744073709552e19"},
      {Kind::Number, R"({"width":"10"})", "width", refusal("width", "invalid type: string \"10\", expected f64")},
      {Kind::Number, R"({"width":false})", "width", refusal("width", "invalid type: boolean `false`, expected f64")},
      // integer: signed 64-bit; a fraction or exponent makes a float even when whole
      {Kind::Integer, R"({"id":-5})", "id", "-5"},
      {Kind::Integer, R"({"id":9223372036854775807})", "id", "9223372036854775807"},
      {Kind::Integer, R"({"id":-9223372036854775808})", "id", "-9223372036854775808"},
      {Kind::Integer, R"({"id":9223372036854775808})", "id",
       refusal("id", "invalid value: integer `9223372036854775808`, expected i64")},
      {Kind::Integer, R"({"id":-9223372036854775809})", "id",
       refusal("id", "invalid type: floating point `-9.223372036854776e18`, expected i64")},
      {Kind::Integer, R"({"id":1.0})", "id", refusal("id", "invalid type: floating point `1.0`, expected i64")},
      {Kind::Integer, R"({"id":1e2})", "id", refusal("id", "invalid type: floating point `100.0`, expected i64")},
      {Kind::Integer, R"({"id":"7"})", "id", refusal("id", "invalid type: string \"7\", expected i64")},
      // count: unsigned 32-bit
      {Kind::Count, R"({"pid":0})", "pid", "0"},
      {Kind::Count, R"({"pid":4294967295})", "pid", "4294967295"},
      {Kind::Count, R"({"pid":4294967296})", "pid", refusal("pid", "invalid value: integer `4294967296`, expected u32")},
      {Kind::Count, R"({"pid":-1})", "pid", refusal("pid", "invalid value: integer `-1`, expected u32")},
      {Kind::Count, R"({"pid":12.5})", "pid", refusal("pid", "invalid type: floating point `12.5`, expected u32")},
      {Kind::Count, R"({"pid":null})", "pid", refusal("pid", "invalid type: null, expected u32")},
      // flag
      {Kind::Flag, R"({"enabled":false})", "enabled", "false"},
      {Kind::Flag, R"({"enabled":1})", "enabled", refusal("enabled", "invalid type: integer `1`, expected a boolean")},
      {Kind::Flag, R"({"enabled":"true"})", "enabled",
       refusal("enabled", "invalid type: string \"true\", expected a boolean")},
      // optional kinds: missing or null is absent, anything else must have the type
      {Kind::OptNumber, R"({"action":"toggle"})", "value", "absent"},
      {Kind::OptNumber, R"({"value":null})", "value", "absent"},
      {Kind::OptNumber, R"([1,2])", "value", "absent"},
      {Kind::OptNumber, R"({"value":3})", "value", "3.0"},
      {Kind::OptNumber, R"({"value":"x"})", "value", refusal("value", "invalid type: string \"x\", expected f64")},
      {Kind::OptText, R"({})", "city", "absent"},
      {Kind::OptText, R"({"city":null})", "city", "absent"},
      {Kind::OptText, R"({"city":"Oslo"})", "city", "Oslo"},
      {Kind::OptText, R"({"city":5})", "city", refusal("city", "invalid type: integer `5`, expected a string")},
      // text list
      {Kind::TextList, R"({"ids":["a","b"]})", "ids", "[a][b]"},
      {Kind::TextList, R"({"ids":[]})", "ids", ""},
      {Kind::TextList, R"({"ids":"a"})", "ids", refusal("ids", "invalid type: string \"a\", expected a sequence")},
      {Kind::TextList, R"({"ids":null})", "ids", refusal("ids", "invalid type: null, expected a sequence")},
      {Kind::TextList, R"({"ids":["a",5]})", "ids", refusal("ids", "invalid type: integer `5`, expected a string")},
      // record: handed over as sent; only a missing key is refused here
      {Kind::Record, R"({"prefs":{"mode":"top"}})", "prefs", R"({"mode":"top"})"},
      {Kind::Record, R"({"prefs":[1]})", "prefs", "[1]"},
      {Kind::Record, R"({})", "prefs", refusal("prefs", "command cmd missing required key prefs")},
  };
  // Each row gets its own parsed JSON. CommandArgs takes a pointer to it, so `json` must be
  // declared before `args` and outlive it.
  for (const auto& row : rows) {
    const JsonIn json = JsonIn::parse(row.args);
    const CommandArgs args("cmd", &json);
    EXPECT_EQ(decode(row.kind, args, row.key), row.want) << row.args << " key " << row.key;
  }
}

TEST(CommandArgs, BytesPayloadIsRefusedForEveryKindOptionalOnesIncluded) {
  // A null JSON pointer is how these arguments represent a call whose payload was bytes.
  const CommandArgs args("model_fetch", nullptr);
  const std::string want =
      "invalid args `url` for command `model_fetch`: command model_fetch expected a value for key url but the IPC "
      "call used a bytes payload";
  // The optional kinds refuse here too instead of answering "absent", because a bytes payload
  // cannot be read as a missing key.
  for (Kind kind : {Kind::Text, Kind::Count, Kind::OptNumber, Kind::OptText, Kind::TextList, Kind::Record})
    EXPECT_EQ(decode(kind, args, "url"), want);
}

TEST(CommandArgs, StringsInRefusalsAreQuotedWithEscapes) {
  struct Case {
    JsonIn value;
    const char* want;
  } cases[] = {
      {JsonIn("a\"b\\c"), R"(string "a\"b\\c")"},
      {JsonIn("tab\there\nnl\r"), R"(string "tab\there\nnl\r")"},
      {JsonIn(std::string("nul\0", 4)), R"(string "nul\0")"},
      {JsonIn("\x01\x1f\x7f"), R"(string "\u{1}\u{1f}\u{7f}")"},
      {JsonIn("zero\u200bwidth"), R"(string "zero\u{200b}width")"},
      {JsonIn("é ü 漢 'q'"), "string \"é ü 漢 'q'\""},
      {JsonIn(""), R"(string "")"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe_json_value(c.value), c.want);
}

TEST(CommandArgs, RecordDecodersBuildTheirReasonsWithTheSameWording) {
  // "mode" holds an integer where the decoder wants a string, which gives the invalid-type reason
  // below.
  const JsonIn json = JsonIn::parse(R"({"prefs":{"mode":3}})");
  const CommandArgs args("set_position_prefs", &json);
  const JsonIn& prefs = args.record("prefs");
  // `refuse` has to throw. If control comes back from it, the test fails.
  try {
    args.refuse("prefs", invalid_type_reason(prefs["mode"], "a string"));
    FAIL() << "refuse returned";
  } catch (const ArgError& e) {
    EXPECT_EQ(e.sentence,
              "invalid args `prefs` for command `set_position_prefs`: invalid type: integer `3`, expected a string");
  }
  try {
    // A field missing inside a record is reported under the record's own key, "prefs", with the
    // field name in backquotes.
    args.refuse("prefs", missing_field_reason("snapWhenDragged"));
    FAIL() << "refuse returned";
  } catch (const ArgError& e) {
    EXPECT_EQ(e.sentence, "invalid args `prefs` for command `set_position_prefs`: missing field `snapWhenDragged`");
  }
}

}  // namespace
}  // namespace quorvel
