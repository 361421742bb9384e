// The broker's password: read from a file that only its owner may read, and
// wiped from every buffer of ours once libmosquitto has its copy, so that a
// core dump or a read of the process's memory finds no stale copy.
#ifndef PASSWORDFILE_H
#define PASSWORDFILE_H

#include <string>

// MQTT's strings hold at most this many bytes.
const size_t kMqttStringMax = 65535;

// The file's first line, without its line end, into *password. False with the
// reason in *error when the file cannot be read, when users other than its
// owner may read it (as OpenSSH refuses such key files; an access control
// list that grants reading to this process's user alone is allowed, as
// systemd's credentials use), or when its first line is empty or longer
// than kMqttStringMax.
bool ReadPasswordFile(const std::string &path, std::string *password, std::string *error);

// Moves the environment variable `name`, when it is set, into *password:
// its value is overwritten and it is removed from the environment.
void TakePasswordFromEnvironment(const char *name, std::string *password);

// Overwrites the whole buffer of *password, then empties it.
void WipePassword(std::string *password);

#endif
