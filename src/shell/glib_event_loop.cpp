/*
 * Runs std::function tasks posted from any thread on the GLib default main context, each as a
 * one-shot idle source. The source holds a heap copy of the task, and free_task deletes it when
 * the source is destroyed.
 */
#include "shell/glib_event_loop.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace quorvel {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  // Nothing may unwind into GLib's C frames.
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quorvel: a task on the main loop failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "quorvel: a task on the main loop failed\n");
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) { delete static_cast<Task*>(data); }

}  // namespace

GlibEventLoop::GlibEventLoop() : main_thread_(std::this_thread::get_id()) {}

bool GlibEventLoop::post(std::function<void()> task) {
  // After close() the task is dropped unrun.
  if (!open_.load()) return false;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task(std::move(task)), free_task);
  g_source_attach(source, g_main_context_default());  // thread-safe; wakes the loop
  // The attached context keeps its own reference, so the source lives until it has run.
  g_source_unref(source);
  return true;
}

}  // namespace quorvel
