/*
 * Runs a throwaway PostgreSQL cluster in a mkdtemp folder: the constructor makes the folder and
 * picks its owner, start runs initdb once and then pg_ctl through runAsOwner, and query keeps one
 * libpq connection per database in conns_. stop closes those connections before pg_ctl stops the
 * server, and the destructor stops it and removes the folder. runAsOwner appends each tool's
 * output to tools.log, which log returns with the server's own log.
 */
#include "postgres.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The newest installed server's programs, e.g. /usr/lib/postgresql/15/bin.
std::string ServerBin()
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator("/usr/lib/postgresql", ec))
        if (access((e.path() / "bin/initdb").c_str(), X_OK) == 0)
            found.push_back(e.path() / "bin");
    if (found.empty())
        return "";
    std::sort(found.begin(), found.end(), [](const fs::path &a, const fs::path &b) {
        // Sorts by the version folder's number, so 9 comes before 15, which string order would not
        // give.
        return std::stoi(a.parent_path().filename()) < std::stoi(b.parent_path().filename());
    });
    return found.back().string();
}

} // namespace

PostgresServer::PostgresServer()
{
    char name[] = "/tmp/orvel-pg-XXXXXX";
    if (mkdtemp(name))
        dir_ = name;
    uid_ = getuid();
    gid_ = getgid();
    // As root, the folder and the processes that use it switch to nobody; when nobody is missing
    // or chown fails, uid_ stays root's.
    if (uid_ == 0) {
        const passwd *nobody = getpwnam("nobody");
        if (nobody && chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) == 0) {
            uid_ = nobody->pw_uid;
            gid_ = nobody->pw_gid;
        }
    }
}

PostgresServer::~PostgresServer()
{
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

bool PostgresServer::Available() { return !ServerBin().empty(); }

bool PostgresServer::runAsOwner(const std::string &tool, const std::vector<std::string> &args) const
{
    const std::string program = bin_ + "/" + tool;
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = dir_ + "/tools.log";
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Drops supplementary groups before the group and the group before the user, since after
        // setuid the process may no longer change them.
        if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(126);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        // The server's own home folder and locale, whatever the test's.
        if (chdir(dir_.c_str()) != 0)
            _exit(127);
        setenv("LC_ALL", "C", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PostgresServer::start()
{
    bin_ = ServerBin();
    if (dir_.empty() || bin_.empty() || running_)
        return false;
    const std::string data = dir_ + "/data";
    // initdb runs only when the data folder is missing, so a start after stop reuses the cluster.
    if (!fs::exists(data) && !runAsOwner("initdb", {"-D", data, "-U", "orvel", "--auth=trust", "-E",
                                                    "UTF8", "--no-sync", "--no-instructions"}))
        return false;
    // No TCP at all; fsync off as nothing here outlives the test.
    running_ = runAsOwner("pg_ctl", {"-D", data, "-l", dir_ + "/server.log", "-w", "-t", "60", "-o",
                                     "-k " + dir_ + " -c listen_addresses= -c fsync=off", "start"});
    return running_;
}

void PostgresServer::stop()
{
    for (auto &c : conns_)
        PQfinish(c.second);
    conns_.clear();
    if (running_)
        runAsOwner("pg_ctl", {"-D", dir_ + "/data", "-m", "fast", "-w", "stop"});
    running_ = false;
}

std::string PostgresServer::conninfo(const std::string &database) const
{
    // A host that is a path makes libpq use the Unix socket in that folder, where -k put the
    // server's socket.
    return "host=" + dir_ + " dbname=" + database + " user=orvel";
}

bool PostgresServer::createDatabase(const std::string &name)
{
    // CREATE DATABASE returns no rows, so an empty result means success and an error text means
    // failure.
    return query("CREATE DATABASE " + name).empty();
}

std::string PostgresServer::log() const
{
    std::ostringstream text;
    for (const char *name : {"/tools.log", "/server.log"})
        text << std::ifstream(dir_ + name).rdbuf();
    return text.str();
}

std::string PostgresServer::query(const std::string &sql, const std::string &database)
{
    pg_conn *&conn = conns_[database];
    // A broken connection, for instance after a restart, is dropped and opened again.
    if (conn && PQstatus(conn) != CONNECTION_OK) {
        PQfinish(conn);
        conn = nullptr;
    }
    if (!conn)
        conn = PQconnectdb(conninfo(database).c_str());
    PGresult *r = PQexec(conn, sql.c_str());
    std::string value;
    const ExecStatusType status = PQresultStatus(r);
    // Any other status turns into the <error: ...> text.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
        value = std::string("<error: ") + PQresultErrorMessage(r) + ">";
    else if (PQntuples(r) > 0 && PQnfields(r) > 0)
        value = PQgetvalue(r, 0, 0);
    PQclear(r);
    return value;
}
