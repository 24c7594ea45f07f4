#include "brightness/worker.hpp"

#include <atomic>
#include <algorithm>
#include <vector>

#include "common/thread_pool.hpp"
#include "common/channel.hpp"

namespace quorvel {
namespace {

using ReplyChannel = Channel<std::optional<std::uint32_t>>;
constexpr std::chrono::milliseconds kReplyLook{20};

struct BrightnessRequest {
  enum class Kind { Get, Set, Stop } kind;
  std::uint32_t percent = 0;                    // set
  std::shared_ptr<ReplyChannel::Sender> reply;  // get: where the reading goes
};
using RequestChannel = Channel<BrightnessRequest>;

}  // namespace

struct BrightnessWorker::State {
  BrightnessOpener open;
  const Clock& clock;
  RequestChannel::Sender sender;
  RequestChannel::Receiver receiver;
  std::atomic<std::uint64_t> queued{0};

  State(BrightnessOpener o, const Clock& c, std::pair<RequestChannel::Sender, RequestChannel::Receiver> ends)
      : open(std::move(o)), clock(c), sender(std::move(ends.first)), receiver(std::move(ends.second)) {}

  std::unique_ptr<BrightnessSession> open_backend() {
    std::unique_ptr<BrightnessSession> backend = open ? open() : nullptr;
    return backend;
  }

  // The worker's loop: runs until a stop request.
  void run() {
    std::unique_ptr<BrightnessSession> backend;
    (void)run_loop_step([&] { backend = open_backend(); });
    auto opened_at = clock.monotonic();
    for (;;) {
      std::optional<BrightnessRequest> first;
      while (!first) first = receiver.receive_for(std::chrono::hours(1));
      std::vector<BrightnessRequest> batch{std::move(*first)};
      while (std::optional<BrightnessRequest> more = receiver.try_receive()) batch.push_back(std::move(*more));
      const bool stop = std::any_of(batch.begin(), batch.end(),
                                    [](const BrightnessRequest& r) { return r.kind == BrightnessRequest::Kind::Stop; });
      // A batch whose backend fails by throwing is dropped like a failed one (an unanswered get
      // times out); the worker goes on with the next.
      (void)run_loop_step([&] { serve(batch, backend, opened_at); });
      if (stop) return;
    }
  }

  // One batch of requests: the gets answered, the last set applied.
  void serve(std::vector<BrightnessRequest>& batch, std::unique_ptr<BrightnessSession>& backend,
             std::chrono::steady_clock::time_point& opened_at) {
    // A monitor attached while the worker was idle becomes reachable on the next request.
    if (clock.monotonic() - opened_at > kBackendReopenAfter) {
      backend = open_backend();
      opened_at = clock.monotonic();
    }
    std::optional<std::uint32_t> pending;
    for (BrightnessRequest& request : batch) {
      if (request.kind == BrightnessRequest::Kind::Set) {
        pending = request.percent;
      } else if (request.kind == BrightnessRequest::Kind::Get) {
        std::optional<std::uint32_t> value = backend ? backend->get_brightness_percent() : std::nullopt;
        // A backend that reached no display at all would be opened again to the same nothing,
        // unless a display came meanwhile, which the periodic reopening above finds. Opening it
        // for every reading would probe every bus and display each time the page polls (every
        // 2 s while the Home page is the current one, collapsed or not).
        if (!value && (!backend || backend->reaches_a_display())) {
          backend = open_backend();
          value = backend ? backend->get_brightness_percent() : std::nullopt;
        }
        request.reply->send(value);
      }
    }
    if (pending) {
      const bool ok = backend && backend->set_brightness_percent(*pending);
      if (!ok) {
        backend = open_backend();
        if (backend) (void)backend->set_brightness_percent(*pending);
      }
    }
  }
};

BrightnessWorker::BrightnessWorker(BrightnessOpener open, const Clock& clock, std::chrono::milliseconds reply_wait)
    : state_(std::make_shared<State>(std::move(open), clock, RequestChannel::make())), reply_wait_(reply_wait) {}

BrightnessWorker::~BrightnessWorker() {
  if (thread_.joinable()) {
    state_->sender.send({BrightnessRequest::Kind::Stop});
    thread_.join();
  }
}

void BrightnessWorker::ensure_started() {
  std::call_once(started_, [this] { thread_ = std::thread([state = state_] {
    name_this_thread("brightness");
    state->run();
  }); });
}

std::optional<std::uint32_t> BrightnessWorker::query_brightness_percent() {
  ensure_started();
  // The reply wait runs on the worker's clock, looked at every kReplyLook: that clock alone says
  // when a reading is given up.
  const auto deadline = state_->clock.monotonic() + reply_wait_;
  auto [reply_sender, reply_receiver] = ReplyChannel::make();
  state_->sender.send(
      {BrightnessRequest::Kind::Get, 0, std::make_shared<ReplyChannel::Sender>(std::move(reply_sender))});
  state_->queued.fetch_add(1);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - state_->clock.monotonic());
    std::optional<std::optional<std::uint32_t>> answer =
        left.count() > 0 ? reply_receiver.receive_for(std::min(left, kReplyLook)) : reply_receiver.try_receive();
    if (answer) return *answer;
    if (left.count() <= 0) return std::nullopt;
  }
}

void BrightnessWorker::request_set(std::uint32_t percent) {
  ensure_started();
  state_->sender.send({BrightnessRequest::Kind::Set, std::min<std::uint32_t>(percent, 100)});
  state_->queued.fetch_add(1);
}

std::uint64_t BrightnessWorker::requests_queued() const { return state_->queued.load(); }

}  // namespace quorvel
