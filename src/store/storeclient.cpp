#include "storeclient.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <time.h>

#include "passwordfile.h"

namespace {

const int kKeepAliveS = 30;
const int kQos = 1;
const unsigned kMaxBackOffS = 30;

// A refusal that comes again on every retry: the broker does not accept this
// login or client.
bool RefusalIsFinal(int rc) { return rc == 1 || rc == 2 || rc == 4 || rc == 5; }

// Sleeps the back-off, or less when a signal arrives.
void BackOff(unsigned *delayS)
{
    const timespec wait{time_t(*delayS), 0};
    nanosleep(&wait, nullptr);
    *delayS = std::min(*delayS * 2, kMaxBackOffS);
}

const char *KindName(StoreKind kind)
{
    switch (kind) {
    case StoreKind::Interval:
        return "interval";
    case StoreKind::Hour:
        return "hour";
    case StoreKind::Day:
        return "day";
    default:
        return "status";
    }
}

} // namespace

StoreClient::StoreClient(const StoreConfig &config) : config_(config) { mosquitto_lib_init(); }

StoreClient::~StoreClient()
{
    WipePassword(&config_.password);
    WipePassword(&config_.conninfo);
    if (mosq_)
        mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

void StoreClient::say(const std::string &text)
{
    std::fprintf(stderr, "orvel-store: %s\n", text.c_str());
    std::fflush(stderr);
}

std::string StoreClient::brokerName() const
{
    const MqttUrl &u = config_.url;
    const bool v6 = u.host.find(':') != std::string::npos;
    return (u.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + u.host + "]" : u.host) + ":" +
           std::to_string(u.port);
}

StoreClient::Outcome StoreClient::run(volatile std::sig_atomic_t *stop)
{
    std::string error;
    if (!db_.open(config_.conninfo, &error)) {
        say(error);
        return DatabaseFailed;
    }
    say("database ready, schema version " + std::to_string(db_.databaseVersion()));

    // Threaded: libmosquitto then queues the PUBACK of a message and writes
    // it in the loop, after the message callback returned.
    mosq_ = mosquitto_new(config_.clientId.c_str(), false, this);
    if (!mosq_) {
        say("cannot create the MQTT client");
        return SetupFailed;
    }
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_subscribe_callback_set(mosq_, OnSubscribe);
    mosquitto_message_callback_set(mosq_, OnMessage);
    int rc = MOSQ_ERR_SUCCESS;
    if (!config_.user.empty())
        rc = mosquitto_username_pw_set(mosq_, config_.user.c_str(),
                                       config_.password.empty() ? nullptr
                                                                : config_.password.c_str());
    WipePassword(&config_.password); // libmosquitto holds its own copy
    if (rc == MOSQ_ERR_SUCCESS && config_.url.tls)
        rc = config_.caFile.empty() ? mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                    : mosquitto_tls_set(mosq_, config_.caFile.c_str(), nullptr,
                                                        nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        say(std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc));
        return SetupFailed;
    }

    unsigned delayS = 1;
    while (!*stop) {
        if (!db_.isOpen()) {
            if (!db_.open(config_.conninfo, &error)) {
                if (!outageSaid_)
                    say(error + "; retrying");
                outageSaid_ = true;
                BackOff(&delayS);
                continue;
            }
            say("database connected again");
        }
        linkDropped_ = sessionUp_ = false;
        rc =
            mosquitto_connect_async(mosq_, config_.url.host.c_str(), config_.url.port, kKeepAliveS);
        int failErrno = errno;
        while (rc == MOSQ_ERR_SUCCESS && !*stop && !refused_ && !linkDropped_) {
            rc = mosquitto_loop(mosq_, 1000, 1);
            failErrno = errno;
        }
        if (refused_)
            return BrokerRefused;
        if (*stop)
            break;
        if (sessionUp_)
            delayS = 1;
        if (!linkDropped_ && !outageSaid_) {
            const std::string reason = rc == MOSQ_ERR_ERRNO ? std::strerror(failErrno)
                                       : rc == MOSQ_ERR_EAI ? "the host name is unknown"
                                                            : mosquitto_strerror(rc);
            say((sessionUp_ ? "lost the connection to " : "cannot reach ") + brokerName() + " (" +
                reason + "); retrying");
            outageSaid_ = true;
        }
        mosquitto_disconnect(mosq_);
        BackOff(&delayS);
    }
    disconnect();
    say("stopped; " + std::to_string(stored_) + " messages stored in this run");
    return Stopped;
}

// A normal end: the DISCONNECT follows the PUBACKs of every stored message
// in libmosquitto's queue, so they are all written before the link closes.
void StoreClient::disconnect()
{
    if (mosquitto_disconnect(mosq_) != MOSQ_ERR_SUCCESS)
        return;
    for (int i = 0; i < 20 && mosquitto_loop(mosq_, 50, 1) == MOSQ_ERR_SUCCESS; ++i) {
    }
}

void StoreClient::OnConnect(struct mosquitto *mosq, void *self, int rc)
{
    StoreClient *c = static_cast<StoreClient *>(self);
    if (rc != 0) {
        if (RefusalIsFinal(rc)) {
            c->refused_ = true;
            c->say(c->brokerName() + " refused the connection: " + mosquitto_connack_string(rc));
        } else if (!c->outageSaid_) {
            c->say(c->brokerName() + " refused the connection for now: " +
                   mosquitto_connack_string(rc) + "; retrying");
            c->outageSaid_ = true;
        }
        return;
    }
    std::vector<char *> filters;
    for (std::string &f : c->config_.filters)
        filters.push_back(&f[0]);
    const int sub = mosquitto_subscribe_multiple(mosq, nullptr, int(filters.size()), filters.data(),
                                                 kQos, 0, nullptr);
    if (sub != MOSQ_ERR_SUCCESS) {
        c->dropLink(std::string("cannot subscribe: ") + mosquitto_strerror(sub));
        return;
    }
    c->sessionUp_ = true;
    c->outageSaid_ = false;
}

// Said when the broker has taken the subscription (its SUBACK), not when it
// was sent: from here on a message published on the filters reaches the store.
void StoreClient::OnSubscribe(struct mosquitto *, void *self, int, int count, const int *granted)
{
    StoreClient *c = static_cast<StoreClient *>(self);
    std::string list;
    for (int i = 0; i < count && i < int(c->config_.filters.size()); ++i) {
        // 0x80 is a refusal (the broker's ACL, say); a lower QoS would let
        // messages go without an acknowledgement after their commit.
        if (granted[i] != kQos) {
            c->dropLink("the broker did not grant QoS 1 on " + c->config_.filters[size_t(i)]);
            return;
        }
        list += (list.empty() ? "" : ", ") + c->config_.filters[size_t(i)];
    }
    c->say("connected to " + c->brokerName() + " as " + c->config_.clientId + ", subscribed to " +
           list);
}

void StoreClient::OnMessage(struct mosquitto *, void *self, const struct mosquitto_message *msg)
{
    StoreClient *c = static_cast<StoreClient *>(self);
    if (c->linkDropped_) // the rest of a read after a drop: the broker sends it again
        return;
    const std::string payload =
        msg->payloadlen > 0
            ? std::string(static_cast<const char *>(msg->payload), size_t(msg->payloadlen))
            : std::string();
    c->handle(msg->topic, payload);
}

// Stores the message, or rejects it when it is no row; returns only once the
// database has committed either, or after dropping the link.
void StoreClient::handle(const std::string &topic, const std::string &payload)
{
    const StoreTopic t = SplitStoreTopic(topic);
    if (t.kind == StoreKind::Other)
        return; // live levels and anything else: not kept
    std::string why, error;
    bool stored;
    if (mosquitto_validate_utf8(payload.data(), int(payload.size())) != MOSQ_ERR_SUCCESS) {
        stored = reject(topic, payload, "the payload is no UTF-8 text");
    } else if (t.kind == StoreKind::Status) {
        stored = IsStatusPayload(payload) ? db_.storeStatus(t.meter, payload, &error)
                                          : reject(topic, payload, "no status: online or offline");
    } else {
        StoreRow row;
        if (!ParseStoreRow(t.kind, payload, &row, &why))
            stored = reject(topic, payload, std::string("no ") + KindName(t.kind) + ": " + why);
        else if (db_.store(t.meter, row, &error))
            stored = true;
        else
            stored = db_.dataFault() && reject(topic, payload, "the database refused it: " + error);
    }
    if (stored)
        ++stored_;
    else if (!linkDropped_)
        dropLink("the database did not take a message (" + error + ")");
}

// A message that is no row goes to the rejected table, with one line on
// standard error; acknowledged once that row is committed.
bool StoreClient::reject(const std::string &topic, const std::string &payload,
                         const std::string &why)
{
    std::string error;
    if (!db_.storeRejected(topic, payload, why, &error)) {
        dropLink("cannot keep a rejected message (" + error + ")");
        return false;
    }
    say("rejected a message on " + topic + ": " + why);
    return true;
}

// Closes the socket under libmosquitto: the PUBACK it queued for the
// message in hand is never written, and the broker keeps the message for
// the next connection. The loop then sees the link gone.
void StoreClient::dropLink(const std::string &why)
{
    linkDropped_ = true;
    say(why + "; reconnecting, the broker keeps the message");
    shutdown(mosquitto_socket(mosq_), SHUT_RDWR);
}
