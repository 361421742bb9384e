#include "repaintpacer.h"

#include <algorithm>
#include <chrono>

namespace {

int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void RepaintPacer::Request(PacedWindow *window)
{
    if (std::find(m_due.begin(), m_due.end(), window) == m_due.end())
        m_due.push_back(window);
}

void RepaintPacer::Forget(PacedWindow *window)
{
    m_due.erase(std::remove(m_due.begin(), m_due.end(), window), m_due.end());
}

void RepaintPacer::Pace()
{
    if (m_due.empty())
        return;
    const int64_t now = NowMs();
    if (now - m_lastMs < kIntervalMs)
        return;
    m_lastMs = now;
    // RepaintNow only asks the toolkit, never the pacer: the list is cleared
    // after the walk and keeps its room for the next readings.
    for (PacedWindow *window : m_due)
        window->RepaintNow();
    m_due.clear();
}
