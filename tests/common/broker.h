// A real MQTT broker for tests: Debian's mosquitto on 127.0.0.1 on a free
// port, with its own configuration, password file, certificates and
// persistence in a temporary folder of its own. It can be stopped and
// started again on the same port, and bridged to another broker.
#ifndef BROKER_H
#define BROKER_H

#include <string>
#include <sys/types.h>
#include <vector>

// Runs a program (no shell) and waits for its end; true when it exited 0.
// Its standard output and error go to *output when given.
bool RunTool(const std::vector<std::string> &argv, std::string *output = nullptr);

// A certificate authority and a server certificate it signed, for
// 127.0.0.1 and localhost, made with the openssl command in `dir`.
struct TestCertificates {
    std::string caFile, certFile, keyFile;
    bool make(const std::string &dir, const std::string &name);
};

class Broker {
public:
    Broker();
    ~Broker();
    Broker(const Broker &) = delete;
    Broker &operator=(const Broker &) = delete;

    // Settings, before start().
    // Only this user, with this password (a password file made with mosquitto_passwd).
    bool requireLogin(const std::string &user, const std::string &password);
    // TLS on the listener with these files.
    void useTls(const TestCertificates &certs) { tls_ = certs; }
    // Forwards the topics matching `pattern` to `central`, as mosquitto's own
    // bridge (QoS 1, the bridge's queue kept across its reconnects).
    void bridgeTo(const Broker &central, const std::string &pattern);

    // Starts the broker (on a free port the first time, on the same port
    // afterwards) and waits until it accepts connections.
    bool start();
    // Ends it with SIGTERM (it saves its persistence) and waits for its end.
    void stop();
    bool running() const { return pid_ > 0; }
    // A frozen broker answers nothing while its connections stay open: the
    // kernel still takes their bytes, as on a link that drops the answers.
    void freeze(bool frozen);

    int port() const { return port_; }
    const std::string &dir() const { return dir_; }
    // The broker's own log, for a failing test's message.
    std::string log() const;

private:
    bool writeConfig() const;

    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool login_ = false;
    TestCertificates tls_;
    std::string bridgePattern_;
    int bridgePort_ = 0;
};

#endif
