#pragma once
// JSON for the whole host.
//  - `Json` (ordered) is what records are written with: keys stay in declaration order.
//  - `JsonIn` (std::map keys) is what outside JSON is read into: objects are walked in byte order.
//  - `dump_compact` writes compact text; invalid UTF-8 is replaced instead of throwing, NaN and
//    infinities become null, doubles use the shortest round-trip form.
//  - `json_f32` stores a 32-bit float so that it is written in the shortest form for its own width
//    (0.1f is written "0.1", not "0.10000000149011612").
//  Floats are laid out as "1.0", "12.5", "0.001", "1e20", "1.5e-7".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvel {

using Json = nlohmann::ordered_json;
using JsonIn = nlohmann::json;

std::string dump_compact(const Json& value);
std::string dump_compact(const JsonIn& value);

// A JSON string literal (quotes included) for `text`, escaped as dump_compact does.
std::string json_string(std::string_view text);
// A double as dump_compact writes it ("1.0", "1e20"; non-finite: "null").
std::string format_f64(double value);

Json json_f32(float value);
Json json_f64(double value);

template <class T>
Json json_opt(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace quorvel
