#pragma once

namespace quorvel {

template <class List>
void StoredList<List>::sync_with_disk() {
  const std::filesystem::path path = path_();
  auto now = stamp_of(path);
  if (copy_ && now && *now == held_.stamp()) return;

  held_.reset();
  clean_ = true;
  std::optional<List> parsed;
  if (now && !*now) {
    parsed.emplace();  // no file: an empty list
  } else if (held_.open(path)) {
    if (auto text = held_.read_all()) parsed = parse_(*text);
  }
  ++version_;
  if (!parsed) {
    // An empty list meanwhile; the file stays as it is (held, so it is not read again until it
    // changes) until a change keeps it aside.
    copy_.emplace();
    clean_ = false;
    return;
  }
  copy_ = std::move(parsed);
  if (tidy_) tidy_(*copy_);
}

template <class List>
Result<List> StoredList<List>::begin_change() {
  if (lock_->shut_out()) return fail("another process keeps " + path_().filename().string() + " locked");
  // No other writer runs now, so no temporary file beside the file is in use.
  remove_stale_temp_files(path_());
  sync_with_disk();
  return *copy_;
}

template <class List>
Result<Replacement> StoredList<List>::commit(StagedFile staged, List next, bool undoable) {
  Replacement replacement(path_(), undoable);
  if (!clean_) {
    auto aside = keep_file_aside(replacement.path_, clock_.unix_ms());
    if (!aside) return fail(aside.error());
    replacement.kept_ = std::move(*aside);
  } else if (undoable) {
    auto previous = StagedFile::keep_current(replacement.path_, [this] { return held_.read_all(); });
    if (!previous) return fail(previous.error());
    if (*previous) replacement.previous_.emplace(std::move(**previous));
  }
  if (Status placed = staged.put_in_place(); !placed) {
    if (replacement.kept_) replacement.kept_->undo();
    return fail(placed.error());
  }
  if (!undoable) replacement.kept_.reset();  // kept aside for good
  copy_ = std::move(next);
  clean_ = true;
  ++version_;
  held_.open(path_());
  return replacement;
}

template <class List>
Status StoredList<List>::undo(Replacement& replacement) {
  Status undone = replacement.undo();
  // Whatever the folder holds now is what this process works with next.
  copy_.reset();
  held_.reset();
  clean_ = true;
  ++version_;
  return undone;
}

}  // namespace quorvel
