// The frame under test, built as the program builds it: MyApp::OnInit in a
// fresh working directory of its own, so every test has its own orvel.ini.
#ifndef GUIFIXTURE_H
#define GUIFIXTURE_H

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/eventfilter.h>

#include "orvelFrm.h"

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

class FrameTest : public ::testing::Test {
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

    orvelFrm *frame = nullptr;

private:
    std::string oldDir_;
    std::string dir_;
};

// The same pixels: the picture a button shows against an image.
bool SameBitmap(const wxBitmap &a, const wxBitmap &b);

#endif
