/*
 * Starts and stops a private mosquitto broker for tests in its own temporary folder, and makes
 * short-lived TLS certificates with the openssl tool. The constructor makes the folder, and
 * requireLogin and bridgeTo must come before start, because start writes the login, TLS and bridge
 * settings into mosquitto.conf once. start chooses a free port if none is set, forks the broker
 * with its output in stderr.log, and waits until the port accepts a connection. stop ends the
 * broker with SIGTERM, or with SIGKILL after a timeout; the destructor stops it and removes the
 * folder. RunTool runs the helper programs and collects their output.
 */
#include "broker.h"
#include "freeport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Both limits are in milliseconds: past the first, start gives up and stops the broker; past the
// second, stop turns to SIGKILL.
const int kStartTimeoutMs = 15000;
const int kStopTimeoutMs = 15000;

// Debian installs the broker in /usr/sbin, which a user's PATH may lack.
std::string MosquittoPath()
{
    return access("/usr/sbin/mosquitto", X_OK) == 0 ? "/usr/sbin/mosquitto" : "mosquitto";
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The pointers point into the strings of args, so args must outlive the result; the final null
// ends the list as execvp requires.
std::vector<char *> Argv(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

// Runs args[0] found on PATH with stdout and stderr sent to one pipe, reads to end of file, then
// reaps the child. Returns true only on exit status 0; a tool that cannot be started exits 127 and
// so gives false. output gets the text even on failure.
bool RunTool(const std::vector<std::string> &args, std::string *output)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::vector<char *> argv = Argv(args);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // The parent must close its write end, or the read never sees end of file.
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (output)
        *output = text;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes a CA, then a server key and request for CN localhost, then signs the request with the CA;
// each step runs only if the previous one succeeded. With name "x" the files are dir/x-ca.crt,
// dir/x-server.crt and dir/x-server.key, valid for two days.
bool TestCertificates::make(const std::string &dir, const std::string &name)
{
    const std::string base = dir + "/" + name;
    caFile = base + "-ca.crt";
    certFile = base + "-server.crt";
    keyFile = base + "-server.key";
    const std::string caKey = base + "-ca.key", csr = base + "-server.csr",
                      ext = base + "-server.ext";
    std::ofstream(ext) << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n";
    return RunTool({"openssl",
                    "req",
                    "-x509",
                    "-newkey",
                    "ec",
                    "-pkeyopt",
                    "ec_paramgen_curve:prime256v1",
                    "-nodes",
                    "-keyout",
                    caKey,
                    "-out",
                    caFile,
                    "-days",
                    "2",
                    "-subj",
                    "/CN=orvel test CA " + name,
                    "-addext",
                    "basicConstraints=critical,CA:TRUE",
                    "-addext",
                    "keyUsage=critical,keyCertSign,cRLSign"}) &&
           RunTool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", keyFile, "-out", csr, "-subj", "/CN=localhost"}) &&
           RunTool({"openssl", "x509", "-req", "-in", csr, "-CA", caFile, "-CAkey", caKey,
                    "-CAcreateserial", "-out", certFile, "-days", "2", "-extfile", ext});
}

Broker::Broker()
{
    // If mkdtemp fails, dir_ stays empty and start refuses to run.
    char name[] = "/tmp/orvel-broker-XXXXXX";
    if (mkdtemp(name))
        dir_ = name;
}

Broker::~Broker()
{
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool Broker::requireLogin(const std::string &user, const std::string &password)
{
    login_ = true;
    // -c creates the password file anew, so a second call replaces the first user.
    return RunTool({"mosquitto_passwd", "-c", "-b", dir_ + "/passwd", user, password});
}

void Broker::bridgeTo(const Broker &central, const std::string &pattern)
{
    bridgePattern_ = pattern;
    // Only the central broker's port is kept, so central needs its port before this call.
    bridgePort_ = central.port();
}

bool Broker::writeConfig() const
{
    std::ofstream conf(dir_ + "/mosquitto.conf");
    conf << "listener " << port_ << " 127.0.0.1\n"
         << "allow_anonymous " << (login_ ? "false" : "true") << "\n"
         << "persistence true\n"
         // Tests queue thousands of messages for an absent client: keep them all.
         << "max_queued_messages 100000\n"
         << "persistence_location " << dir_ << "/\n"
         << "log_dest file " << dir_ << "/mosquitto.log\n"
         << "log_type all\n"
         // As root the broker would switch to the mosquitto user, who cannot
         // read this folder.
         << "user root\n";
    if (login_)
        conf << "password_file " << dir_ << "/passwd\n";
    if (!tls_.caFile.empty())
        conf << "cafile " << tls_.caFile << "\ncertfile " << tls_.certFile << "\nkeyfile "
             << tls_.keyFile << "\n";
    // The bridge sends topics matching the pattern out to the central broker at QoS 1 with a
    // lasting session; client ids built from this broker's port differ between bridged brokers.
    if (!bridgePattern_.empty())
        conf << "connection central\n"
             << "address 127.0.0.1:" << bridgePort_ << "\n"
             << "topic " << bridgePattern_ << " out 1\n"
             << "cleansession false\n"
             << "local_clientid site-bridge-" << port_ << "\n"
             << "remote_clientid site-bridge-" << port_ << "\n"
             << "restart_timeout 1\n";
    return static_cast<bool>(conf);
}

bool Broker::start()
{
    // A broker without its folder, or one already running, is not started again.
    if (dir_.empty() || pid_ > 0)
        return false;
    // A chosen port is kept, so a restart after stop listens on the same port and finds its
    // persistence in dir_.
    if (port_ == 0)
        port_ = FreeLocalPort();
    if (port_ == 0 || !writeConfig())
        return false;
    const std::vector<std::string> args{MosquittoPath(), "-c", dir_ + "/mosquitto.conf"};
    std::vector<char *> argv = Argv(args);
    const std::string out = dir_ + "/stderr.log";
    pid_ = fork();
    if (pid_ < 0)
        return false;
    if (pid_ == 0) {
        // stderr.log is appended to, so the output of every start stays for log().
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (Clock::now() < deadline) {
        if (Accepts(port_))
            return true;
        int status;
        // A broker that exits before accepting is reaped here and its pid cleared, so a later stop
        // does nothing.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void Broker::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGCONT); // a frozen broker takes the signal too
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStopTimeoutMs);
    int status;
    // Polls every 10 ms until the broker is reaped; past the deadline it is killed and waited for
    // without limit.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
}

// SIGSTOP suspends the broker so clients get no answers while its sockets stay open; SIGCONT
// resumes it.
void Broker::freeze(bool frozen)
{
    if (pid_ > 0)
        kill(pid_, frozen ? SIGSTOP : SIGCONT);
}

// Gives the broker's stderr.log followed by mosquitto.log, as one text.
std::string Broker::log() const
{
    std::ostringstream text;
    for (const char *name : {"/stderr.log", "/mosquitto.log"})
        text << std::ifstream(dir_ + name).rdbuf();
    return text.str();
}
