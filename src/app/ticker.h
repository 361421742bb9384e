// The frame's 5 ms tick source: a timer that sends the tick to the frame as
// one update-UI event with identifier ID_TICK, processed before Notify
// returns.
#ifndef TICKER_H
#define TICKER_H

#include <wx/frame.h>
#include <wx/timer.h>

class Ticker : public wxTimer {
public:
    explicit Ticker(wxFrame *frame);
    ~Ticker() override;
    void Notify() override;

private:
    wxFrame *m_frame; // not owned
};

#endif
