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

RepaintPacer::~RepaintPacer() { Stop(); }

void RepaintPacer::Request(PacedWindow *window)
{
    if (std::find(m_due.begin(), m_due.end(), window) == m_due.end())
        m_due.push_back(window);
    if (IsRunning())
        return;
    const int64_t wait = m_lastMs + kIntervalMs - NowMs();
    Start(int(std::max<int64_t>(1, std::min<int64_t>(wait, kIntervalMs))), wxTIMER_ONE_SHOT);
}

void RepaintPacer::Forget(PacedWindow *window)
{
    m_due.erase(std::remove(m_due.begin(), m_due.end(), window), m_due.end());
}

void RepaintPacer::Notify()
{
    m_lastMs = NowMs();
    std::vector<PacedWindow *> due;
    due.swap(m_due);
    for (PacedWindow *window : due)
        window->RepaintNow();
}
