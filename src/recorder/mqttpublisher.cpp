#include "mqttpublisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "passwordfile.h"
#include "periodlevels.h"

namespace {

const int kKeepAliveS = 30;
const size_t kMaxWindow = 10; // blocks with libmosquitto at once, far below its 20 in flight
const int64_t kLevelPaceMs = 1000;
const int kOfflineWaitMs = 1000;
// A stopping publisher's link that is up gets this long to send its DISCONNECT.
const auto kDisconnectGrace = std::chrono::milliseconds(500);
// Hours and days queued at most, beside the blocks: seven days of hours (25
// on a day the clocks go back) and their days, with a run's cut-short ones.
const size_t kMaxQueuedRows = 7 * 25 + 8;
// The queue's memory at most, whatever the interval.
const size_t kMaxQueuedBytes = 4 * 1024 * 1024;
// With an outbox: blocks waiting in memory at most before they are left to
// the files, and how few make the publisher read more from them.
const size_t kOutboxRoom = 2 * kMaxWindow;
const size_t kOutboxRefillBelow = kMaxWindow;
// The mark is saved at most this often (a fsync and a rename).
const auto kMarkEvery = std::chrono::seconds(1);

// Each topic's name under the prefix, in MqttTopic's order.
const char *const kTopicSuffixes[] = {"/status", "/interval", "/level", "/hour", "/day"};

const char kOnline[] = "online";
const char kOffline[] = "offline";

void WriteToStderr(const std::string &text, void *) { std::fprintf(stderr, "%s\n", text.c_str()); }

// A refusal that comes again on every retry: the broker does not accept this
// login or client. 3 (server unavailable) is passing and retried.
bool RefusalIsFinal(int rc) { return rc == 1 || rc == 2 || rc == 4 || rc == 5; }

// libmosquitto reports TLS faults only in its log. A certificate that does
// not verify is the operator's to mend, like a wrong password.
bool IsCertificateFault(const char *text)
{
    return std::strstr(text, "certificate verify failed") != nullptr ||
           std::strstr(text, "Unable to load CA certificates") != nullptr;
}

} // namespace

std::string MqttTopicName(const std::string &prefix, MqttTopic topic)
{
    return prefix + kTopicSuffixes[int(topic)];
}

std::string MqttLongestTopic(const std::string &prefix)
{
    std::string longest;
    for (const char *suffix : kTopicSuffixes)
        if (prefix.size() + std::strlen(suffix) > longest.size())
            longest = prefix + suffix;
    return longest;
}

int SetUpMqttClient(struct mosquitto *mosq, const MqttConfig &config)
{
    int rc = MOSQ_ERR_SUCCESS;
    if (!config.user.empty())
        rc = mosquitto_username_pw_set(mosq, config.user.c_str(),
                                       config.password.empty() ? nullptr : config.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && config.url.tls) {
        if (config.caFile.empty())
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq, config.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    return rc;
}

MqttPublisher::MqttPublisher() : sink_(WriteToStderr) { mosquitto_lib_init(); }

// Ends as stop() does but says nothing: the message sink may be gone.
MqttPublisher::~MqttPublisher()
{
    end(0);
    if (mosq_)
        mosquitto_destroy(mosq_);
    mosquitto_lib_cleanup();
}

void MqttPublisher::setMessageSink(MessageFn fn, void *user)
{
    sink_ = fn ? fn : WriteToStderr;
    sinkUser_ = user;
}

void MqttPublisher::setFatalListener(FatalFn fn, void *user)
{
    fatalFn_ = fn;
    fatalUser_ = user;
}

void MqttPublisher::setOnline(bool online)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (online == online_)
        return;
    online_ = online;
    const char *status = online ? kOnline : kOffline;
    if (connected_)
        mosquitto_publish(mosq_, nullptr, statusTopic_.c_str(), int(std::strlen(status)), status, 1,
                          true);
}

void MqttPublisher::setAnnouncements(const std::vector<MqttMessage> &retained,
                                     const std::string &againTopic)
{
    std::lock_guard<std::mutex> lock(mutex_);
    announcements_ = retained;
    announceAgainTopic_ = againTopic;
}

void MqttPublisher::announceLocked()
{
    for (const MqttMessage &m : announcements_)
        mosquitto_publish(mosq_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), 1, true);
}

void MqttPublisher::say(const std::string &text) { sink_("mqtt: " + text, sinkUser_); }

void MqttPublisher::sayFatal(const std::string &text)
{
    say(text);
    if (fatalFn_)
        fatalFn_(fatalUser_);
}

std::string MqttPublisher::brokerName() const
{
    const MqttUrl &u = config_.url;
    const bool v6 = u.host.find(':') != std::string::npos;
    return (u.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + u.host + "]" : u.host) + ":" +
           std::to_string(u.port);
}

bool MqttPublisher::start(const MqttConfig &config, int waitMs, std::string *error)
{
    config_ = config;
    WipePassword(&config_.password); // libmosquitto takes the caller's
    statusTopic_ = MqttTopicName(config.topicPrefix, MqttTopic::Status);
    intervalTopic_ = MqttTopicName(config.topicPrefix, MqttTopic::Interval);
    levelTopic_ = MqttTopicName(config.topicPrefix, MqttTopic::Level);
    hourTopic_ = MqttTopicName(config.topicPrefix, MqttTopic::Hour);
    dayTopic_ = MqttTopicName(config.topicPrefix, MqttTopic::Day);
    const int interval = config.intervalS > 0 ? config.intervalS : 1;
    maxQueued_ = (7 * 86400 + interval - 1) / interval;
    window_ = std::max<size_t>(1, std::min(kMaxWindow, maxQueued_ / 2));

    mosq_ = mosquitto_new(config.clientId.empty() ? nullptr : config.clientId.c_str(), true, this);
    if (!mosq_) {
        *error = "cannot create the MQTT client";
        return false;
    }
    mosquitto_connect_callback_set(mosq_, OnConnect);
    mosquitto_disconnect_callback_set(mosq_, OnDisconnect);
    mosquitto_publish_callback_set(mosq_, OnPublish);
    mosquitto_log_callback_set(mosq_, OnLog);
    mosquitto_threaded_set(mosq_, true);

    mosquitto_message_callback_set(mosq_, OnMessage);

    int rc =
        mosquitto_will_set(mosq_, statusTopic_.c_str(), sizeof kOffline - 1, kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = SetUpMqttClient(mosq_, config);
    if (rc != MOSQ_ERR_SUCCESS) {
        *error = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }

    thread_ = std::thread(&MqttPublisher::run, this);

    std::unique_lock<std::mutex> lock(mutex_);
    waitFor(lock, waitMs, &MqttPublisher::startSettled);
    if (fatal_) {
        *error = fatalReason_;
        return false;
    }
    return true;
}

// The network thread: connects, runs libmosquitto's loop while the link
// holds, and after a failure waits 1 s, doubling up to 30 s, before the next
// attempt; a link that was up starts the back-off again at 1 s. The connection
// is made inside the loop (a blocking connect to an address that drops
// packets would hold the thread for minutes), so a stop is seen within the
// loop's second.
void MqttPublisher::run()
{
    unsigned delayS = 1;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || fatal_)
                return;
            sessionUp_ = false;
        }
        {
            std::lock_guard<std::mutex> tls(tlsMutex_);
            tlsError_.clear();
        }
        int rc =
            mosquitto_connect_async(mosq_, config_.url.host.c_str(), config_.url.port, kKeepAliveS);
        int failErrno = errno;
        while (rc == MOSQ_ERR_SUCCESS && !abandoned()) {
            rc = mosquitto_loop(mosq_, 1000, 1);
            failErrno = errno;
            std::string fault;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                refillLocked();
                fault.swap(outboxFault_);
            }
            if (!fault.empty())
                say(fault);
            saveMark(false);
        }
        reportFailure(rc, failErrno);
        backOff(&delayS);
    }
}

// A stopping publisher waits for nothing the broker may never give: a link
// that is not up is left at once, one that is up once its grace is over.
bool MqttPublisher::abandoned() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_ &&
           (!connected_ || std::chrono::steady_clock::now() - stoppedAt_ >= kDisconnectGrace);
}

// After a failed attempt or a lost link: a certificate fault ends the
// publisher; anything else is said once per outage.
void MqttPublisher::reportFailure(int rc, int connectErrno)
{
    std::string message;
    bool fatalNow = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        connected_ = false;
        if (takeTlsFaultLocked()) {
            message = fatalReason_;
            fatalNow = true;
        } else if (!fatal_ && !stopping_ && !outageReported_) {
            const std::string reason = rc == MOSQ_ERR_ERRNO ? std::strerror(connectErrno)
                                       : rc == MOSQ_ERR_EAI ? "the host name is unknown"
                                                            : mosquitto_strerror(rc);
            message = (sessionUp_ ? "lost the connection to " : "cannot reach ") + brokerName() +
                      " (" + reason + "); recording goes on, retrying";
            outageReported_ = true;
        }
    }
    if (fatalNow)
        sayFatal(message);
    else if (!message.empty())
        say(message);
    std::lock_guard<std::mutex> lock(mutex_);
    attemptFailed_ = true;
    changed_.notify_all();
}

// A certificate fault logged during the attempt makes the publisher's fault
// fatal; true when it did.
bool MqttPublisher::takeTlsFaultLocked()
{
    std::lock_guard<std::mutex> tls(tlsMutex_);
    if (tlsError_.empty() || fatal_)
        return false;
    fatal_ = true;
    fatalReason_ = "the TLS connection to " + brokerName() + " failed: " + tlsError_;
    return true;
}

// Waits the back-off delay, or less when the publisher stops.
void MqttPublisher::backOff(unsigned *delayS)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (sessionUp_)
        *delayS = 1;
    changed_.wait_for(lock, std::chrono::seconds(*delayS), [this] { return stopping_ || fatal_; });
    *delayS = std::min(*delayS * 2, 30u);
}

bool MqttPublisher::waitFor(std::unique_lock<std::mutex> &lock, int ms,
                            bool (MqttPublisher::*done)() const)
{
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return (this->*done)(); });
}

bool MqttPublisher::useOutbox(const std::string &dir, int64_t runStartMs)
{
    std::unique_ptr<MqttOutbox> outbox(new MqttOutbox);
    std::string error;
    if (!outbox->open(dir, config_.topicPrefix, runStartMs, &error)) {
        say(error + "; the blocks wait in memory");
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    lastQueued_ = savedMark_ = outbox->mark();
    fromFiles_ = true;
    outbox_ = std::move(outbox);
    return true;
}

void MqttPublisher::endOutbox()
{
    std::lock_guard<std::mutex> lock(mutex_);
    outboxEnded_ = true;
    fromFiles_ = false;
}

void MqttPublisher::publishInterval(const SpanFigures &block)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (leftToFilesLocked(FormatUtcMs(block.startMs)))
            return;
    }
    Pending p;
    p.block = block;
    queue(std::move(p));
}

// With the outbox, a block the files hold is read back from them once the
// blocks before it are sent: when those come from the files already, or when
// enough wait in memory.
bool MqttPublisher::leftToFilesLocked(const std::string &key)
{
    if (!outboxOpenLocked())
        return false;
    newestClosed_ = key;
    if (fromFiles_ || queue_.size() - queuedRows_ >= kOutboxRoom) {
        fromFiles_ = true;
        return true;
    }
    lastQueued_ = key;
    return false;
}

void MqttPublisher::publishHour(const HourFigures &hour)
{
    Pending p;
    p.topic = MqttTopic::Hour;
    p.json = HourJson(hour);
    queue(std::move(p));
}

void MqttPublisher::publishDay(const DayFigures &day)
{
    Pending p;
    p.topic = MqttTopic::Day;
    p.json = DayJson(day);
    queue(std::move(p));
}

void MqttPublisher::queue(Pending pending)
{
    bool firstDrop = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (fatal_)
            return;
        const bool block = pending.topic == MqttTopic::Interval;
        pushLocked(std::move(pending));
        const uint64_t before = dropped_;
        const bool full =
            block ? queue_.size() - queuedRows_ > maxQueued_ : queuedRows_ > kMaxQueuedRows;
        // The oldest unsent one of its kind makes room; any oldest unsent
        // ones when the queue's memory is over its bound.
        if (full)
            dropOldestUnsentLocked(&block);
        while (queuedBytes_ > kMaxQueuedBytes && dropOldestUnsentLocked(nullptr)) {
        }
        firstDrop = dropped_ > before && droppedInOutage_ == 0;
        droppedInOutage_ += dropped_ - before;
        handOverLocked();
    }
    if (firstDrop)
        say("the broker has been unreachable for 7 days of blocks or 4 MB of them: the oldest "
            "unsent blocks are being dropped");
}

void MqttPublisher::pushLocked(Pending pending)
{
    queuedRows_ += pending.topic != MqttTopic::Interval;
    queuedBytes_ += bytesOf(pending);
    queue_.push_back(std::move(pending));
}

// The oldest entry not yet with libmosquitto, of the kind `block` says (a
// block or not; any when null); false when there is none.
bool MqttPublisher::dropOldestUnsentLocked(const bool *block)
{
    for (size_t i = handed_; i < queue_.size(); ++i) {
        const Pending &p = queue_[i];
        const bool isBlock = p.topic == MqttTopic::Interval;
        if (block && isBlock != *block)
            continue;
        queuedRows_ -= !isBlock;
        queuedBytes_ -= bytesOf(p);
        queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
        ++dropped_;
        return true;
    }
    return false;
}

// Acknowledged entries leave the queue from its front, so ackedKey_ is a
// block whose predecessors were all acknowledged too.
void MqttPublisher::popAckedLocked()
{
    while (!queue_.empty() && queue_.front().acked) {
        const Pending &p = queue_.front();
        if (p.topic == MqttTopic::Interval)
            ackedKey_ = p.key.empty() ? FormatUtcMs(p.block.startMs) : p.key;
        queuedRows_ -= p.topic != MqttTopic::Interval;
        queuedBytes_ -= bytesOf(p);
        queue_.pop_front();
        --handed_;
    }
}

// While the blocks come from the files and the link is up, keeps a few of
// them queued; once the files hold nothing newer than the last queued, and
// that is the newest closed block, new blocks queue in memory again.
void MqttPublisher::refillLocked()
{
    if (!fromFiles_ || !connected_ || queue_.size() - queuedRows_ >= kOutboxRefillBelow)
        return;
    const size_t wanted = kOutboxRoom - (queue_.size() - queuedRows_);
    std::vector<MqttOutbox::Row> rows;
    std::string error;
    if (!outbox_->readAfter(lastQueued_, wanted, &rows, &error)) {
        // The mark stays: the next run tries the files again.
        outboxEnded_ = true;
        fromFiles_ = false;
        outboxFault_ = error + "; the next blocks wait in memory";
    }
    for (MqttOutbox::Row &row : rows) {
        Pending p;
        p.json = std::move(row.json);
        p.key = std::move(row.key);
        lastQueued_ = p.key;
        pushLocked(std::move(p));
    }
    if (rows.size() < wanted && lastQueued_ >= newestClosed_)
        fromFiles_ = false;
    handOverLocked();
}

// Saves the last block acknowledged in order as the outbox's mark, at most
// once a second unless `now`. Only the network thread calls it, and the end
// once that is over; the file is written without the lock held.
void MqttPublisher::saveMark(bool now)
{
    MqttOutbox *outbox;
    std::string key;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto t = std::chrono::steady_clock::now();
        if (!outboxOpenLocked() || ackedKey_ <= savedMark_ ||
            (!now && t - markSavedAt_ < kMarkEvery))
            return;
        markSavedAt_ = t;
        outbox = outbox_.get();
        key = ackedKey_;
    }
    std::string error;
    const bool saved = outbox->saveMark(key, &error);
    bool sayIt = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (saved)
            savedMark_ = key;
        sayIt = !saved && !markFaultSaid_;
        markFaultSaid_ = markFaultSaid_ || !saved;
    }
    if (sayIt)
        say(error + "; a restart would send some blocks again");
}

// Gives libmosquitto the next blocks, hours and days in order while fewer
// than the window are with it. libmosquitto keeps a QoS 1 message until its
// PUBACK, also over a lost connection, and sends it again after reconnecting.
void MqttPublisher::handOverLocked()
{
    while (handed_ < window_ && handed_ < queue_.size()) {
        Pending &p = queue_[handed_];
        const std::string json = p.json.empty() ? IntervalJson(p.block) : p.json;
        const std::string &topic = p.topic == MqttTopic::Interval ? intervalTopic_
                                   : p.topic == MqttTopic::Hour   ? hourTopic_
                                                                  : dayTopic_;
        int mid = 0;
        const int rc = mosquitto_publish(mosq_, &mid, topic.c_str(), static_cast<int>(json.size()),
                                         json.data(), 1, false);
        // NO_CONN: queued all the same, for sending once connected.
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
            return;
        p.mid = mid;
        ++handed_;
    }
}

// Only while connected: a live reading is worth nothing later.
void MqttPublisher::offerLevel(const LevelSample &sample, int64_t paceMs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_ || (levelSent_ && paceMs - lastLevelMs_ < kLevelPaceMs))
        return;
    lastLevelMs_ = paceMs;
    levelSent_ = true;
    const std::string json = LevelJson(sample);
    mosquitto_publish(mosq_, nullptr, levelTopic_.c_str(), static_cast<int>(json.size()),
                      json.data(), 0, false);
}

bool MqttPublisher::fatal() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fatal_;
}

std::string MqttPublisher::fatalReason() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fatalReason_;
}

bool MqttPublisher::connected() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connected_;
}

size_t MqttPublisher::queuedBlocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

size_t MqttPublisher::queuedIntervals() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size() - queuedRows_;
}

size_t MqttPublisher::queuedBytes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queuedBytes_;
}

uint64_t MqttPublisher::droppedBlocks() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}

void MqttPublisher::stop(int drainMs)
{
    size_t undeliveredRows = 0;
    const size_t undelivered = end(drainMs, &undeliveredRows);
    if (fromFiles_)
        say("closed blocks were not delivered to " + brokerName() + ": those after " + savedMark_ +
            " wait in the intervals files for the next run");
    else if (undelivered > 0)
        say(std::to_string(undelivered) + " closed blocks were not delivered to " + brokerName());
    if (undeliveredRows > 0)
        say(std::to_string(undeliveredRows) + " hours and days were not delivered to " +
            brokerName());
}

size_t MqttPublisher::end(int drainMs, size_t *undeliveredRows)
{
    if (!thread_.joinable())
        return 0;
    size_t undelivered = 0, rows = 0; // blocks; hours and days
    {
        std::unique_lock<std::mutex> lock(mutex_);
        waitFor(lock, drainMs, &MqttPublisher::drained);
        if (connected_) {
            mosquitto_publish(mosq_, &offlineMid_, statusTopic_.c_str(), sizeof kOffline - 1,
                              kOffline, 1, true);
            waitFor(lock, kOfflineWaitMs, &MqttPublisher::offlineAcked);
        }
        for (const Pending &p : queue_)
            ++(p.topic == MqttTopic::Interval ? undelivered : rows);
        stopping_ = true;
        stoppedAt_ = std::chrono::steady_clock::now();
        changed_.notify_all();
    }
    // A normal DISCONNECT: the broker drops the last will, "offline" stands.
    mosquitto_disconnect(mosq_);
    thread_.join();
    saveMark(true);
    if (undeliveredRows)
        *undeliveredRows = rows;
    return undelivered;
}

void MqttPublisher::OnConnect(struct mosquitto *mosq, void *self, int rc)
{
    MqttPublisher *p = static_cast<MqttPublisher *>(self);
    std::string message;
    {
        std::lock_guard<std::mutex> lock(p->mutex_);
        if (rc == 0) {
            p->connected_ = true;
            p->attemptFailed_ = false;
            if (p->online_)
                mosquitto_publish(mosq, nullptr, p->statusTopic_.c_str(), sizeof kOnline - 1,
                                  kOnline, 1, true);
            p->announceLocked();
            // A clean session: the subscription is made again at every connection.
            if (!p->announceAgainTopic_.empty())
                mosquitto_subscribe(mosq, nullptr, p->announceAgainTopic_.c_str(), 1);
            message = "connected to " + p->brokerName();
            if (p->droppedInOutage_ > 0)
                message += "; " + std::to_string(p->droppedInOutage_) +
                           " of the oldest blocks were dropped while it was unreachable";
            if (p->fromFiles_)
                message += "; sending the closed blocks after " +
                           std::max(p->ackedKey_, p->savedMark_) + " from the intervals files";
            else if (!p->queue_.empty())
                message += "; sending " + std::to_string(p->queue_.size()) + " closed blocks";
            p->droppedInOutage_ = 0;
            p->outageReported_ = false;
            p->sessionUp_ = true;
            p->refillLocked();
        } else if (RefusalIsFinal(rc)) {
            p->fatal_ = true;
            p->fatalReason_ =
                p->brokerName() + " refused the connection: " + mosquitto_connack_string(rc);
            message = p->fatalReason_;
            mosquitto_disconnect(mosq); // no retries: the same refusal would come back
        } else {
            if (!p->outageReported_)
                message = p->brokerName() +
                          " refused the connection for now: " + mosquitto_connack_string(rc) +
                          "; recording goes on, retrying";
            p->outageReported_ = true;
        }
    }
    if (rc != 0 && RefusalIsFinal(rc))
        p->sayFatal(message);
    else if (!message.empty())
        p->say(message);
    std::lock_guard<std::mutex> lock(p->mutex_);
    p->attemptFailed_ = p->attemptFailed_ || rc != 0;
    p->changed_.notify_all();
}

// The link is down; run() reports why once libmosquitto's loop returns.
void MqttPublisher::OnDisconnect(struct mosquitto *, void *self, int)
{
    MqttPublisher *p = static_cast<MqttPublisher *>(self);
    std::lock_guard<std::mutex> lock(p->mutex_);
    p->connected_ = false;
    p->changed_.notify_all();
}

void MqttPublisher::OnPublish(struct mosquitto *, void *self, int mid)
{
    MqttPublisher *p = static_cast<MqttPublisher *>(self);
    std::lock_guard<std::mutex> lock(p->mutex_);
    if (mid == p->offlineMid_)
        p->offlineMid_ = 0;
    for (size_t i = 0; i < p->handed_; ++i) {
        Pending &pending = p->queue_[i];
        if (pending.mid == mid && !pending.acked) {
            pending.acked = true;
            pending.mid = 0;
            p->popAckedLocked();
            p->refillLocked();
            p->handOverLocked();
            break;
        }
    }
    p->changed_.notify_all();
}

// The only subscription is the announcements' topic.
void MqttPublisher::OnMessage(struct mosquitto *, void *self,
                              const struct mosquitto_message *message)
{
    MqttPublisher *p = static_cast<MqttPublisher *>(self);
    const std::string payload(static_cast<const char *>(message->payload),
                              size_t(message->payloadlen));
    std::lock_guard<std::mutex> lock(p->mutex_);
    if (payload == kOnline && message->topic == p->announceAgainTopic_)
        p->announceLocked();
}

// Runs inside libmosquitto, possibly with its locks held: it takes only the
// leaf lock and calls nothing of libmosquitto.
void MqttPublisher::OnLog(struct mosquitto *, void *self, int level, const char *text)
{
    if (level != MOSQ_LOG_ERR || !IsCertificateFault(text))
        return;
    MqttPublisher *p = static_cast<MqttPublisher *>(self);
    std::lock_guard<std::mutex> lock(p->tlsMutex_);
    p->tlsError_ = text;
}
