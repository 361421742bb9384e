// A test's MQTT subscriber on a real broker (libmosquitto with its own
// network thread): collects every message of a topic filter, reconnects and
// subscribes again after the broker comes back.
#ifndef MQTTSUBSCRIBER_H
#define MQTTSUBSCRIBER_H

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

struct ReceivedMessage {
    std::string topic, payload;
    bool retained = false;
};

// The payloads of the messages on `topic`, in arrival order.
std::vector<std::string> PayloadsOn(const std::vector<ReceivedMessage> &messages,
                                    const std::string &topic);

struct SubscriberOptions {
    // A fixed identifier with a kept session: messages published while it is
    // away (a restarted broker) are queued for it by the broker.
    std::string sessionId;
    std::string caFile; // TLS to the broker with these CA certificates
};

class MqttSubscriber {
public:
    MqttSubscriber();
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber &) = delete;
    MqttSubscriber &operator=(const MqttSubscriber &) = delete;

    // Connects to 127.0.0.1:port and subscribes to `filter` at QoS 1; waits
    // until the subscription is acknowledged.
    bool start(int port, const std::string &filter, const SubscriberOptions &options = {});
    void stop();

    std::vector<ReceivedMessage> messages() const;
    // The payloads received on `topic`, in arrival order.
    std::vector<std::string> payloads(const std::string &topic) const;
    // Waits at most timeoutMs until `done` holds for the messages so far
    // (called with the subscriber's lock held: use its argument only).
    bool waitFor(const std::function<bool(const std::vector<ReceivedMessage> &)> &done,
                 int timeoutMs) const;
    // Waits until at least `count` messages arrived on `topic`.
    bool waitForCount(const std::string &topic, size_t count, int timeoutMs) const;

private:
    static void OnConnect(struct mosquitto *, void *self, int rc);
    static void OnSubscribe(struct mosquitto *, void *self, int mid, int count, const int *granted);
    static void OnMessage(struct mosquitto *, void *self, const struct mosquitto_message *message);

    struct mosquitto *mosq_ = nullptr;
    std::string filter_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedMessage> messages_;
    bool subscribed_ = false;
};

#endif
