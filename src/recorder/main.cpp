// orvel-log: records the sound level meter without the window. See
// LogUsage() for the options and the exit codes.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "consolereport.h"
#include "hadiscovery.h"
#include "logoptions.h"
#include "logport.h"
#include "metricslistener.h"
#include "metricsserver.h"
#include "markcommand.h"
#include "mqttlistener.h"
#include "passwordfile.h"
#include "recorder.h"
#include "serialio.h"
#include "utcclock.h"
#include "version.h"

namespace {

enum ExitCode {
    ExitOk = 0,
    ExitFailed = 1,
    ExitUsage = 2,
    ExitPort = 3,
    ExitRecord = 4,
    ExitBroker = 5,
    ExitMetrics = 6
};

// Publishing: how long the start waits for the broker's first answer, and the
// end for the broker to take the blocks still queued. With the second that
// "offline" may take, a stop signal ends the run within 5 s whatever the
// broker does.
const int kMqttStartWaitMs = 5000;
const int kMqttDrainMs = 2500;

// The stop signals are taken from a descriptor the loop sleeps on, so one
// that arrives at any moment ends the wait at once and the run in order.
int stopSignalsFd()
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&stops, sig);
    sigprocmask(SIG_BLOCK, &stops, nullptr);
    return signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Started with standard input, output or error closed, the next descriptor
// opened would take its number: the serial port would become standard
// output and the rows would go to the meter. /dev/null takes those numbers.
bool fillClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int null = open("/dev/null", O_RDWR);
        if (null != fd) // the lowest free number is fd; anything else is a fault
            return false;
    }
    return true;
}

// Once the files are closed only the goodbye to the broker is left: a further
// stop signal ends the run at once instead of waiting for it. The signals
// that ended the loop are taken first, so only a new one counts.
void endOnNextStopSignal(int stopFd)
{
    signalfd_siginfo taken;
    while (read(stopFd, &taken, sizeof taken) == ssize_t(sizeof taken)) {
    }
    struct sigaction now {};
    // The publisher's fatal fault signals the process too: no reason to hurry.
    now.sa_sigaction = [](int, siginfo_t *info, void *) {
        if (info->si_pid != getpid())
            _exit(ExitOk);
    };
    now.sa_flags = SA_SIGINFO;
    sigemptyset(&now.sa_mask);
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &now, nullptr);
        sigaddset(&stops, sig);
    }
    sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// `orvel-log mark DIR ...`: one line appended to the folder's markers file;
// the folder's recorder, if one runs, goes on undisturbed.
int markCommand(int argc, char **argv)
{
    MarkOptions opts;
    std::string error;
    if (!ParseMarkOptions(argc, argv, UtcNowMs(), &opts, &error)) {
        std::fprintf(stderr, "orvel-log mark: %s\n\n%s", error.c_str(), MarkUsage());
        return ExitUsage;
    }
    if (opts.help) {
        std::fputs(MarkUsage(), stdout);
        return ExitOk;
    }
    if (!AppendMarker(opts.dir, opts.marker, &error)) {
        std::fprintf(stderr, "orvel-log mark: %s\n", error.c_str());
        return ExitRecord;
    }
    return ExitOk;
}

// --ha-discovery-remove: empty retained configs in place of the sensors'.
int removeHaDiscovery(MqttConfig *config, const HaDiscoveryConfig &haConfig)
{
    std::string error;
    const bool removed = PublishRetainedOnce(*config, HaDiscoveryRemovals(haConfig),
                                             kMqttStartWaitMs + kMqttDrainMs, &error);
    WipePassword(&config->password);
    if (!removed) {
        std::fprintf(stderr, "orvel-log: mqtt: %s\n", error.c_str());
        return ExitBroker;
    }
    std::fprintf(stderr, "orvel-log: removed the Home Assistant sensors of %s under %s\n",
                 haConfig.topicPrefix.c_str(), haConfig.discoveryPrefix.c_str());
    return ExitOk;
}

} // namespace

int main(int argc, char **argv)
{
    if (!fillClosedStandardDescriptors())
        return ExitFailed;
    if (argc > 1 && std::strcmp(argv[1], "mark") == 0)
        return markCommand(argc - 1, argv + 1);
    LogOptions opts;
    std::string error;
    if (!ParseLogOptions(argc, argv, &opts, &error)) {
        std::fprintf(stderr, "orvel-log: %s\n\n%s", error.c_str(), LogUsage());
        return ExitUsage;
    }
    if (opts.help) {
        std::fputs(LogUsage(), stdout);
        return ExitOk;
    }
    if (opts.version) {
        std::printf("orvel-log %s\n", ORVEL_VERSION);
        return ExitOk;
    }
    MqttConfig mqttConfig;
    const bool publishing = !opts.mqtt.url.empty();
    HaDiscoveryConfig haConfig;
    haConfig.rollingS = opts.rollingS;
    haConfig.version = ORVEL_VERSION;
    if (publishing &&
        (!MqttConfigFromCli(opts.mqtt, &mqttConfig, &error) ||
         ((opts.mqtt.haDiscovery || opts.mqtt.haRemove) &&
          !HaDiscoveryFromCli(opts.mqtt, mqttConfig.topicPrefix, &haConfig, &error)))) {
        std::fprintf(stderr, "orvel-log: %s\n\n%s", error.c_str(), LogUsage());
        return ExitUsage;
    }
    if (opts.mqtt.haRemove)
        return removeHaDiscovery(&mqttConfig, haConfig);
    LinePlan plan;
    if (!PlanLine(opts, &plan, &error)) {
        std::fprintf(stderr, "orvel-log: %s\n", error.c_str());
        return ExitUsage;
    }
    // The metrics address is taken before anything else opens, so a start
    // that cannot have it leaves the port, the files and the broker alone.
    MetricsServer metricsServer;
    if (!opts.metrics.empty()) {
        MetricsAddress address;
        ParseMetricsAddress(opts.metrics, &address, &error); // checked with the options
        if (!metricsServer.listen(address, &error)) {
            std::fprintf(stderr, "orvel-log: cannot serve metrics on %s: %s\n",
                         opts.metrics.c_str(), error.c_str());
            return ExitMetrics;
        }
    }
    const int stopFd = stopSignalsFd();
    // Started with the stop signals blocked, so its thread never takes one. A
    // fatal fault later ends the run as a stop signal does.
    MqttPublisher publisher;
    publisher.setMessageSink([](const std::string &text,
                                void *) { std::fprintf(stderr, "orvel-log: %s\n", text.c_str()); },
                             nullptr);
    publisher.setFatalListener([](void *) { kill(getpid(), SIGTERM); }, nullptr);
    mqttConfig.intervalS = opts.intervalS;
    if (opts.mqtt.haDiscovery)
        publisher.setAnnouncements(HaDiscoveryConfigs(haConfig), HaStatusTopic(haConfig));
    // "online" once the port and the record folder are open. From here every
    // way out ends the publisher, which leaves a retained "offline".
    publisher.setOnline(false);
    const bool started = !publishing || publisher.start(mqttConfig, kMqttStartWaitMs, &error);
    WipePassword(&mqttConfig.password); // libmosquitto holds its own copy now
    if (!started) {
        if (!publisher.fatal()) // a fatal fault has been said already
            std::fprintf(stderr, "orvel-log: mqtt: %s\n", error.c_str());
        return ExitBroker;
    }
    if (stopFd < 0) {
        std::perror("orvel-log: signalfd");
        return ExitFailed;
    }
    // A reader of standard output that goes away must not end the recording.
    std::signal(SIGPIPE, SIG_IGN);

    tagKDRDeviceHandle handle{};
    std::string device;
    if (!OpenLine(plan, &handle, &device, &error)) {
        std::fprintf(stderr, "orvel-log: cannot open the port %s\n", error.c_str());
        return ExitPort;
    }
    Recorder recorder(&handle);
    ConsoleReport console(opts.quiet ? nullptr : stdout, stderr, device);
    recorder.addListener(&console);
    MqttListener mqtt(&publisher, &recorder, opts.recordDir);
    if (publishing) {
        recorder.addListener(&mqtt);
        recorder.addReadingListener(&mqtt);
    }
    // Served from the server's thread, which starts with the stop signals
    // blocked as the publisher's does. The server is stopped on every way
    // out from here before the listener goes.
    MetricsListener metrics(&recorder.session(), publishing ? &publisher : nullptr);
    if (!opts.metrics.empty()) {
        recorder.addListener(&metrics);
        recorder.addReadingListener(&metrics);
        const auto page = [](const void *m) {
            return static_cast<const MetricsListener *>(m)->page();
        };
        if (!metricsServer.serve(page, &metrics, &error)) {
            KDRCloseDevInterface(&handle);
            std::fprintf(stderr, "orvel-log: cannot serve metrics on %s: %s\n",
                         opts.metrics.c_str(), error.c_str());
            return ExitFailed;
        }
    }
    if (!recorder.start(MeasureOptionsOf(opts), &error)) {
        metricsServer.stop(); // before the figures it serves go
        KDRCloseDevInterface(&handle);
        std::fprintf(stderr, "orvel-log: %s\n", error.c_str());
        return ExitRecord;
    }
    publisher.setOnline(true);
    std::fprintf(stderr, "orvel-log: reading %s at %s, intervals of %d s%s%s\n", device.c_str(),
                 LineText(plan).c_str(), opts.intervalS,
                 opts.recordDir.empty() ? "" : ", recording to ", opts.recordDir.c_str());
    std::fflush(stderr);

    const bool ended = recorder.run(stopFd, uint64_t(std::llround(opts.durationS * 1000.0)));
    if (!ended)
        std::fprintf(stderr, "orvel-log: waiting on %s failed\n", device.c_str());
    recorder.stop();
    metricsServer.stop();
    KDRCloseDevInterface(&handle);
    endOnNextStopSignal(stopFd);
    publisher.stop(kMqttDrainMs);
    close(stopFd);
    if (publisher.fatal())
        return ExitBroker;
    return ended ? ExitOk : ExitFailed;
}
