#include "app/command.hpp"
#include "app/commands/audio.hpp"
#include "app/commands/autostart.hpp"
#include "app/commands/bluetooth.hpp"
#include "app/commands/brightness.hpp"
#include "app/commands/calendar.hpp"
#include "app/commands/clipboard.hpp"
#include "app/commands/convert.hpp"
#include "app/commands/fx.hpp"
#include "app/commands/launch.hpp"
#include "app/commands/media.hpp"
#include "app/commands/notices.hpp"
#include "app/commands/osd.hpp"
#include "app/commands/position.hpp"
#include "app/commands/shelf.hpp"
#include "app/commands/system.hpp"
#include "app/commands/tokens.hpp"
#include "app/commands/update.hpp"
#include "app/commands/usage.hpp"
#include "app/commands/weather.hpp"

namespace quorvel {

// The page's command surface: name, where it runs, and its body. Bodies live in
// app/commands/<feature>.cpp and call into their feature module. Every asynchronous command whose
// body waits on anything outside the process (a web service, a file, D-Bus, a child process) is
// AsyncPool: the worker threads only take bodies that copy cached state, so a service that never
// answers cannot hold up `now_playing`. Opening links and files waits for the opener's answer and
// the file manager's reply, so those commands run there too.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"set_hit_rect", CommandMode::Sync, cmd_set_hit_rect},
      {"notch_opening", CommandMode::Sync, cmd_notch_opening},
      {"set_position_prefs", CommandMode::Sync, cmd_set_position_prefs},
      {"dock_drag_start", CommandMode::Sync, cmd_dock_drag_start},
      {"dock_drag_update", CommandMode::Sync, cmd_dock_drag_update},
      {"dock_drag_end", CommandMode::Sync, cmd_dock_drag_end},
      {"usage_report", CommandMode::Sync, cmd_usage_report},
      {"usage_app", CommandMode::Sync, cmd_usage_app},
      {"usage_today", CommandMode::Sync, cmd_usage_today},
      {"usage_configure", CommandMode::Sync, cmd_usage_configure},
      {"usage_set_category", CommandMode::Sync, cmd_usage_set_category},
      {"usage_focus_begin", CommandMode::Sync, cmd_usage_focus_begin},
      {"usage_focus_end", CommandMode::Sync, cmd_usage_focus_end},
      {"usage_export", CommandMode::Sync, cmd_usage_export},
      {"usage_clear", CommandMode::Sync, cmd_usage_clear},
      // The calendar's files may be large, changed by another process or held by its lock: no
      // calendar command reads or writes them on the event loop.
      {"calendar_list", CommandMode::AsyncPool, cmd_calendar_list},
      {"calendar_add", CommandMode::AsyncPool, cmd_calendar_add},
      {"calendar_remove", CommandMode::AsyncPool, cmd_calendar_remove},
      {"calendar_sources", CommandMode::AsyncPool, cmd_calendar_sources},
      {"calendar_add_source", CommandMode::AsyncPool, cmd_calendar_add_source},
      {"calendar_remove_source", CommandMode::AsyncPool, cmd_calendar_remove_source},
      {"calendar_toggle_source", CommandMode::AsyncPool, cmd_calendar_toggle_source},
      {"calendar_refresh", CommandMode::AsyncPool, cmd_calendar_refresh},
      {"open_meeting", CommandMode::AsyncPool, cmd_open_meeting},
      {"system_stats", CommandMode::Sync, cmd_system_stats},
      {"sensor_status", CommandMode::Sync, cmd_sensor_status},
      {"running_apps", CommandMode::Sync, cmd_running_apps},
      // Waits for the process to end (a few seconds at most for one that ignores being asked).
      {"end_app", CommandMode::AsyncPool, cmd_end_app},
      {"quick_action", CommandMode::Sync, cmd_quick_action},
      {"open_url", CommandMode::AsyncPool, cmd_open_url},
      {"reveal_file", CommandMode::AsyncPool, cmd_reveal_file},
      {"system_notices", CommandMode::Sync, cmd_system_notices},
      {"dismiss_system_notices", CommandMode::Sync, cmd_dismiss_system_notices},
      {"clear_system_notices", CommandMode::Sync, cmd_clear_system_notices},
      {"clipboard_history", CommandMode::Sync, cmd_clipboard_history},
      {"clipboard_write", CommandMode::Sync, cmd_clipboard_write},
      {"drag_out_state", CommandMode::Sync, cmd_drag_out_state},
      {"drag_files_out", CommandMode::Sync, cmd_drag_files_out},
      {"drag_bytes_out", CommandMode::Sync, cmd_drag_bytes_out},
      {"pick_files", CommandMode::AsyncPool, cmd_pick_files},
      {"estimate_image", CommandMode::AsyncPool, cmd_estimate_image},
      {"image_png", CommandMode::AsyncPool, cmd_image_png},
      {"convert_image", CommandMode::AsyncPool, cmd_convert_image},
      {"encode_webp", CommandMode::AsyncPool, cmd_encode_webp},
      {"fetch_weather", CommandMode::AsyncPool, cmd_fetch_weather},
      {"exchange_rates", CommandMode::AsyncPool, cmd_exchange_rates},
      {"check_update", CommandMode::AsyncPool, cmd_check_update},
      {"token_usage", CommandMode::AsyncPool, cmd_token_usage},
      {"model_probe", CommandMode::AsyncPool, cmd_model_probe},
      {"model_fetch", CommandMode::AsyncPool, cmd_model_fetch},
      {"mic_muted", CommandMode::AsyncPool, cmd_mic_muted, mute_reading_at_hand},
      {"toggle_mic", CommandMode::AsyncOrdered, cmd_toggle_mic},
      {"speaker_muted", CommandMode::AsyncPool, cmd_speaker_muted, mute_reading_at_hand},
      {"toggle_system_mute", CommandMode::AsyncOrdered, cmd_toggle_system_mute},
      {"set_system_volume", CommandMode::AsyncOrdered, cmd_set_system_volume},
      {"quick_state", CommandMode::AsyncPool, cmd_quick_state},
      {"set_brightness", CommandMode::Sync, cmd_set_brightness},
      {"bluetooth_devices", CommandMode::AsyncPool, cmd_bluetooth_devices},
      {"set_osd", CommandMode::Sync, cmd_set_osd},
      {"set_autostart", CommandMode::Sync, cmd_set_autostart},
      {"media_control", CommandMode::Sync, cmd_media_control},
      {"now_playing", CommandMode::Async, cmd_now_playing},
      {"media_queue", CommandMode::AsyncPool, cmd_media_queue},
      {"media_play_track", CommandMode::AsyncPool, cmd_media_play_track},
      {"track_lyrics", CommandMode::AsyncPool, cmd_track_lyrics},
  };
  return table;
}

}  // namespace quorvel
