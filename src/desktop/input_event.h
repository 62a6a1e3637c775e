#pragma once
// Desktop mouse input on its way from the capturing threads (the low-level hook and the polling
// fallback) to the forwarder: the event record and the bounded channel between them.
//
// Thread-safe. Any number of threads send; one thread receives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace desktop {

// A pointer event has a kind ("move", "down", "up", "rdown"; the forwarder may turn "up" into
// "up-icon"); a wheel event has none and carries the wheel rotation in `delta`. The point is in
// physical screen pixels.
struct InputEvent {
    char const* kind = nullptr;  // a constant text, never owned
    std::int32_t delta = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

inline constexpr std::size_t input_channel_capacity = 512;

struct InputChannel;
struct InputSenderToken;

// The sending end. Copies share one end; the channel closes when the last copy goes.
class InputSender {
public:
    // Queues `event` without waiting; false when the channel is full or its receiver is gone.
    bool try_send(InputEvent const& event) const;

private:
    friend std::pair<InputSender, class InputReceiver> make_input_channel(std::size_t capacity);
    std::shared_ptr<InputChannel> m_channel;
    std::shared_ptr<InputSenderToken> m_token;
};

// The receiving end (move-only). Its going away makes every later send fail.
class InputReceiver {
public:
    InputReceiver(InputReceiver&&) = default;
    InputReceiver& operator=(InputReceiver&&) = default;
    ~InputReceiver();
    // Waits, through the process clock and without a time limit, for the next event; nullopt once
    // every sender is gone and nothing is left queued.
    std::optional<InputEvent> recv();
    // The next event if one is queued now.
    std::optional<InputEvent> try_recv();
    // Thread-safe. Something that closes the channel for this receiver when called, from any
    // thread and also after the receiver is gone: the waits above then end as for a closed channel.
    std::function<void()> closer() const;

private:
    friend std::pair<InputSender, InputReceiver> make_input_channel(std::size_t capacity);
    explicit InputReceiver(std::shared_ptr<InputChannel> channel) : m_channel(std::move(channel)) {}
    std::shared_ptr<InputChannel> m_channel;
};

std::pair<InputSender, InputReceiver> make_input_channel(std::size_t capacity = input_channel_capacity);

// The process-wide sending end, empty until set-up stores one. Replacing it drops the old one, so
// the old channel's receiver sees the channel close.
struct InputTx {
    std::mutex lock;
    std::optional<InputSender> sender;
};
extern InputTx INPUT_TX;

void store_input_sender(std::optional<InputSender> sender);

// Queues `event` on INPUT_TX without waiting; dropped silently when no sender is stored or the
// channel is full or closed.
void send_input_event(InputEvent const& event);

}  // namespace desktop
