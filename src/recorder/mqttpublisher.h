// Publishes a recorder's figures to an MQTT broker through libmosquitto. A
// network thread of the publisher runs libmosquitto's loop and does all the
// talking: the recorder's loop only hands over messages and never waits for
// the network. The thread is the publisher's own rather than libmosquitto's
// (mosquitto_loop_start) because that one gives up for good after a failed
// first connection, a TLS fault or a failed host-name look-up; this one keeps
// trying with a back-off of 1 s doubling to 30 s, and stops only for a fault
// that no retry can mend.
//
// Topics under the prefix:
//   status    retained: "online" once connected (and set online), "offline"
//             before every clean disconnect and, as the last will, when the
//             recorder dies or the link drops
//   interval  QoS 1: one JSON object per closed block
//   level     QoS 0: the latest level and peak, at most once a second
//   hour      QoS 1: one JSON object per ended local hour
//   day       QoS 1: one JSON object per ended local day
// and, when asked, retained announcements beside them (Home Assistant's
// discovery configs).
//
// Closed blocks, hours and days wait in one queue, oldest first, until the
// broker acknowledges them (PUBACK), across outages of any length up to seven
// days of each or 4 MB; past that the oldest unsent ones are dropped, counted
// and reported. A few at a time are handed to libmosquitto, which sends them in order and
// after a reconnect sends the unacknowledged ones again, so a block arrives at
// least once and twice only when an acknowledgement was lost on a broken link:
// subscribers de-duplicate on start_utc.
//
// With an outbox (useOutbox: the record folder's intervals files), a few
// blocks wait in memory at most: once more are waiting, the blocks are read
// back from the files after the last one queued, a chunk at a time while
// connected, until the files hold no newer one; the start_utc of the last
// block acknowledged in order is saved as the outbox's mark at most once a
// second and at the end, so the next run sends what this one could not.
#ifndef MQTTPUBLISHER_H
#define MQTTPUBLISHER_H

#include "figures.h"
#include "mqttoutbox.h"
#include "mqttpayload.h"
#include "mqtturl.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct mosquitto;

// The topics the publisher sends to, under the prefix.
enum class MqttTopic { Status, Interval, Level, Hour, Day };
// "PREFIX/status" and so on.
std::string MqttTopicName(const std::string &prefix, MqttTopic topic);
// The longest of them: a prefix is usable when this one is a valid topic.
std::string MqttLongestTopic(const std::string &prefix);

// A message to publish as it stands.
struct MqttMessage {
    std::string topic, payload;
};

struct MqttConfig {
    MqttUrl url;
    std::string caFile;      // mqtts: the CA certificates; empty: the system's store
    std::string topicPrefix; // without the trailing '/'
    std::string clientId;    // empty: libmosquitto makes a random one
    std::string user;        // empty: no login
    std::string password;    // never printed or logged
    int intervalS = 60;      // the run's block length: the queue holds 7 days of blocks
};

// Sets up a new client's login and TLS from the configuration; a
// libmosquitto error code.
int SetUpMqttClient(struct mosquitto *mosq, const MqttConfig &config);

class MqttPublisher {
public:
    typedef void (*MessageFn)(const std::string &text, void *user);

    MqttPublisher();
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Where progress and fault messages go (one line each, no line end);
    // standard error by default. Called from either thread, never with a
    // lock of the publisher held.
    void setMessageSink(MessageFn fn, void *user);

    // Called once, from the network thread, when the publisher meets a fatal
    // fault (see fatal()) after it has been said to the message sink.
    typedef void (*FatalFn)(void *user);
    void setFatalListener(FatalFn fn, void *user);

    // Whether the status says "online" while connected; true by default. A
    // caller that has yet to open what it publishes from sets it false before
    // start() and true once that is open, so a run that cannot start never
    // shows "online". A change is published at once when connected.
    void setOnline(bool online);

    // Retained messages published at QoS 1 at every connection, and again
    // whenever a message on `againTopic` says "online" (a consumer restarted
    // and asks for them). Set before start().
    void setAnnouncements(const std::vector<MqttMessage> &retained, const std::string &againTopic);

    // Starts the network thread and waits at most waitMs for the first
    // connection's outcome. An unreachable broker is no failure: the thread
    // keeps trying. False, with the reason in *error, only for a fault no
    // retry can mend (see fatal()).
    bool start(const MqttConfig &config, int waitMs, std::string *error);

    // Sends the closed blocks from the record folder's intervals files (see
    // MqttOutbox): first those after the folder's mark, then this run's, the
    // first of which starts at runStartMs (UTC). Called after start(), before
    // the first block. False, said to the message sink, when the folder or
    // its mark cannot be used: the blocks then wait in memory.
    bool useOutbox(const std::string &dir, int64_t runStartMs);
    // The files no longer get the blocks (recording stopped): the blocks from
    // now on wait in memory, and the mark stays where it is, so the next run
    // sends again what the files hold after it.
    void endOutbox();

    // Queues a closed block for the interval topic; returns at once.
    void publishInterval(const SpanFigures &block);
    // Queues an ended local hour or day for the hour or day topic, in order
    // with the blocks; returns at once.
    void publishHour(const HourFigures &hour);
    void publishDay(const DayFigures &day);
    // The latest readings at paceMs, a monotonic clock's ms (a wall clock
    // set back must not hold the messages up): sent when a second has passed
    // since the last one sent and the link is up, else dropped (the next
    // reading brings newer figures).
    void offerLevel(const LevelSample &sample, int64_t paceMs);

    // The broker refused the login or the client, or its certificate did not
    // verify: a configuration fault. The publisher then stops trying.
    bool fatal() const;
    std::string fatalReason() const;

    bool connected() const;
    size_t queuedBlocks() const;    // blocks, hours and days not yet acknowledged
    size_t queuedIntervals() const; // the blocks among them
    size_t queuedBytes() const;     // the memory they hold
    uint64_t droppedBlocks() const; // dropped because the queue was full

    // A normal end: waits at most drainMs for the queue to be acknowledged
    // when connected, publishes a retained "offline" (waiting at most a
    // second for the broker to take it) and disconnects. A connection still
    // being made is dropped at once: the end waits on the network no longer
    // than that. The destructor ends so too when stop() was not called.
    void stop(int drainMs);

private:
    // A closed block keeps its figures until it is handed over (its JSON is
    // larger); a block read back from the files, an hour and a day their
    // JSON, and the block its start_utc (its place in the files).
    struct Pending {
        MqttTopic topic = MqttTopic::Interval;
        SpanFigures block;
        std::string json;
        std::string key;
        int mid = 0; // 0 until handed to libmosquitto
        bool acked = false;
    };
    static size_t bytesOf(const Pending &p)
    {
        return sizeof(Pending) + (p.json.empty() ? 0 : p.json.capacity()) +
               (p.key.empty() ? 0 : p.key.capacity());
    }

    static void OnConnect(struct mosquitto *, void *self, int rc);
    static void OnDisconnect(struct mosquitto *, void *self, int rc);
    static void OnPublish(struct mosquitto *, void *self, int mid);
    static void OnMessage(struct mosquitto *, void *self, const struct mosquitto_message *message);
    static void OnLog(struct mosquitto *, void *self, int level, const char *text);

    void run();
    bool abandoned() const;
    // stop() but silent: the closed blocks not delivered, and the hours and
    // days in *undeliveredRows.
    size_t end(int drainMs, size_t *undeliveredRows = nullptr);
    void reportFailure(int rc, int connectErrno);
    void backOff(unsigned *delayS);
    bool takeTlsFaultLocked();
    void say(const std::string &text);
    void sayFatal(const std::string &text);
    bool leftToFilesLocked(const std::string &key);
    void queue(Pending p);
    bool dropOldestUnsentLocked(const bool *block);
    void pushLocked(Pending p);
    void popAckedLocked();
    void handOverLocked();
    void refillLocked();
    bool outboxOpenLocked() const { return outbox_ && !outboxEnded_; }
    void saveMark(bool now);
    void announceLocked();
    bool waitFor(std::unique_lock<std::mutex> &lock, int ms, bool (MqttPublisher::*done)() const);
    bool startSettled() const { return connected_ || fatal_ || attemptFailed_; }
    bool drained() const { return (queue_.empty() && !fromFiles_) || !connected_; }
    bool offlineAcked() const { return offlineMid_ == 0 || !connected_; }
    std::string brokerName() const;

    MqttConfig config_;
    std::string statusTopic_, intervalTopic_, levelTopic_, hourTopic_, dayTopic_;
    std::vector<MqttMessage> announcements_;
    std::string announceAgainTopic_; // empty: none
    struct mosquitto *mosq_ = nullptr;
    std::thread thread_;
    MessageFn sink_;
    void *sinkUser_ = nullptr;
    FatalFn fatalFn_ = nullptr;
    void *fatalUser_ = nullptr;

    mutable std::mutex mutex_; // guards everything below; both threads use it
    std::condition_variable changed_;
    std::deque<Pending> queue_;
    size_t handed_ = 0;     // the queue's first handed_ entries are with libmosquitto
    size_t queuedRows_ = 0; // hours and days in the queue; the rest are blocks
    size_t queuedBytes_ = 0;
    size_t maxQueued_ = 1; // blocks
    size_t window_ = 1;
    uint64_t dropped_ = 0, droppedInOutage_ = 0;
    bool connected_ = false, attemptFailed_ = false, outageReported_ = false;
    bool fatal_ = false, stopping_ = false, sessionUp_ = false, online_ = true;
    std::chrono::steady_clock::time_point stoppedAt_;
    std::string fatalReason_;
    int offlineMid_ = 0;
    bool levelSent_ = false;
    int64_t lastLevelMs_ = 0;

    // The outbox: blocks come from the files while fromFiles_, after
    // lastQueued_, until the files reach newestClosed_. ackedKey_ is the last
    // block acknowledged in order, savedMark_ the one in the mark file.
    std::unique_ptr<MqttOutbox> outbox_;
    bool outboxEnded_ = false, fromFiles_ = false, markFaultSaid_ = false;
    std::string lastQueued_, newestClosed_, ackedKey_, savedMark_;
    std::string outboxFault_; // said by the network thread outside the lock
    std::chrono::steady_clock::time_point markSavedAt_;

    std::mutex tlsMutex_; // a leaf lock: taken inside libmosquitto's log callback
    std::string tlsError_;
};

#endif
