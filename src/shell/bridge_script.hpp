#pragma once
// The page side of the bridge, as script text the shell injects.
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel {

// Replies this long or longer travel through quorvel://app/__reply/ (see Bridge::hold_reply), in
// parts of this size.
inline constexpr std::size_t kHeldReplyBytes = 1 << 20;
inline constexpr std::size_t kHeldReplyPartBytes = 8 << 20;
// How many parts a held reply of `size` bytes is fetched in.
inline std::size_t held_reply_parts(std::size_t size) { return (size + kHeldReplyPartBytes - 1) / kHeldReplyPartBytes; }
// The path (below the app origin) a held reply is fetched from, before its token.
inline constexpr std::string_view kHeldReplyPath = "/__reply/";

// Name of the script message handler that carries page -> host calls.
inline constexpr std::string_view kBridgeHandler = "quorvel";

// The script injected at document start into the app's top frame. It defines
// window.__QUORVEL__ = { invoke(name, args) -> Promise, listen(event, callback) -> unlisten }.
// Every call it sends carries `key`; the host refuses calls without it, so a frame that can reach
// the message handler but not this script (a frame of another origin) cannot call commands.
// `key` must be hex.
std::string bridge_script(std::string_view key);

// Body of the function the host runs to deliver an event; it receives the arguments
// `name` (string) and `payload` (the payload's JSON text, parsed in the page).
std::string_view event_delivery_function();

// Body of the function the host runs to deliver a late answer to one call of a batch; it receives
// `id` (the call's number in the page) and `outcome` (the answer's JSON text).
std::string_view settle_delivery_function();

}  // namespace quorvel
