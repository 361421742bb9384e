// A reading row of the "Read data" page, its label and its gauge, as the
// messages of one tick leave it. The tick applies its messages here one after
// another and the controls receive only the final state: the screen at the
// end of the tick is the same, with one toolkit call per changed property
// instead of one per message.
#ifndef READINGROW_H
#define READINGROW_H

#include <wx/string.h>

#include "gtk/readinggauge.h"
#include "gtk/readinglabel.h"

class ReadingRow {
public:
    ReadingRow() = default;
    ReadingRow(ReadingLabel *label, ReadingGauge *gauge) : m_label(label), m_gauge(gauge) {}

    // The text the label shows at the end of the tick.
    const wxString &Text();
    // Low: the low-level look, white on black.
    void SetText(const wxString &text, bool low);
    void SetGauge(int percent);
    // Writes the final state, skipping what the controls already show:
    // every text change or gauge move makes the toolkit lay out and draw
    // again. The next change starts from what the label shows.
    void Show();

private:
    void Open();

    ReadingLabel *m_label = nullptr;
    ReadingGauge *m_gauge = nullptr;
    bool m_open = false; // m_text mirrors the label for this tick
    wxString m_text;
    bool m_textSet = false;
    bool m_low = false;
    bool m_gaugeSet = false;
    int m_percent = 0;
};

#endif
