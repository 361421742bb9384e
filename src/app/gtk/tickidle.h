// The toolkit's idle time under a 5 ms tick. wxGTK asks for idle time after
// every timer event, and idle time walks every window of the frame for its
// internal idle work (deferred showing, tab order, the check boxes'
// update-UI): 200 walks a second for nothing. wx's own settings do not reach
// that walk: wxUpdateUIEvent::SetUpdateInterval and SetMode only spare the
// update-UI events inside it, wxIdleEvent::SetMode the idle events, and the
// walk of ~50 windows, with its idle source, still runs after every tick.
// So the application object decides when idle time walks the
// windows: woken by the tick alone, at most every kTickIdleMs (an event the
// tick's own work queues waits for it); woken by anything else (input,
// layout, events queued elsewhere), at once as usual.
#ifndef TICKIDLE_H
#define TICKIDLE_H

#include <stdint.h>

#include <atomic>

#include <wx/app.h>

class TickIdleApp : public wxApp {
public:
    bool ProcessIdle() override;
    void WakeUpIdle() override;

    enum { kTickIdleMs = 100 };

private:
    std::atomic<bool> m_windowPassDue{true};
    int64_t m_lastWindowPassUs = 0;
};

// Called by the tick as it starts: the main loop's source dispatching now is
// the tick's, so idle time asked for while it runs is the tick's own.
void MarkTickSource();
// The tick's timer is gone: no source is the tick's any more.
void ForgetTickSource();
// True while the main loop is delivering a tick, including the idle wake-up
// the timer asks for after it.
bool IsDispatchingTick();

#endif
