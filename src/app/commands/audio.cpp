#include "app/commands/audio.hpp"

#include "app/commands/brightness.hpp"
#include "audio/endpoints.hpp"


namespace quorvel {
namespace {

// Stands in when the system has no audio service: every reading is unavailable, every change fails.
class NoAudio final : public AudioEndpoints {
 public:
  MuteReading is_muted(AudioDirection) override { return MuteReading::Unavailable; }
  std::optional<float> volume_scalar() override { return std::nullopt; }
  bool set_mute(AudioDirection, AudioRole, bool) override { return false; }
  bool set_volume_scalar(float) override { return false; }
};

AudioEndpoints& audio_of(CommandContext& ctx) {
  static NoAudio none;
  return ctx.ports.audio ? *ctx.ports.audio : none;
}

Json quick_state_json(const QuickState& state) {
  Json out = Json::object();
  out["volume"] = json_opt(state.volume);
  out["muted"] = state.muted;
  out["brightness"] = json_opt(state.brightness);
  return out;
}

}  // namespace

// The polled mute readings copy what the sound watch saw last. Only before its first listing is
// in may that wait (bounded), which the table keeps off the main thread: a reading not known yet
// must not answer "not muted" at once.
bool mute_reading_at_hand(CommandContext& ctx) { return audio_of(ctx).last_known_mute_at_hand(); }

CommandResult cmd_mic_muted(const CommandArgs&, CommandContext& ctx) {
  return Reply::boolean(muted_or_false(audio_of(ctx).last_known_mute(AudioDirection::Capture)));
}

// A toggle reads, writes and reads back, each a call to a sound server that may stall, so the
// table runs the toggles and the volume off the main thread, one at a time in call order: two
// quick clicks end where they started and a slider drag ends at its last level.
CommandResult cmd_toggle_mic(const CommandArgs&, CommandContext& ctx) {
  return Reply::boolean(toggle_mic(audio_of(ctx)));
}

CommandResult cmd_speaker_muted(const CommandArgs&, CommandContext& ctx) {
  return Reply::boolean(muted_or_false(audio_of(ctx).last_known_mute(AudioDirection::Render)));
}

CommandResult cmd_toggle_system_mute(const CommandArgs&, CommandContext& ctx) {
  own_change_slot().note(OwnChangeKind::Volume, ctx.ports.clock->monotonic());
  return Reply::boolean(toggle_default_mute(audio_of(ctx)));
}

CommandResult cmd_set_system_volume(const CommandArgs& args, CommandContext& ctx) {
  const std::uint32_t level = args.count("level");
  // The answer is a bool in every case: a failure of the work itself is "not accepted".
  try {
    return Reply::boolean(set_system_volume_blocking(audio_of(ctx), own_change_slot(), *ctx.ports.clock, level));
  } catch (...) {
    return Reply::boolean(false);
  }
}

CommandResult cmd_quick_state(const CommandArgs&, CommandContext& ctx) {
  try {
    BrightnessWorker& worker = brightness_worker(ctx.ports);
    return Reply::json(
        quick_state_json(read_audio_state_blocking(audio_of(ctx), [&worker] { return worker.query_brightness_percent(); })));
  } catch (...) {
    return Reply::json(quick_state_json(QuickState{}));
  }
}

}  // namespace quorvel
