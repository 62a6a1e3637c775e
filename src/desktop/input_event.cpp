#include "src/desktop/input_event.h"

#include <condition_variable>
#include <deque>

#include "platform/base/clock.h"

namespace desktop {

// A plain mutex-guarded ring: the receive must wait through the process clock so virtual time
// can pass while the forwarder is idle, which no ready-made queue offers.
struct InputChannel {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<InputEvent> queue;
    std::size_t capacity = input_channel_capacity;
    bool senders_gone = false;  // also set when the receiver's closer runs
    bool receiver_gone = false;
};

struct InputSenderToken {
    std::shared_ptr<InputChannel> channel;
    // The flag is set under the mutex so that a receiver cannot check its predicate, miss the
    // change and then sleep through the notification. The token holds its own reference to the
    // channel, which keeps the mutex alive here.
    ~InputSenderToken() {
        {
            std::lock_guard lk(channel->mutex);
            channel->senders_gone = true;
        }
        channel->cv.notify_all();
    }
};

bool InputSender::try_send(InputEvent const& event) const {
    if (!m_channel) return false;
    {
        std::lock_guard lk(m_channel->mutex);
        // Checked under the same lock as the push, so concurrent senders cannot exceed the
        // capacity. A full queue refuses the new event and keeps the old ones: with 512 queued,
        // the 513th is dropped.
        if (m_channel->receiver_gone || m_channel->queue.size() >= m_channel->capacity) return false;
        m_channel->queue.push_back(event);
    }
    m_channel->cv.notify_one();
    return true;
}

InputReceiver::~InputReceiver() {
    // A moved-from receiver has no channel and must not close the one it gave away.
    if (!m_channel) return;
    std::lock_guard lk(m_channel->mutex);
    m_channel->receiver_gone = true;
    m_channel->queue.clear();
}

std::optional<InputEvent> InputReceiver::recv() {
    std::unique_lock lk(m_channel->mutex);
    base::clock().wait_for(lk, m_channel->cv, base::forever_ms,
                           [this] { return !m_channel->queue.empty() || m_channel->senders_gone; });
    if (m_channel->queue.empty()) return std::nullopt;
    InputEvent ev = m_channel->queue.front();
    m_channel->queue.pop_front();
    return ev;
}

std::optional<InputEvent> InputReceiver::try_recv() {
    std::lock_guard lk(m_channel->mutex);
    if (m_channel->queue.empty()) return std::nullopt;
    InputEvent ev = m_channel->queue.front();
    m_channel->queue.pop_front();
    return ev;
}

std::function<void()> InputReceiver::closer() const {
    return [channel = m_channel] {
        {
            std::lock_guard lk(channel->mutex);
            channel->senders_gone = true;
        }
        channel->cv.notify_all();
    };
}

std::pair<InputSender, InputReceiver> make_input_channel(std::size_t capacity) {
    auto channel = std::make_shared<InputChannel>();
    channel->capacity = capacity;
    InputSender tx;
    tx.m_channel = channel;
    // The receiver gets the channel but not the token, so it never keeps the sending end open.
    tx.m_token = std::make_shared<InputSenderToken>();
    tx.m_token->channel = channel;
    return {std::move(tx), InputReceiver(channel)};
}

InputTx INPUT_TX;

void store_input_sender(std::optional<InputSender> sender) {
    std::optional<InputSender> old;
    {
        std::lock_guard lk(INPUT_TX.lock);
        old = std::exchange(INPUT_TX.sender, std::move(sender));
    }
    // `old` goes here, outside the lock: the last copy closes its channel.
}

void send_input_event(InputEvent const& event) {
    std::lock_guard lk(INPUT_TX.lock);
    if (INPUT_TX.sender) (void)INPUT_TX.sender->try_send(event);
}

}  // namespace desktop
