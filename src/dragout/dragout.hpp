#pragma once
// Dragging shelf items out of the notch into other applications, as files. The commands run on
// the main thread; the preview is made on the blocking pool, then the drag itself begins on the
// event loop, after the command answered.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/thread_pool.hpp"
#include "convert/preview.hpp"
#include "platform/image_worker.hpp"

namespace quorvel {

class DragSource;
class EventLoop;
class EventSink;
class NotchWindow;

// What a drag-out needs; the flag is Shared's `drag_out_active`, alive for the whole process.
struct DragOutContext {
  std::atomic<bool>& drag_out_active;
  std::shared_ptr<EventLoop> loop;
  std::shared_ptr<EventSink> events;
  std::shared_ptr<NotchWindow> window;
  std::shared_ptr<DragSource> source;
  // Where the preview is made: the image worker; null: the page icon.
  std::shared_ptr<ImageWorker> images = {};
  // Where the preview is waited for; null: the process's blocking pool.
  std::function<void(Job)> run_blocking = {};
};

// The interface's file name made safe: reserved characters and the controls of
// common/name_controls.hpp (C0, DEL, C1, bidirectional) become "_", then white space and dots are
// trimmed from both ends. nullopt when nothing is left.
std::optional<std::string> sanitize_drag_name(std::string_view name);

// The folder of files written for dragged bytes, inside the per-user private temporary folder.
Result<std::filesystem::path> drag_out_folder();

// Writes `bytes` under the sanitised `name` in `folder`, replacing a file of that name; never
// follows a link. Returns the file's path.
Result<std::filesystem::path> write_drag_bytes(const std::filesystem::path& folder, std::string_view name,
                                               std::string_view bytes);

// The PNG shown under the pointer: a 96 x 96 thumbnail of a PNG, JPEG or WebP first file, else
// the generated page icon (convert/preview.hpp). Made by the image worker, within a modest budget
// of its own: an image that takes more, even at a reduced scale, gets the page icon too, as does
// one still being made when the drag has ended (the flag is down). Blocking.
std::string drag_preview_png(const std::string& first_path, const DragOutContext& ctx);

// Keeps the absolute, existing paths; false when none is left (the flag is then untouched).
// Otherwise sets the flag and has the preview made, after which the drag is posted; false when
// the preview's work cannot be started.
bool start_drag_out(const std::vector<std::string>& paths, const DragOutContext& ctx);
// On the loop, once the preview is ready: begins the drag, unless it has ended meanwhile (the flag
// is down, or the source finds the button let go), which reports drag-out-done false.
void run_drag_out(const std::vector<std::string>& paths, const std::string& preview, const DragOutContext& ctx);
void emit_drag_out_done(bool dropped, const DragOutContext& ctx);

// The two commands' bodies.
bool drag_files_out(const std::vector<std::string>& paths, const DragOutContext& ctx);
bool drag_bytes_out(std::string_view name, std::string_view base64_data, const DragOutContext& ctx);

}  // namespace quorvel
