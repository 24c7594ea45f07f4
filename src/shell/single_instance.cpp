/*
 * Keeps one running instance per user. acquire takes a non-blocking exclusive flock on
 * "<identifier>.lock"; the winner binds a listening Unix stream socket at "<identifier>.sock", and
 * a loser connects to that socket and writes its encoded hand-over. listen registers the socket
 * with the default GLib main context: each readable event accepts every waiting peer of the same
 * uid, and each accepted connection is read until the peer closes, then decoded and passed to
 * on_hand_over. connections_ owns the open connections; read_from removes each one itself when it
 * is done, so the destructor closes only what is still open.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <glib-unix.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/files.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// A hand-over is a path and a few arguments; anything larger is not one of ours.
constexpr std::size_t kMaxMessage = 64 * 1024;

// Reads errno when called, so a caller must build the message before any other call that can
// change errno. This is why acquire saves errno across close and builds its listen message before
// closing.
std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// Refuses rather than truncates when the path plus its terminating NUL does not fit in sun_path.
// Zeroing the struct first leaves the unused bytes clean.
bool fill_address(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a closed peer into a
// failed send instead of a SIGPIPE that would end this launch. The send timeout set by the caller
// also shows up here as an error.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sends `message` to whoever listens on `path`; false when nobody does.
bool send_to_listener(const fs::path& path, const std::string& message) {
  sockaddr_un address;
  if (!fill_address(path, address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // A running instance that hangs must not hang this launch too.
  timeval timeout{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // The descriptor is closed whichever way this goes. The close marks the end of the message,
  // because read_from decodes only at end-of-file.
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && write_all(fd, message);
  ::close(fd);
  return ok;
}

}  // namespace

// For example, working directory "/home" with arguments {"a", "b"} encodes to "/home\0a\0b\0",
// which is 10 bytes.
std::string encode_hand_over(const HandOver& hand_over) {
  std::string out = hand_over.working_directory;
  out.push_back('\0');
  for (const auto& argument : hand_over.arguments) {
    out += argument;
    out.push_back('\0');
  }
  return out;
}

// Because the last byte is checked to be NUL, every find below succeeds. For example, "/home\0a\0"
// decodes to "/home" with arguments {"a"}, and a lone "\0" decodes to an empty directory with no
// arguments.
std::optional<HandOver> decode_hand_over(std::string_view message) {
  if (message.empty() || message.back() != '\0') return std::nullopt;
  HandOver out;
  bool first = true;
  while (!message.empty()) {
    std::size_t end = message.find('\0');
    std::string part(message.substr(0, end));
    if (first)
      out.working_directory = std::move(part);
    else
      out.arguments.push_back(std::move(part));
    first = false;
    message.remove_prefix(end + 1);
  }
  return out;
}

Result<fs::path> instance_runtime_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The variable can outlive its folder (a session that has ended, an environment carried over
  // by su or sudo): a folder that is missing or not this user's is treated as unset.
  struct stat base {};
  if (!runtime || runtime[0] != '/' || ::stat(runtime, &base) != 0 || !S_ISDIR(base.st_mode) ||
      base.st_uid != ::getuid())
    return private_temp_dir();
  fs::path dir = fs::path(runtime) / "quorvel";
  // EEXIST is accepted, and the lstat below then checks whatever is there. Because lstat does not
  // follow links, a symlink in the folder's place fails the S_ISDIR test.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(system_error("cannot create " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(system_error("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return fail("unsafe runtime folder " + dir.string());
  return dir;
}

// owner lets the static GLib callback reach read_from. source is the GLib source id, set to 0 once
// that source is gone. buffer collects bytes until the peer closes.
struct SingleInstance::Connection {
  SingleInstance* owner;
  int fd;
  unsigned source = 0;
  std::string buffer;
};

// A descriptor of -1 means there is nothing to close. Both HandedOver and a lock held without a
// listener are built that way.
SingleInstance::SingleInstance(Role role, int lock_fd, int listen_fd, fs::path socket_path)
    : role_(role), lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

// Sources are removed before their descriptors are closed, so GLib never polls a closed fd. The
// socket file is unlinked only by the instance that bound it, and closing lock_fd_ releases the
// flock.
SingleInstance::~SingleInstance() {
  for (auto& connection : connections_) {
    if (connection->source) g_source_remove(connection->source);
    ::close(connection->fd);
  }
  if (listen_source_) g_source_remove(listen_source_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const fs::path& folder, std::string_view identifier,
                                                                const HandOver& self) {
  const fs::path lock_path = folder / (std::string(identifier) + ".lock");
  const fs::path socket_path = folder / (std::string(identifier) + ".sock");

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return fail(system_error("cannot open " + lock_path.string()));

  // The call is non-blocking: EWOULDBLOCK means another process holds the lock, and any other
  // error is a real failure.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(lock_fd);
    if (error != EWOULDBLOCK) {
      errno = error;
      return fail(system_error("cannot lock " + lock_path.string()));
    }
    if (send_to_listener(socket_path, encode_hand_over(self)))
      return std::unique_ptr<SingleInstance>(new SingleInstance(Role::HandedOver, -1, -1, {}));
    // The lock is held but nobody answers: run as if we were alone, without taking the socket.
    return std::unique_ptr<SingleInstance>(new SingleInstance(Role::First, -1, -1, {}));
  }

  // We hold the lock, so any socket file left here belongs to an instance that is gone.
  ::unlink(socket_path.c_str());
  sockaddr_un address;
  if (!fill_address(socket_path, address)) {
    ::close(lock_fd);
    return fail("socket path too long: " + socket_path.string());
  }
  // The socket is non-blocking so that the accept4 loop in accept_pending stops at EAGAIN instead
  // of blocking the main loop.
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd < 0 || ::bind(listen_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd, 8) != 0) {
    std::string message = system_error("cannot listen on " + socket_path.string());
    if (listen_fd >= 0) ::close(listen_fd);
    ::close(lock_fd);
    return fail(message);
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(Role::First, lock_fd, listen_fd, socket_path));
}

// Does nothing when there is no listening socket (HandedOver, or First without the socket) or when
// it is already listening. The destructor removes the source, so the callback's `this` never
// outlives the object.
void SingleInstance::listen(std::function<void(const HandOver&)> on_hand_over) {
  if (listen_fd_ < 0 || listen_source_) return;
  on_hand_over_ = std::move(on_hand_over);
  listen_source_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<SingleInstance*>(self)->accept_pending();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void SingleInstance::accept_pending() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // EAGAIN: nothing more waiting
    // Only launches by the same user may hand over.
    ucred peer{};
    socklen_t size = sizeof peer;
    // SO_PEERCRED gives the uid of the connecting process. Peers of other users are closed without
    // reading anything.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      ::close(fd);
      continue;
    }
    // The Connection's address is the callback data. It stays fixed as the vector grows because
    // the vector holds unique_ptrs.
    auto connection = std::make_unique<Connection>(Connection{this, fd});
    connection->source = g_unix_fd_add(
        fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](gint, GIOCondition, gpointer data) -> gboolean {
          auto* c = static_cast<Connection*>(data);
          return c->owner->read_from(c) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
        },
        connection.get());
    connections_.push_back(std::move(connection));
  }
}

// Reads until EAGAIN, and returns true to keep the source while more bytes may follow. At
// end-of-file the buffer is decoded. A read error, or more than 64 KiB of data, drops the
// connection without calling the handler.
bool SingleInstance::read_from(Connection* connection) {
  char chunk[4096];
  bool complete = false;
  bool broken = false;
  for (;;) {
    ssize_t n = ::read(connection->fd, chunk, sizeof chunk);
    if (n > 0) {
      connection->buffer.append(chunk, static_cast<std::size_t>(n));
      if (connection->buffer.size() > kMaxMessage) {
        broken = true;
        break;
      }
      continue;
    }
    if (n == 0) complete = true;
    else if (errno == EINTR) continue;
    else if (errno != EAGAIN) broken = true;
    break;
  }
  if (!complete && !broken) return true;  // the sender has more to say

  std::optional<HandOver> hand_over;
  if (complete) hand_over = decode_hand_over(connection->buffer);
  // The source ends with this callback's answer; forget it so the destructor leaves it alone.
  connection->source = 0;
  ::close(connection->fd);
  // This frees the Connection, so `connection` must not be used past this line. The decoded
  // hand-over is a local copy, which keeps it valid.
  std::erase_if(connections_, [&](const auto& c) { return c.get() == connection; });
  if (hand_over && on_hand_over_) on_hand_over_(*hand_over);
  return false;
}

}  // namespace quorvel
