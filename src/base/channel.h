#pragma once

// Channels from a worker thread to the main thread: one sender, one
// receiver. The receiver never waits and can tell "nothing yet" from "the
// sender is gone", which is how a job that died shows up; the sender learns
// at its next send that the receiver is gone, which is how a worker knows
// its results are no longer wanted.
//
// A job's channel is single-use (make_oneshot: the sender closes after one
// message); a folder's thumbnails come over a stream (make_stream).

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace pelorin {

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::deque<T> queue;
    bool sender_alive = true;
    bool receiver_alive = true;
};

// Move-only holder of one end; `Release` marks that end gone.
template <class T, class Release>
class End {
public:
    End() = default;
    explicit End(std::shared_ptr<Shared<T>> s) : shared_(std::move(s)) {}
    End(End&&) noexcept = default;
    End& operator=(End&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
    ~End() { release(); }

protected:
    void release() {
        if (shared_) {
            Release{}(*shared_);
        }
        shared_.reset();
    }
    std::shared_ptr<Shared<T>> shared_;
};

template <class T>
struct SenderGone {
    void operator()(Shared<T>& s) const {
        std::lock_guard lock(s.mutex);
        s.sender_alive = false;
    }
};

template <class T>
struct ReceiverGone {
    void operator()(Shared<T>& s) const {
        std::deque<T> dropped;  // destroyed outside the lock
        std::lock_guard lock(s.mutex);
        s.receiver_alive = false;
        dropped.swap(s.queue);
    }
};
}  // namespace channel_detail

enum class Received { Nothing, Message, SenderGone };

template <class T>
class StreamSender : public channel_detail::End<T, channel_detail::SenderGone<T>> {
public:
    using channel_detail::End<T, channel_detail::SenderGone<T>>::End;

    // Whether anyone still listens; lets a worker skip work nobody wants.
    bool receiver_alive() const {
        if (!this->shared_) {
            return false;
        }
        std::lock_guard lock(this->shared_->mutex);
        return this->shared_->receiver_alive;
    }

    // False when the receiver is gone; the message is dropped then.
    bool send(T value) {
        if (!this->shared_) {
            return false;
        }
        std::lock_guard lock(this->shared_->mutex);
        if (!this->shared_->receiver_alive) {
            return false;
        }
        this->shared_->queue.push_back(std::move(value));
        return true;
    }

    void close() { this->release(); }
};

template <class T>
class StreamReceiver : public channel_detail::End<T, channel_detail::ReceiverGone<T>> {
public:
    using channel_detail::End<T, channel_detail::ReceiverGone<T>>::End;

    // Never waits. Messages still queued are delivered after the sender ended.
    Received try_receive(std::optional<T>& out) {
        if (!this->shared_) {
            return Received::SenderGone;
        }
        std::lock_guard lock(this->shared_->mutex);
        if (!this->shared_->queue.empty()) {
            out.emplace(std::move(this->shared_->queue.front()));
            this->shared_->queue.pop_front();
            return Received::Message;
        }
        return this->shared_->sender_alive ? Received::Nothing : Received::SenderGone;
    }
};

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(StreamSender<T> s) : sender_(std::move(s)) {}

    // False when the receiver is gone (the message is dropped) or a message
    // was already sent: the sender closes after one send.
    bool send(T value) {
        bool delivered = sender_.send(std::move(value));
        sender_.close();
        return delivered;
    }

private:
    StreamSender<T> sender_;
};

template <class T>
using OneshotReceiver = StreamReceiver<T>;

template <class T>
std::pair<StreamSender<T>, StreamReceiver<T>> make_stream() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {StreamSender<T>(shared), StreamReceiver<T>(shared)};
}

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto [sender, receiver] = make_stream<T>();
    return {OneshotSender<T>(std::move(sender)), std::move(receiver)};
}

}  // namespace pelorin
