// Paces the repaints of the reading rows to the display. Readings arrive many
// times between two frames, but only the state on the screen at a frame is
// seen: a control whose state changed asks here for a repaint, and the
// controls that asked repaint together, at most once every kIntervalMs, each
// drawing its latest state. The state itself is written at once. The tick
// drives the pacer: a timer of its own would wake the main loop, and the
// windows' idle walk after it, once more for every reading.
#ifndef REPAINTPACER_H
#define REPAINTPACER_H

#include <stdint.h>

#include <vector>

// A control whose repaints go through a pacer.
class PacedWindow {
public:
    // Asks the toolkit for the repaint now.
    virtual void RepaintNow() = 0;

protected:
    ~PacedWindow() = default;
};

class RepaintPacer {
public:
    // 25 repaints a second: a reading reaches the screen at most about one
    // interval and one frame after its tick.
    enum { kIntervalMs = 40 };

    // The window repaints with the others at the next due time; asking again
    // before then changes nothing.
    void Request(PacedWindow *window);
    // The window no longer asks, and is not repainted by the pacer.
    void Forget(PacedWindow *window);
    // Called at every tick: repaints the windows that asked, when the last
    // repaints are kIntervalMs old.
    void Pace();

private:
    std::vector<PacedWindow *> m_due;
    int64_t m_lastMs = 0; // when the last repaints were asked for
};

#endif
