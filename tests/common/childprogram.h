// A program run by a test as a child process: its standard output and error
// collected, lines and texts awaited with deadlines, signals sent, the exit
// status taken with a deadline.
#ifndef CHILDPROGRAM_H
#define CHILDPROGRAM_H

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProgram {
public:
    ChildProgram() = default;
    ~ChildProgram();
    ChildProgram(const ChildProgram &) = delete;
    ChildProgram &operator=(const ChildProgram &) = delete;

    // Starts `program` with `args` in `dir`. `inChild` runs in the child just
    // before exec (limits, user); it must only make system calls.
    bool start(const std::string &program, const std::vector<std::string> &args,
               const std::string &dir, const std::function<void()> &inChild = nullptr);
    // The next line of standard output, or "" when none came in time.
    std::string readLine(int timeoutMs = 10000);
    // Waits until standard error holds `text`; false when it did not in time
    // or the child ended first.
    bool waitForError(const std::string &text, int timeoutMs = 10000);
    void signal(int sig);
    // Waits for the end and returns the exit status (128 + signal when killed),
    // -1 if it did not end in time.
    int wait(int timeoutMs = 20000);

    pid_t pid() const { return pid_; }
    const std::string &out() const { return outText_; }
    const std::string &err() const { return errText_; }

private:
    // Reads what is there within timeoutMs from either pipe; false when
    // neither gave anything.
    bool pump(int timeoutMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::size_t outTaken_ = 0;
    std::string errText_;
};

#endif
