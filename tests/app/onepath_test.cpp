// One path from the port to the files: the same instrument stream, fed to the
// window's tick and to orvel-log's recorder on the same frozen clocks, gives
// the same readings and intervals files, byte for byte.
#include <fstream>
#include <sstream>

#include "guifixture.h"
#include "instrumentframes.h"
#include "logport.h"
#include "main.h"
#include "platform/kdrport.h"
#include "recorder.h"
#include "serialio.h"
#include "setup.h"
#include "utcclock.h"

namespace {

// Counts the readings the recorder's acquisition hands out.
class ReadingCount : public ReadingListener {
public:
    void onReading(const Reading &) override { count++; }
    int count = 0;
};

std::string FileText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct StreamCase {
    const char *name;
    int steps;         // each step: the clocks move on, then the messages arrive
    int messagesAStep; // level and peak messages in turn
    int stepMs;
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

class OnePathTest : public MeasuringFrameTest, public ::testing::WithParamInterface<StreamCase> {
protected:
    void TearDown() override
    {
        if (handle_.devData)
            KDRCloseDevInterface(&handle_);
        KDRSetPortResolver(ResolveIniPortName, &g_configfile);
        MeasuringFrameTest::TearDown();
    }
    // orvel-log's recorder on a pty of its own, recording to `dir`.
    void StartRecorder(const std::string &dir)
    {
        ASSERT_TRUE(meter_.open());
        plan_.path = meter_.slavePath();
        std::string device, error;
        ASSERT_TRUE(OpenLine(plan_, &handle_, &device, &error)) << error;
        recorder_ = std::make_unique<Recorder>(&handle_);
        recorder_->addReadingListener(&heard_);
        MeasureOptions opts;
        opts.recordDir = dir;
        opts.intervalS = 1;
        ASSERT_TRUE(recorder_->start(opts, &error)) << error;
    }
    // The recorder's loop until it has handed out `total` readings.
    void RecorderUntil(int total)
    {
        for (int i = 0; i < 200 && heard_.count < total; i++)
            recorder_->run(-1, 10);
        ASSERT_EQ(heard_.count, total);
    }
    // Both programs look at their port and find nothing, as the window's
    // tick and the recorder's wait do between a meter's messages.
    void BothLookAtQuietPorts()
    {
        Tick();
        recorder_->run(-1, 5);
    }
    void Send(const std::string &bytes, int count)
    {
        ASSERT_TRUE(meter_.write(bytes));
        Queue(bytes, (uint32_t)count);
        // The window takes at most 20 records a tick.
        for (int taken = 0; taken < count; taken += 20)
            frame->ManagerMacchinaStati();
        RecorderUntil(heard_.count + count);
    }

    PtyPair meter_;
    LinePlan plan_;
    tagKDRDeviceHandle handle_{};
    std::unique_ptr<Recorder> recorder_;
    ReadingCount heard_;
};

} // namespace

TEST_P(OnePathTest, WindowAndRecorderWriteTheSameFiles)
{
    const StreamCase &c = GetParam();
    StartDriven("\n[record]\nenabled=1\nfolder=window\ninterval=1\n");
    StartRecorder("recorder");
    unsigned value = 700;
    for (int step = 0; step < c.steps; step++) {
        UtcClockAdvance(c.stepMs);
        Advance(c.stepMs);
        BothLookAtQuietPorts();
        std::vector<InstrumentReading> messages;
        for (int i = 0; i < c.messagesAStep; i++, value = 700 + (value * 37 + 11) % 900)
            messages.push_back({i % 2 ? 'P' : 'C', i % 2 ? value + 300 : value});
        Send(InstrumentFrames(messages), c.messagesAStep);
    }
    UtcClockAdvance(c.stepMs);
    Advance(c.stepMs);
    StopMeasuring(frame);
    recorder_->stop();

    const std::string readings = FileText("window/readings-2026-12-15.csv");
    EXPECT_EQ(std::count(readings.begin(), readings.end(), '\n'), c.steps * c.messagesAStep + 2)
        << readings; // the header, the rows, the gap row of the end
    EXPECT_EQ(FileText("recorder/readings-2026-12-15.csv"), readings);

    EXPECT_EQ(FileText("recorder/intervals-2026-12-15.csv"),
              FileText("window/intervals-2026-12-15.csv"));
}

INSTANTIATE_TEST_SUITE_P(Streams, OnePathTest,
                         ::testing::Values(StreamCase{"MetersPace", 30, 2, 100},
                                           StreamCase{"Bursts", 6, 30, 400}),
                         [](const ::testing::TestParamInfo<StreamCase> &info) {
                             return std::string(info.param.name);
                         });
