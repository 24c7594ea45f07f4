#pragma once
// The page's placement preferences as it sends them.
#include <string>

#include "app/shared.hpp"
#include "common/json.hpp"
#include "common/result.hpp"

namespace quorvel {

// From {"mode", "moveAutomatically", "hideInFullscreen", "snapWhenDragged"} (other keys ignored)
// or from an array of the four values in that order. The error is the JSON reader's reason
// ("missing field `snapWhenDragged`", "unknown variant `Top`, expected one of ..."); `describe`
// names a value the way the reader's messages do ("integer `1`", "string \"x\"").
using DescribeJson = std::string (*)(const JsonIn&);
Result<PositionPrefs> decode_position_prefs(const JsonIn& value, DescribeJson describe);

}  // namespace quorvel
