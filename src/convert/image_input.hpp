#pragma once
// A compressed image as the decoders read it: bytes in memory, or an open file read through a
// window of a few hundred KiB, so a large file is never held whole and skipped parts are never read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

class ImageInput {
 public:
  // Reads `bytes`, which must outlive the input.
  static ImageInput from_memory(std::string_view bytes);
  // Reads the open file `fd` of `size` bytes from offset 0; `name` is used in error sentences.
  // The input does not own the descriptor.
  static ImageInput from_file(int fd, std::uint64_t size, std::string name);

  // Another reader of the same bytes with a window of its own, at the start: looking ahead with it
  // leaves what this one handed out valid.
  ImageInput second_reader() const;

  ImageInput(ImageInput&&) = default;
  ImageInput& operator=(ImageInput&&) = default;

  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return position_; }
  bool at_end() const { return position_ >= size_; }

  // The bytes from the current position that are at hand (at least one unless at the end or a
  // read failed), without moving. The view is valid until the next call on this input.
  std::string_view peek();
  // Moves forward by `n` bytes (at most to the end).
  void advance(std::uint64_t n);
  void seek(std::uint64_t position);
  // Copies up to `n` bytes and moves past them; fewer only at the end or when a read fails.
  std::size_t read(void* out, std::size_t n);

  // The operating system's sentence for a failed read; empty while none failed.
  const std::string& error() const { return error_; }

 private:
  ImageInput() = default;

  std::string_view memory_;
  int fd_ = -1;
  std::string name_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::string window_;
  std::uint64_t window_start_ = 0;  // file offset of window_[0]
  std::string error_;
};

}  // namespace quorvel
