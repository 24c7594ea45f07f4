#pragma once
// The page side of the bridge, as script text the shell injects.
#include <string>
#include <string_view>

namespace quorvel {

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
