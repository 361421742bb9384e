// The record folder's intervals files as the publisher's outbox. They hold
// every closed block already, so intervals the broker has not acknowledged
// need not wait in memory: beside the files, a small mark file per topic
// prefix keeps the start_utc of the last interval the broker acknowledged,
// and what comes after it is read back from the files, a chunk at a time,
// whenever the broker can take it. A restart (a kill, a power cut) loses
// nothing on the broker's side: the next run starts from the mark.
//
// A folder without a mark for the prefix gets one at once, just before the
// run's start, so a folder's older history is not sent but a run killed
// before any acknowledgement is. The mark file is
// "mqtt-delivered-HASH" (HASH: 16 hex digits of the prefix); it holds the
// time, a line end, the prefix and a line end, and is replaced atomically (a
// new file synced, then renamed over it). Like the daily files, it and the
// intervals files are opened without following links, and only regular
// files are taken.
#ifndef MQTTOUTBOX_H
#define MQTTOUTBOX_H

#include <cstdint>
#include <string>
#include <vector>

class MqttOutbox {
public:
    // An interval read back: its start_utc and its message.
    struct Row {
        std::string key;
        std::string json;
    };

    MqttOutbox() = default;
    ~MqttOutbox();
    MqttOutbox(const MqttOutbox &) = delete;
    MqttOutbox &operator=(const MqttOutbox &) = delete;

    // Opens the folder `dir` and reads the mark of `prefix`, writing one just
    // before runStartMs (UTC) when there is none. False with the reason.
    bool open(const std::string &dir, const std::string &prefix, int64_t runStartMs,
              std::string *error);
    // The start_utc after which intervals are still to be delivered.
    const std::string &mark() const { return mark_; }
    // Appends to *rows up to maxRows intervals of the files whose start_utc
    // comes after `after`, oldest first. Fewer than asked: the files end
    // there for now. False with the reason when a file cannot be read.
    bool readAfter(const std::string &after, size_t maxRows, std::vector<Row> *rows,
                   std::string *error);
    // Replaces the mark with `key`; false with the reason.
    bool saveMark(const std::string &key, std::string *error);

private:
    bool readMark(std::string *error);
    // Opens the first intervals file of a date after `date` (or of `date`
    // itself when `orSame`) in place of the open one; false, keeping the
    // open one, when there is none (error empty) or it cannot be read.
    bool openFileAfter(const std::string &date, bool orSame, std::string *error);
    void closeFile();

    int dirFd_ = -1;
    std::string dir_, prefix_, markName_, mark_;
    // Where reading goes on: the open file, its header, the offset after the
    // last whole line read, and the start_utc that position comes after.
    int fd_ = -1;
    std::string fileDate_, header_;
    int64_t offset_ = 0;
    std::string positionKey_;
};

#endif
