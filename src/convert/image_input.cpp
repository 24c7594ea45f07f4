/*
 * Serves a compressed image's bytes to the decoders through one cursor, from a caller's buffer or
 * from a descriptor read with pread. peek refills a window of at most 256 KiB starting at the
 * cursor whenever the cursor has left it, and read is built on peek and advance, so every byte
 * reaches a caller through that window.
 */
#include "convert/image_input.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quorvel {

namespace {
// Large enough that a file costs few reads, small enough to stay out of the memory figures.
constexpr std::size_t kWindowBytes = 256 * 1024;
}  // namespace

ImageInput ImageInput::from_memory(std::string_view bytes) {
  ImageInput in;
  in.memory_ = bytes;
  in.size_ = bytes.size();
  return in;
}

ImageInput ImageInput::from_file(int fd, std::uint64_t size, std::string name) {
  ImageInput in;
  in.fd_ = fd;
  in.size_ = size;
  in.name_ = std::move(name);
  return in;
}

// Copies the source and the name but not the window, cursor or error, so the new reader starts at
// offset 0 and fills a window of its own.
ImageInput ImageInput::second_reader() const {
  ImageInput in;
  in.memory_ = memory_;
  in.fd_ = fd_;
  in.name_ = name_;
  in.size_ = size_;
  return in;
}

std::string_view ImageInput::peek() {
  if (position_ >= size_) return {};
  if (fd_ < 0) return memory_.substr(static_cast<std::size_t>(position_));
  if (position_ >= window_start_ && position_ < window_start_ + window_.size())
    return std::string_view(window_).substr(static_cast<std::size_t>(position_ - window_start_));
  // After a failed read, peek stays empty at this position and does not read again.
  if (!error_.empty()) return {};
  window_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size_ - position_)));
  window_start_ = position_;
  std::size_t got = 0;
  while (got < window_.size()) {
    ssize_t n = ::pread(fd_, window_.data() + got, window_.size() - got, static_cast<off_t>(position_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = "cannot read " + name_ + ": " + std::strerror(errno);
      break;
    }
    if (n == 0) break;  // the file shrank since it was opened
    got += static_cast<std::size_t>(n);
  }
  window_.resize(got);
  // When nothing could be read (end of file or an error), the size drops to the cursor, so at_end
  // turns true and read's loop stops.
  if (got == 0) size_ = position_;
  return window_;
}

// Clamping n to size first keeps position_ + n from wrapping: with size 100 and the cursor at 40,
// n = 2^64-1 gives min(100, 140) = 100.
void ImageInput::advance(std::uint64_t n) { position_ = std::min(size_, position_ + std::min(n, size_)); }

void ImageInput::seek(std::uint64_t position) { position_ = std::min(position, size_); }

std::size_t ImageInput::read(void* out, std::size_t n) {
  auto* dest = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < n) {
    std::string_view at_hand = peek();
    if (at_hand.empty()) break;
    std::size_t take = std::min(at_hand.size(), n - done);
    std::memcpy(dest + done, at_hand.data(), take);
    advance(take);
    done += take;
  }
  return done;
}

}  // namespace quorvel
