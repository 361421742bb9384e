// The frame under test, built as the program builds it: MyApp::OnInit in a
// fresh working directory of its own, so every test has its own orvel.ini.
#ifndef GUIFIXTURE_H
#define GUIFIXTURE_H

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/eventfilter.h>

#include "measurepage.h"
#include "orvelFrm.h"
#include "prefscopy.h"
#include "ptypair.h"
#include "recordingalarmdialog.h"
#include "ticker.h"

// Starts the toolkit once per process, on first use, so listing the tests
// needs no display. False when no display can be opened.
bool StartToolkit();

// Counts the tick events that reach the frame while it lives.
class TickCounter : public wxEventFilter {
public:
    TickCounter();
    ~TickCounter() override;
    int FilterEvent(wxEvent &event) override;
    int count = 0;
};

// Counts the paint events that reach one window while it lives.
class PaintCounter : public wxEventFilter {
public:
    explicit PaintCounter(wxWindow *window);
    ~PaintCounter() override;
    int FilterEvent(wxEvent &event) override;
    // Dispatches events until the window has painted once more than now,
    // or about timeoutMs have passed; false then.
    bool WaitForPaint(int timeoutMs = 3000);
    int count = 0;

private:
    wxWindow *window_;
};

class FrameTest : public ::testing::Test {
public:
    // The frame's own state, set by the frame alone: the tests read it, and
    // set the countdown's and the scaling's to start a case from it.
    static Ticker *TickTimer(orvelFrm *f) { return f->TickTimer; }
    static bool &ResizePending(orvelFrm *f) { return f->ResizePending; }
    static auto &CtrlStruct(orvelFrm *f) { return f->CtrlStruct; }
    static uint32_t LastDataTime(orvelFrm *f) { return f->LastDataTime; }
    static const wxBitmap &BmpCommOn(orvelFrm *f) { return *f->BmpCommOn; }
    static const wxBitmap &BmpCommOff(orvelFrm *f) { return *f->BmpCommOff; }
    static int32_t &CountDownState(orvelFrm *f) { return f->CountDownState; }
    static int32_t &CountDownPeak(orvelFrm *f) { return f->CountDownPeak; }
    static bool CountDownRunning(orvelFrm *f) { return f->CountDownRunning; }
    static int32_t CountDownCount(orvelFrm *f) { return f->CountDownCount; }
    // The measurement behind the "Measurement" page and its settings.
    static MeasureRun &Run(orvelFrm *f) { return f->Run; }
    static MeasureSettings &Settings(orvelFrm *f) { return f->Settings; }
    static MeasurePage *PgMeasure(orvelFrm *f) { return f->PgMeasure; }
    static RecordingAlarmDialog *DlgMeasureSetup(orvelFrm *f) { return f->DlgMeasureSetup; }
    static void StopMeasuring(orvelFrm *f) { f->StopMeasuring(); }

protected:
    void SetUp() override;
    void TearDown() override;

    // Runs MyApp::OnInit and returns the top window it made.
    orvelFrm *StartProgram();
    // Runs the frame's shutdown through its close event and lets the
    // toolkit delete it.
    void DeleteFrame();

    void WriteConfig(const std::string &text);
    std::string ReadConfig() const;
    bool ConfigExists() const;

    // Dispatches events until pred holds or timeoutMs has passed.
    static bool YieldUntil(const std::function<bool()> &pred, int timeoutMs = 3000);
    // Dispatches events for about ms milliseconds.
    static void YieldFor(int ms);

    // The working directory the test started in (the build's test folder).
    const std::string &StartDir() const { return oldDir_; }

    orvelFrm *frame = nullptr;

private:
    std::string oldDir_;
    std::string dir_;
    // The preferences as the test found them; each test starts from fresh ones.
    std::optional<SavedPrefs> savedPrefs_;
};

// The program started connected to a pty that plays the instrument as COM1
// through "[ports]".
class LinkedFrameTest : public FrameTest {
protected:
    void StartConnected(const std::string &extra = "");
    PtyPair pty;
};

// The same, with the tick's work called by hand on the frozen test clock.
class DrivenFrameTest : public LinkedFrameTest {
protected:
    void StartDriven(const std::string &extra = "");
    // Writes bytes from the instrument (the test's pty unless told) and waits
    // until `count` records wait in the receive queue, so one tick sees them.
    void Queue(const std::string &bytes, uint32_t count, PtyPair *instrument = nullptr);
    void Tick(const std::string &bytes = "", uint32_t count = 1);
    void Advance(uint32_t ms);
};

// The same, with the UTC clock frozen at 2026-12-15 10:00:00 for the
// measurement's readings and files.
class MeasuringFrameTest : public DrivenFrameTest {
protected:
    static const int64_t kDec15Ten;
    void SetUp() override;
    void TearDown() override;
    // A tick `ms` after the last one (both clocks), with one message.
    void TickReading(const std::string &message = "@C3A7\r", int ms = 100);
    // The lines of a text file.
    static size_t LineCount(const std::string &path);
};

// The same pixels: the picture a button shows against an image.
bool SameBitmap(const wxBitmap &a, const wxBitmap &b);

// What a window shows on the screen now, copied pixel for pixel.
wxBitmap Picture(wxWindow *w);

// True when a window manager runs that maximises windows on request; a bare
// X server has none.
bool WindowManagerMaximises();

// A button's click, as the toolkit delivers it.
void Click(wxWindow *button);

// Sends standard output and standard error to a file while it lives: what a
// user who started the program from a terminal would see there.
class CapturedOutput {
public:
    CapturedOutput();
    ~CapturedOutput();
    // Everything written so far; the output goes back where it went before.
    std::string Text();

private:
    void Restore();
    FILE *file_;
    int savedOut_;
    int savedErr_;
};

#endif
