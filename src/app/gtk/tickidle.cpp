#include "tickidle.h"

#include <glib.h>

namespace {
// The main loop's source that delivered the last tick.
GSource *g_tickSource = nullptr;
} // namespace

void MarkTickSource() { g_tickSource = g_main_current_source(); }

void ForgetTickSource() { g_tickSource = nullptr; }

bool IsDispatchingTick()
{
    GSource *current = g_main_current_source();
    return current && current == g_tickSource;
}

void TickIdleApp::WakeUpIdle()
{
    if (!IsDispatchingTick())
        m_windowPassDue = true;
    else if (g_get_monotonic_time() - m_lastWindowPassUs < kTickIdleMs * 1000)
        return; // the tick leaves no idle work before the windows' next walk is due
    wxApp::WakeUpIdle();
}

bool TickIdleApp::ProcessIdle()
{
    const int64_t now = g_get_monotonic_time();
    if (!m_windowPassDue.exchange(false) && now - m_lastWindowPassUs < kTickIdleMs * 1000)
        return wxAppConsoleBase::ProcessIdle(); // the application's own idle work only
    m_lastWindowPassUs = now;
    return wxApp::ProcessIdle();
}
