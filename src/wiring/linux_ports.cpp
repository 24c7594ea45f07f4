/*
 * Builds the Linux set of Ports by filling each port with its system-backed adapter, and defines
 * an event sink that checks names and drops events. Some adapters depend on others: the task list
 * is handed the desktop connector, so that connector is built first. Notifications fall back to an
 * unmonitored store when the notice monitor cannot be created.
 */
#include "wiring/linux_ports.hpp"

#include <memory>

#include "platform/linux/audio_pulse.hpp"
#include "platform/linux/backlight_logind.hpp"
#include "platform/linux/bluetooth_bluez.hpp"
#include "platform/linux/ddc_ddcutil.hpp"
#include "platform/linux/gamma_xrandr.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "platform/linux/launcher_linux.hpp"
#include "platform/linux/location_geoclue.hpp"
#include "platform/linux/mpris_linux.hpp"
#include "platform/linux/music_cli_linux.hpp"
#include "platform/linux/notices_dbus.hpp"
#include "platform/linux/peaks_pulse.hpp"
#include "platform/linux/privacy_linux.hpp"
#include "platform/linux/processes_linux.hpp"
#include "platform/linux/shell_actions_linux.hpp"
#include "platform/linux/system_procfs.hpp"
#include "platform/linux/tasks_procfs.hpp"
#include "platform/linux/thermal_sysfs.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_displays.hpp"

namespace quorvel {

Status SilentEventSink::emit(std::string_view name, const Json&) {
  // An invalid name gets the same failure Status a real sink would give. A valid name succeeds and
  // its payload is discarded.
  if (!is_valid_event_name(name)) return fail("invalid event name: " + std::string(name));
  return {};
}

Ports make_linux_ports() {
  Ports ports;
  ports.clock = &system_clock();
  // This is a placeholder that the shell replaces once it exists.
  ports.events = std::make_shared<SilentEventSink>();
  ports.launcher = make_linux_launcher();
  ports.location = std::make_shared<linux_impl::GeoClueLocation>();
  ports.desktop = make_x11_desktop_connector();
  ports.displays = make_x11_displays_connector();
  ports.processes = make_linux_processes();
  ports.audio = std::make_shared<linux_impl::PulseAudioEndpoints>();
  ports.backlight = linux_impl::make_logind_backlight();
  ports.gamma = linux_impl::make_xrandr_gamma();
  // DDC control is built on top of the libddcutil handle made here.
  ports.ddc = linux_impl::make_ddc_control(linux_impl::make_libddcutil());
  ports.bluetooth = linux_impl::make_bluez_stack();
  // The system root "/" is passed explicitly. The task, thermal and sensor readers below take the
  // same root.
  ports.system = make_linux_system_info("/", default_disk_path(), /*netlink_links=*/true);
  ports.thermal = make_linux_thermal_sources("/");
  // This reads `ports.desktop`, so it has to stay after the line that sets the desktop connector.
  ports.tasks = make_linux_task_list("/", ports.desktop);
  ports.sensors = make_linux_sensor_use("/");
  ports.shell_actions = make_linux_shell_actions();
  ports.media_sessions = linux_impl::make_mpris_sessions();
  ports.music_cli = linux_impl::make_music_cli();
  ports.audio_peaks = linux_impl::make_pulse_peaks();
  // The image worker runs as a separate program found beside this one.
  ports.image_worker = linux_impl::make_process_image_worker(linux_impl::image_worker_beside_program());
  // Without a monitor nothing new is recorded, but what was recorded stays listed and removable:
  // a removal of rows that are there answers for them.
  if (auto notices = linux_impl::DBusNotificationCentre::create(linux_impl::default_notice_store_folder(), system_clock()))
    ports.notices = *notices;
  else
    ports.notices = linux_impl::make_unmonitored_notices(linux_impl::default_notice_store_folder());
  // Fields not set here, such as `loop` and `window`, stay default until the shell fills them.
  return ports;
}

}  // namespace quorvel
