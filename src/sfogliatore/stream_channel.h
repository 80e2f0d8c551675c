#pragma once

// A channel for many messages from one worker thread to the main thread.
// The receiver never waits; the sender learns at its next send that the
// receiver is gone, which is how a worker knows its results are no longer
// wanted.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "src/app/channel.h"

namespace pelorin {

namespace stream_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace stream_detail

template <class T>
class StreamSender {
public:
    StreamSender() = default;
    explicit StreamSender(std::shared_ptr<stream_detail::Shared<T>> s) : shared_(std::move(s)) {}
    StreamSender(StreamSender&&) noexcept = default;
    StreamSender& operator=(StreamSender&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    StreamSender(const StreamSender&) = delete;
    StreamSender& operator=(const StreamSender&) = delete;
    ~StreamSender() { release(); }

    // Whether anyone still listens; lets a worker skip work nobody wants.
    bool receiver_alive() const {
        if (!shared_) {
            return false;
        }
        std::lock_guard lock(shared_->mutex);
        return shared_->receiver_alive;
    }

    // False when the receiver is gone; the message is dropped then.
    bool send(T value) {
        if (!shared_) {
            return false;
        }
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) {
            return false;
        }
        shared_->queue.push_back(std::move(value));
        return true;
    }

private:
    void release() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            shared_->sender_alive = false;
        }
        shared_.reset();
    }
    std::shared_ptr<stream_detail::Shared<T>> shared_;
};

template <class T>
class StreamReceiver {
public:
    StreamReceiver() = default;
    explicit StreamReceiver(std::shared_ptr<stream_detail::Shared<T>> s) : shared_(std::move(s)) {}
    StreamReceiver(StreamReceiver&&) noexcept = default;
    StreamReceiver& operator=(StreamReceiver&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    StreamReceiver(const StreamReceiver&) = delete;
    StreamReceiver& operator=(const StreamReceiver&) = delete;
    ~StreamReceiver() { release(); }

    // Never waits. Messages still queued are delivered after the sender ended.
    Received try_receive(std::optional<T>& out) {
        if (!shared_) {
            return Received::SenderGone;
        }
        std::lock_guard lock(shared_->mutex);
        if (!shared_->queue.empty()) {
            out.emplace(std::move(shared_->queue.front()));
            shared_->queue.pop_front();
            return Received::Message;
        }
        return shared_->sender_alive ? Received::Nothing : Received::SenderGone;
    }

private:
    void release() {
        if (shared_) {
            std::deque<T> dropped;
            {
                std::lock_guard lock(shared_->mutex);
                shared_->receiver_alive = false;
                dropped.swap(shared_->queue);
            }
        }
        shared_.reset();
    }
    std::shared_ptr<stream_detail::Shared<T>> shared_;
};

template <class T>
std::pair<StreamSender<T>, StreamReceiver<T>> make_stream() {
    auto shared = std::make_shared<stream_detail::Shared<T>>();
    return {StreamSender<T>(shared), StreamReceiver<T>(shared)};
}

}  // namespace pelorin
