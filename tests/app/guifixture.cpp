/*
 * Support for the window tests: starts the wx toolkit once per process, counts events through
 * global filters, drives the main frame inside a temporary working directory, and captures the
 * process's output. FrameTest resets g_prefs and the clock and moves into a fresh directory
 * holding orvel.ini, undoing this in TearDown. LinkedFrameTest starts the program connected to a
 * pseudo-terminal. DrivenFrameTest builds on it, freezing the clock and stopping the tick timer so
 * each test runs the state machine itself. MeasuringFrameTest adds a frozen UTC clock on top.
 */
#include "guifixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "kdrutil.h"
#include "kdrwser.h"
#include "main.h"
#include "myqueue.h"
#include "serialio.h"
#include "utcclock.h"

// Last: Xlib's macros (None, Status...) would clash with the headers above.
#include <gdk/gdkx.h>

// The statics make the start happen once per process; later calls return the first result, which
// stays false without a display. The arguments are static so they outlive the call.
bool StartToolkit()
{
    static bool started = false;
    static bool ok = false;
    if (!started) {
        started = true;
        // Set before wxEntryStart so the toolkit runs with the program's own application object,
        // whose OnInit StartProgram calls later.
        wxApp::SetInstance(new MyApp);
        static char name[] = "app_tests";
        static char *argv[] = {name, nullptr};
        int argc = 1;
        ok = wxEntryStart(argc, argv);
    }
    return ok;
}

TickCounter::TickCounter() { wxEvtHandler::AddFilter(this); }

TickCounter::~TickCounter() { wxEvtHandler::RemoveFilter(this); }

// Counts update-UI events carrying the frame's tick id, whatever handler they go to; Event_Skip
// lets every event continue as usual.
int TickCounter::FilterEvent(wxEvent &event)
{
    if (event.GetEventType() == wxEVT_UPDATE_UI && event.GetId() == orvelFrm::ID_TICK)
        ++count;
    return Event_Skip;
}

PaintCounter::PaintCounter(wxWindow *window) : window_(window) { wxEvtHandler::AddFilter(this); }

PaintCounter::~PaintCounter() { wxEvtHandler::RemoveFilter(this); }

int PaintCounter::FilterEvent(wxEvent &event)
{
    if (event.GetEventType() == wxEVT_PAINT && event.GetEventObject() == window_)
        ++count;
    return Event_Skip;
}

// Waits for a paint after this call, not for any paint so far: count is compared with its value on
// entry. wxYield lets pending paints be dispatched.
bool PaintCounter::WaitForPaint(int timeoutMs)
{
    const int before = count;
    wxStopWatch watch;
    while (count == before) {
        if (watch.Time() > timeoutMs)
            return false;
        wxYield();
        wxMilliSleep(1);
    }
    return true;
}

void FrameTest::SetUp()
{
    ASSERT_TRUE(StartToolkit()) << "no display: the window tests need an X server (xvfb-run -a)";
    // Thawed in case an earlier test left the clock frozen.
    KDRClockThaw();
    savedPrefs_.emplace(g_prefs);
    ResetPrefs(g_prefs);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldDir_ = cwd;
    // Each test runs in its own directory, because WriteConfig, ReadConfig and ConfigExists use
    // orvel.ini relative to the working directory.
    char tmpl[] = "/tmp/orvel-app-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void FrameTest::TearDown()
{
    // The frame goes before host communication ends; the old directory is restored before the
    // temporary one is removed.
    if (frame)
        DeleteFrame();
    EndHostCommunication();
    KDRClockThaw();
    savedPrefs_.reset();
    // Both guards cover a SetUp that stopped at a failed assertion before these were set.
    if (!oldDir_.empty()) {
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

orvelFrm *FrameTest::StartProgram()
{
    // The frame is whatever top window OnInit made, or null when it is no orvelFrm.
    EXPECT_TRUE(wxTheApp->OnInit());
    frame = dynamic_cast<orvelFrm *>(wxTheApp->GetTopWindow());
    return frame;
}

void FrameTest::DeleteFrame()
{
    // Close(true) only schedules the deletion, which idle processing carries out; the weak
    // reference turns null once the frame is really destroyed.
    wxWeakRef<wxFrame> alive(frame);
    frame->Close(true);
    frame = nullptr;
    YieldUntil([&] {
        wxTheApp->ProcessIdle();
        return !alive;
    });
}

void FrameTest::WriteConfig(const std::string &text) { std::ofstream("orvel.ini") << text; }

std::string FrameTest::ReadConfig() const
{
    std::ifstream in("orvel.ini");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool FrameTest::ConfigExists() const { return access("orvel.ini", F_OK) == 0; }

// pred is tested before each 1 ms step of the event loop, so one that already holds returns at
// once; false once timeoutMs has passed.
bool FrameTest::YieldUntil(const std::function<bool()> &pred, int timeoutMs)
{
    wxStopWatch watch;
    while (!pred()) {
        if (watch.Time() > timeoutMs)
            return false;
        wxYield();
        wxMilliSleep(1);
    }
    return true;
}

void FrameTest::YieldFor(int ms)
{
    wxStopWatch watch;
    while (watch.Time() < ms) {
        wxYield();
        wxMilliSleep(1);
    }
}

bool SameBitmap(const wxBitmap &a, const wxBitmap &b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    wxImage ia = a.ConvertToImage();
    wxImage ib = b.ConvertToImage();
    // Three bytes per pixel, RGB only: a 10 by 4 image compares 120 bytes, and alpha is ignored.
    const size_t bytes = (size_t)ia.GetWidth() * ia.GetHeight() * 3;
    return memcmp(ia.GetData(), ib.GetData(), bytes) == 0;
}

wxBitmap Picture(wxWindow *w)
{
    // Copies what the screen shows in the window's area, so the picture reflects only what has
    // been painted.
    wxWindowDC dc(w);
    const wxSize size = w->GetSize();
    wxBitmap bmp(size);
    wxMemoryDC mem(bmp);
    mem.Blit(0, 0, size.x, size.y, &dc, 0, 0);
    mem.SelectObject(wxNullBitmap);
    return bmp;
}

bool WindowManagerMaximises()
{
    GdkScreen *screen = gdk_screen_get_default();
    // True only when the X11 window manager announces vertical maximising; false on any other GDK
    // backend.
    return GDK_IS_X11_SCREEN(screen) &&
           gdk_x11_screen_supports_net_wm_hint(
               screen, gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
}

void Click(wxWindow *button)
{
    // Sent straight to the button's handler, so the click is handled synchronously without mouse
    // input.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

void LinkedFrameTest::StartConnected(const std::string &extra)
{
    ASSERT_TRUE(pty.open());
    // Auto-connects to COM1, which [ports] maps to the pseudo-terminal's slave end; extra lands in
    // [general] after the countdown settings.
    WriteConfig("[serial]\nport=1\nauto_connect=1\n\n[general]\nenable_countdown=1\ncountdown=3\n" +
                extra + "\n[ports]\nCOM1=" + pty.slavePath() + "\n");
    ASSERT_NE(StartProgram(), nullptr);
    ASSERT_TRUE(IsStartHostCommunication());
}

void DrivenFrameTest::StartDriven(const std::string &extra)
{
    // The clock is frozen before start and the tick timer stopped after it, so only Advance moves
    // time and only Tick runs the state machine.
    KDRClockFreeze(1000000);
    StartConnected(extra);
    TickTimer(frame)->Stop();
}

void DrivenFrameTest::Queue(const std::string &bytes, uint32_t count, PtyPair *instrument)
{
    ASSERT_TRUE((instrument ? instrument : &pty)->write(bytes));
    // Reads the device until its protocol queue holds at least count records, failing after
    // YieldUntil's timeout.
    auto *block = static_cast<KDRW32SerialData *>(hDevice1.devData);
    ASSERT_TRUE(YieldUntil([&] {
        DevReadData();
        return InUseCount(&block->prot.queue) >= count;
    }));
}

void DrivenFrameTest::Tick(const std::string &bytes, uint32_t count)
{
    // An empty message runs one step without reading anything.
    if (!bytes.empty())
        Queue(bytes, count);
    frame->ManagerMacchinaStati();
}

void DrivenFrameTest::Advance(uint32_t ms) { KDRClockAdvance(ms); }

// 20802 whole days plus ten hours, in milliseconds since the epoch: ten o'clock UTC on that day.
const int64_t MeasuringFrameTest::kDec15Ten = 20802LL * 86400000 + 10LL * 3600000;

void MeasuringFrameTest::SetUp()
{
    DrivenFrameTest::SetUp();
    UtcClockFreeze(kDec15Ten);
}

void MeasuringFrameTest::TearDown()
{
    DrivenFrameTest::TearDown();
    UtcClockThaw();
}

void MeasuringFrameTest::TickReading(const std::string &message, int ms)
{
    // Both clocks move by the same ms before the step, so UTC and the program's clock stay in
    // step.
    UtcClockAdvance(ms);
    Advance(ms);
    Tick(message);
}

size_t MeasuringFrameTest::LineCount(const std::string &path)
{
    std::ifstream in(path);
    size_t n = 0;
    for (std::string line; std::getline(in, line);)
        n++;
    return n;
}

CapturedOutput::CapturedOutput()
{
    // Flushed before redirecting so that earlier output does not end up in the capture; stdout and
    // stderr share one temporary file.
    fflush(stdout);
    fflush(stderr);
    file_ = tmpfile();
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    dup2(fileno(file_), STDOUT_FILENO);
    dup2(fileno(file_), STDERR_FILENO);
}

CapturedOutput::~CapturedOutput()
{
    Restore();
    fclose(file_);
}

std::string CapturedOutput::Text()
{
    // Restores first, which flushes everything captured, then reads the file from its start; a
    // later call returns the same text.
    Restore();
    std::string text;
    rewind(file_);
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, file_)) > 0)
        text.append(buf, n);
    return text;
}

void CapturedOutput::Restore()
{
    // A negative savedOut_ marks a restore already done, so the destructor after Text() does not
    // restore twice.
    if (savedOut_ < 0)
        return;
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
}
