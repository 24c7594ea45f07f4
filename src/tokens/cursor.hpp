#pragma once
// Cursor: local edit activity from its AI tracking database, the plan from its state database,
// and plan meters from Cursor's usage services when the user is signed in.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "tokens/local_data.hpp"
#include "tokens/records.hpp"

namespace quorvel {

// The "cursor" entry. Makes at most three requests, one after another.
ProviderUsage read_cursor_usage(const TokenSources& sources);

// ItemTable's text value for `key`; nullopt when missing, NULL, not text, empty or on error.
std::optional<std::string> state_db_value(sqlite3* db, const std::string& key);

// One usage bucket of a reply as a meter; nullopt when it is not an object or shows nothing.
std::optional<UsageMeter> cursor_bucket_meter(const std::string& name, const JsonIn& value);
// The percentage meters of a plan object, else its spend.
std::vector<UsageMeter> cursor_plan_meters(const JsonIn& object);

// The "sub" member of a JSON Web Token's payload; nullopt when it has none.
std::optional<std::string> cursor_user_id(std::string_view token);
// Every byte but ASCII letters, digits and "-._~" as %XX.
std::string percent_encode(std::string_view text);

}  // namespace quorvel
