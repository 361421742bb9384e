/*
 * Wraps a libmosquitto client whose network thread runs the three static callbacks with this
 * object as user data: a connect subscribes to filter_, the acknowledgement sets subscribed_, and
 * each message is appended to messages_. Those two fields are guarded by mutex_, and changed_
 * wakes start and waitFor whenever either changes. start comes before the other calls, and stop
 * ends the thread before the client is destroyed.
 */
#include "mqttsubscriber.h"

#include <mosquitto.h>

#include <chrono>

namespace {

const int kStartTimeoutMs = 15000;

} // namespace

MqttSubscriber::MqttSubscriber() { mosquitto_lib_init(); }

MqttSubscriber::~MqttSubscriber()
{
    stop();
    mosquitto_lib_cleanup();
}

bool MqttSubscriber::start(int port, const std::string &filter, const SubscriberOptions &options)
{
    filter_ = filter;
    const bool session = !options.sessionId.empty();
    // With an identifier the session is kept (clean session false); without one, libmosquitto
    // makes a random identifier and the session is clean.
    mosq_ = mosquitto_new(session ? options.sessionId.c_str() : nullptr, !session, this);
    if (!mosq_)
        return false;
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
    mosquitto_message_callback_set(mosq_, OnMessage);
    // Reconnects every second, with no backoff, when the broker goes away.
    mosquitto_reconnect_delay_set(mosq_, 1, 1, false);
    if (!options.caFile.empty() && mosquitto_tls_set(mosq_, options.caFile.c_str(), nullptr,
                                                     nullptr, nullptr, nullptr) != MOSQ_ERR_SUCCESS)
        return false;
    // The asynchronous connect lets the network thread make and remake the connection; its
    // keepalive is 30 seconds.
    if (mosquitto_connect_async(mosq_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
        mosquitto_loop_start(mosq_) != MOSQ_ERR_SUCCESS)
        return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // True once the first subscription is acknowledged; false after 15 seconds without one.
    return changed_.wait_for(lock, std::chrono::milliseconds(kStartTimeoutMs),
                             [this] { return subscribed_; });
}

void MqttSubscriber::stop()
{
    if (!mosq_)
        return;
    mosquitto_disconnect(mosq_);
    // Disconnecting first lets the thread's loop end, so loop_stop without force can wait for it.
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
}

std::vector<ReceivedMessage> MqttSubscriber::messages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> PayloadsOn(const std::vector<ReceivedMessage> &messages,
                                    const std::string &topic)
{
    std::vector<std::string> out;
    for (const ReceivedMessage &m : messages)
        if (m.topic == topic)
            out.push_back(m.payload);
    return out;
}

std::vector<std::string> MqttSubscriber::payloads(const std::string &topic) const
{
    return PayloadsOn(messages(), topic);
}

bool MqttSubscriber::waitFor(const std::function<bool(const std::vector<ReceivedMessage> &)> &done,
                             int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate runs under mutex_ on each wakeup, so it reads messages_ without a copy.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return done(messages_); });
}

bool MqttSubscriber::waitForCount(const std::string &topic, size_t count, int timeoutMs) const
{
    return waitFor(
        [&](const std::vector<ReceivedMessage> &all) {
            size_t n = 0;
            for (const ReceivedMessage &m : all)
                n += m.topic == topic;
            return n >= count;
        },
        timeoutMs);
}

void MqttSubscriber::OnConnect(struct mosquitto *mosq, void *self, int rc)
{
    MqttSubscriber *s = static_cast<MqttSubscriber *>(self);
    // Subscribing on each successful connect sets the subscription up again after every reconnect.
    if (rc == 0)
        mosquitto_subscribe(mosq, nullptr, s->filter_.c_str(), 1);
}

void MqttSubscriber::OnSubscribe(struct mosquitto *, void *self, int, int, const int *)
{
    MqttSubscriber *s = static_cast<MqttSubscriber *>(self);
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->subscribed_ = true;
    s->changed_.notify_all();
}

void MqttSubscriber::OnMessage(struct mosquitto *, void *self,
                               const struct mosquitto_message *message)
{
    MqttSubscriber *s = static_cast<MqttSubscriber *>(self);
    ReceivedMessage m;
    m.topic = message->topic;
    m.payload.assign(static_cast<const char *>(message->payload),
                     static_cast<size_t>(message->payloadlen));
    m.retained = message->retain;
    std::lock_guard<std::mutex> lock(s->mutex_);
    s->messages_.push_back(m);
    s->changed_.notify_all();
}
