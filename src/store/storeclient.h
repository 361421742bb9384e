// orvel-store's loop: one thread that runs libmosquitto's loop on a kept
// session (fixed client identifier, clean session off, QoS 1) and writes
// each message to the database inside libmosquitto's message callback.
//
// Acknowledging only what is committed: libmosquitto 2.0 has no manual
// acknowledgement. It queues a QoS 1 message's PUBACK when the message is
// read and, with the client marked threaded, writes it only in the loop's
// next write, after the message callback has returned. The callback commits
// the row before it returns; when the database does not take the row it
// shuts the socket down, so that PUBACK never leaves and the broker sends the
// message again on the next connection. A crash anywhere loses nothing, and
// a message sent again adds nothing (ON CONFLICT DO NOTHING).
#ifndef STORECLIENT_H
#define STORECLIENT_H

#include "storedb.h"
#include "storeoptions.h"

#include <csignal>
#include <cstdint>
#include <string>

struct mosquitto;
struct mosquitto_message;

class StoreClient {
public:
    enum Outcome { Stopped, BrokerRefused, DatabaseFailed, SetupFailed };

    explicit StoreClient(const StoreConfig &config);
    ~StoreClient();
    StoreClient(const StoreClient &) = delete;
    StoreClient &operator=(const StoreClient &) = delete;

    // Opens the database, then runs until *stop is set: connects to the
    // broker, stores what arrives, reconnects to both after an outage with a
    // back-off of 1 s doubling to 30 s. Ends early when the first database
    // connection fails (DatabaseFailed) or the broker refuses the login or
    // the client (BrokerRefused). Progress and faults go to standard error,
    // one line each; the connection string and the passwords never do.
    Outcome run(volatile std::sig_atomic_t *stop);

    uint64_t stored() const { return stored_; }

private:
    static void OnConnect(struct mosquitto *, void *self, int rc);
    static void OnSubscribe(struct mosquitto *, void *self, int mid, int count, const int *granted);
    static void OnMessage(struct mosquitto *, void *self, const struct mosquitto_message *msg);

    void handle(const std::string &topic, const std::string &payload);
    bool reject(const std::string &topic, const std::string &payload, const std::string &why);
    void dropLink(const std::string &why);
    void say(const std::string &text);
    std::string brokerName() const;
    void disconnect();

    StoreConfig config_;
    StoreDb db_;
    struct mosquitto *mosq_ = nullptr;
    bool refused_ = false, linkDropped_ = false, sessionUp_ = false, outageSaid_ = false;
    uint64_t stored_ = 0;
};

#endif
