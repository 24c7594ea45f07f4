/*
 * Decodes the page's placement preferences from JSON into PositionPrefs, from either an object
 * keyed by field name or a four-element array. A Reader carries the caller's describe function, so
 * each type error names the offending value as the JSON reader's messages do. Every failure
 * returns at once with its message.
 */
#include "position/prefs.hpp"

#include <array>
#include <string_view>

namespace quorvel {
namespace {

// A name's index is its PositionMode value, so smart is 0 and the four docks follow.
constexpr std::array<std::string_view, 5> kModeNames{"smart", "top", "taskbar", "left", "right"};

struct Reader {
  DescribeJson describe;

  std::string invalid_type(const JsonIn& value, std::string_view expected) const {
    return "invalid type: " + describe(value) + ", expected " + std::string(expected);
  }

  Result<PositionMode> mode(const JsonIn& value) const {
    if (!value.is_string()) return fail(invalid_type(value, "string or map"));
    const std::string& name = value.get_ref<const std::string&>();
    // Names match case-sensitively, so "Top" is an unknown variant.
    for (std::size_t i = 0; i < kModeNames.size(); ++i)
      if (name == kModeNames[i]) return static_cast<PositionMode>(i);
    return fail("unknown variant `" + name + "`, expected one of `smart`, `top`, `taskbar`, `left`, `right`");
  }

  Result<bool> flag(const JsonIn& value) const {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

}  // namespace

Result<PositionPrefs> decode_position_prefs(const JsonIn& value, DescribeJson describe) {
  const Reader read{describe};
  PositionPrefs prefs;
  if (value.is_array()) {
    // Elements are read in order, so a bad element is reported before a wrong length.
    const std::size_t n = value.size();
    if (n > 0) {
      auto mode = read.mode(value[0]);
      if (!mode) return fail(mode.error());
      prefs.mode = *mode;
    }
    // The three flags fill array positions 1 to 3; elements past the fourth are never read.
    bool* flags[] = {&prefs.move_automatically, &prefs.hide_in_fullscreen, &prefs.snap_when_dragged};
    for (std::size_t i = 1; i < n && i < 4; ++i) {
      auto flag = read.flag(value[i]);
      if (!flag) return fail(flag.error());
      *flags[i - 1] = *flag;
    }
    // Example: ["top", true] passes both element checks and then fails as invalid length 2, while
    // ["top", 1] fails on the 1 first.
    if (n != 4) return fail("invalid length " + std::to_string(n) + ", expected struct PositionPrefs with 4 elements");
    return prefs;
  }
  if (!value.is_object()) return fail(read.invalid_type(value, "struct PositionPrefs"));

  // Keys are read in the object's order (byte order here), so a bad value is reported before a
  // missing field; the missing ones are then named in declaration order.
  bool seen_mode = false, seen_move = false, seen_hide = false, seen_snap = false;
  // Keys other than the four are skipped without error.
  for (const auto& [key, item] : value.items()) {
    if (key == "mode") {
      auto mode = read.mode(item);
      if (!mode) return fail(mode.error());
      prefs.mode = *mode;
      seen_mode = true;
    } else if (key == "moveAutomatically" || key == "hideInFullscreen" || key == "snapWhenDragged") {
      auto flag = read.flag(item);
      if (!flag) return fail(flag.error());
      if (key == "moveAutomatically") prefs.move_automatically = *flag, seen_move = true;
      else if (key == "hideInFullscreen") prefs.hide_in_fullscreen = *flag, seen_hide = true;
      else prefs.snap_when_dragged = *flag, seen_snap = true;
    }
  }
  if (!seen_mode) return fail("missing field `mode`");
  if (!seen_move) return fail("missing field `moveAutomatically`");
  if (!seen_hide) return fail("missing field `hideInFullscreen`");
  if (!seen_snap) return fail("missing field `snapWhenDragged`");
  return prefs;
}

}  // namespace quorvel
