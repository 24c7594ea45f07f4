#pragma once
// The OS facilities the commands and threads use, picked in one place: main wires the Linux
// adapters, tests wire fakes. A feature adds its port here as a shared_ptr member.
#include <memory>

#include "common/clock.hpp"
#include "platform/audio.hpp"
#include "platform/bluetooth.hpp"
#include "platform/brightness.hpp"
#include "platform/clipboard.hpp"
#include "platform/desktop.hpp"
#include "platform/displays.hpp"
#include "platform/drag_out.hpp"
#include "platform/event_loop.hpp"
#include "platform/events.hpp"
#include "platform/file_drop.hpp"
#include "platform/file_picker.hpp"
#include "platform/image_worker.hpp"
#include "platform/launcher.hpp"
#include "platform/location.hpp"
#include "platform/media.hpp"
#include "platform/notices.hpp"
#include "platform/processes.hpp"
#include "platform/privacy.hpp"
#include "platform/shell_actions.hpp"
#include "platform/system.hpp"
#include "platform/tasks.hpp"
#include "platform/thermal.hpp"
#include "platform/window.hpp"

namespace quorvel {

class KeyboardReturn;

struct Ports {
  const Clock* clock = &system_clock();
  std::shared_ptr<EventSink> events;    // never null (a silent sink outside the shell)
  std::shared_ptr<EventLoop> loop;      // null outside the shell
  std::shared_ptr<NotchWindow> window;  // null outside the shell
  std::shared_ptr<DesktopConnector> desktop;  // null: nothing is sampled
  std::shared_ptr<DisplaysConnector> displays;  // null: the fallback monitor, no taskbar, no pointer
  std::shared_ptr<Processes> processes;       // null: nothing is sampled
  std::shared_ptr<Launcher> launcher;         // null: nothing can be opened
  std::shared_ptr<NotificationCentre> notices;  // null: only LOCALAPPDATA's database is read
  std::shared_ptr<Clipboard> clipboard;         // null: the clipboard holds nothing
  std::shared_ptr<AudioEndpoints> audio;        // null: no audio device (mutes read false, changes fail)
  std::shared_ptr<BacklightControl> backlight;  // null: no hardware brightness control
  std::shared_ptr<GammaControl> gamma;          // null: no software dimming
  std::shared_ptr<DdcControl> ddc;              // null: no monitor brightness over DDC/CI
  std::shared_ptr<BluetoothStack> bluetooth;    // null: the Bluetooth query fails
  std::shared_ptr<DragSource> drag_source;      // null: drags out end at once as not dropped
  std::shared_ptr<FilePicker> file_picker;      // null: the dialog answers nothing
  std::shared_ptr<FileDropTarget> file_drop;    // null: files cannot be dropped on the notch
  std::shared_ptr<LocationService> location;    // null: no system location service
  std::shared_ptr<SystemInfo> system;            // null: the meters read 0 and null
  std::shared_ptr<ThermalSources> thermal;       // null: no temperature sampler
  std::shared_ptr<TaskList> tasks;               // null: no applications listed, none ended
  std::shared_ptr<SensorUse> sensors;            // null: microphone and camera read as unused
  std::shared_ptr<ShellActions> shell_actions;   // null: no lock, sleep, programs or file manager
  std::shared_ptr<MediaSessions> media_sessions;  // null: no media session is ever seen
  std::shared_ptr<AudioPeaks> audio_peaks;        // null: no audio peaks are sent
  std::shared_ptr<MusicCli> music_cli;            // null: the music service's tool is not installed
  std::shared_ptr<ImageWorker> image_worker;      // null: image commands are refused, previews are the page icon
  std::shared_ptr<KeyboardReturn> keyboard;       // null: the notch never holds the keyboard (no X window)
};

}  // namespace quorvel
