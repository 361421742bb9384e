// The "Read data" page's reading rows: the range text, and the level and the
// peak with their gauges, as the messages of one tick leave them. The tick
// applies its messages one after another and the controls receive only the
// final state at its end: the screen is the same, with one toolkit call per
// changed property instead of one per message. Outside a tick a change is
// shown at once. The rows' repaints go through one pacer.
#ifndef READINGROWS_H
#define READINGROWS_H

#include <wx/string.h>

#include "gtk/readinggauge.h"
#include "gtk/readinglabel.h"
#include "repaintpacer.h"

class ReadingRows {
public:
    // The page's controls; they repaint through the pacer until Detach,
    // which must come before they are destroyed.
    void Attach(ReadingLabel *range, ReadingLabel *value, ReadingGauge *valueGauge,
                ReadingLabel *peak, ReadingGauge *peakGauge);
    void Detach();

    // Changes wait for EndTick.
    void BeginTick() { m_holding = true; }
    void EndTick();
    // The range label's text, kept by the caller.
    void SetRange(const wxString *text);
    // label: the value or the peak label; low: the low-level look, white on
    // black. False, changing nothing, when the label shows that text at the
    // end of the tick, letter case aside.
    bool SetText(ReadingLabel *label, const wxString &text, bool low);
    void SetGauge(ReadingLabel *label, int percent);
    // At every tick: the repaints the rows asked for, when due.
    void Pace() { m_pacer.Pace(); }

private:
    class Row {
    public:
        ReadingLabel *label = nullptr;
        ReadingGauge *gauge = nullptr;
        // The text the label shows at the end of the tick.
        const wxString &Text();
        void SetText(const wxString &text, bool low);
        void SetGauge(int percent);
        // Writes the final state, skipping what the controls already show:
        // every text change or gauge move makes the toolkit lay out and draw
        // again. The next change starts from what the label shows.
        void Show();

    private:
        void Open();
        bool m_open = false; // m_text mirrors the label for this tick
        wxString m_text;
        bool m_textSet = false;
        bool m_low = false;
        bool m_gaugeSet = false;
        int m_percent = 0;
    };

    Row &RowOf(ReadingLabel *label);
    void ShowIfNotHolding();

    ReadingLabel *m_range = nullptr;
    Row m_value, m_peak;
    const wxString *m_pendingRange = nullptr;
    bool m_holding = false;
    RepaintPacer m_pacer;
};

#endif
