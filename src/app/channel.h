#pragma once

// A single-use channel between a job thread and the main thread: one sender,
// one receiver, at most one message. The receiver can tell "nothing yet"
// from "the sender is gone without a message", which is how a job that died
// shows up.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace pelorin {

namespace channel_detail {
template <class T>
struct Shared {
    std::mutex mutex;
    std::optional<T> message;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace channel_detail

enum class Received { Nothing, Message, SenderGone };

template <class T>
class OneshotSender {
public:
    OneshotSender() = default;
    explicit OneshotSender(std::shared_ptr<channel_detail::Shared<T>> s) : shared_(std::move(s)) {}
    OneshotSender(OneshotSender&&) noexcept = default;
    OneshotSender& operator=(OneshotSender&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    OneshotSender(const OneshotSender&) = delete;
    OneshotSender& operator=(const OneshotSender&) = delete;
    ~OneshotSender() { release(); }

    // False when the receiver is gone (the message is dropped) or a message
    // was already sent; the single-use sender closes after one send.
    bool send(T value) {
        if (!shared_) {
            return false;
        }
        auto shared = std::move(shared_);
        shared_.reset();
        std::lock_guard lock(shared->mutex);
        bool delivered = shared->receiver_alive;
        if (delivered) {
            shared->message.emplace(std::move(value));
        }
        shared->sender_alive = false;
        return delivered;
    }

private:
    void release() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            shared_->sender_alive = false;
        }
        shared_.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
class OneshotReceiver {
public:
    OneshotReceiver() = default;
    explicit OneshotReceiver(std::shared_ptr<channel_detail::Shared<T>> s)
        : shared_(std::move(s)) {}
    OneshotReceiver(OneshotReceiver&&) noexcept = default;
    OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
        if (this != &other) {
            release();
            shared_ = std::move(other.shared_);
        }
        return *this;
    }
    OneshotReceiver(const OneshotReceiver&) = delete;
    OneshotReceiver& operator=(const OneshotReceiver&) = delete;
    ~OneshotReceiver() { release(); }

    // Never waits. With a message, it is moved into `out`.
    Received try_receive(std::optional<T>& out) {
        if (!shared_) {
            return Received::SenderGone;
        }
        std::lock_guard lock(shared_->mutex);
        if (shared_->message) {
            out.emplace(std::move(*shared_->message));
            shared_->message.reset();
            return Received::Message;
        }
        return shared_->sender_alive ? Received::Nothing : Received::SenderGone;
    }

private:
    void release() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            shared_->message.reset();
        }
        shared_.reset();
    }
    std::shared_ptr<channel_detail::Shared<T>> shared_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
    auto shared = std::make_shared<channel_detail::Shared<T>>();
    return {OneshotSender<T>(shared), OneshotReceiver<T>(shared)};
}

}  // namespace pelorin
