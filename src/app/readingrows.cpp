/*
 * Holds the range label and the value and peak rows of the reading page, and passes their changes
 * on to the controls. Each setter records its change in a Row, which mirrors its label from the
 * first touch in a tick. Unless holding, the setter then flushes at once through EndTick. EndTick
 * writes the pending range text and each row's final state. Attach must come first, because RowOf,
 * EndTick and the rows use the attached pointers without checking them.
 */
#include "readingrows.h"

void ReadingRows::Attach(ReadingLabel *range, ReadingLabel *value, ReadingGauge *valueGauge,
                         ReadingLabel *peak, ReadingGauge *peakGauge)
{
    m_range = range;
    m_value.label = value;
    m_value.gauge = valueGauge;
    m_peak.label = peak;
    m_peak.gauge = peakGauge;
    for (ReadingLabel *label : {range, value, peak})
        label->SetPacer(&m_pacer);
    for (ReadingGauge *gauge : {valueGauge, peakGauge})
        gauge->SetPacer(&m_pacer);
}

void ReadingRows::Detach()
{
    for (ReadingLabel *label : {m_range, m_value.label, m_peak.label})
        if (label)
            label->SetPacer(nullptr);
    for (ReadingGauge *gauge : {m_value.gauge, m_peak.gauge})
        if (gauge)
            gauge->SetPacer(nullptr);
}

void ReadingRows::EndTick()
{
    // Cleared first: until m_holding is set again, each later change is written as it comes.
    m_holding = false;
    if (m_pendingRange) {
        if (m_range->GetLabel() != *m_pendingRange)
            m_range->SetLabel(*m_pendingRange);
        m_pendingRange = nullptr;
    }
    m_value.Show();
    m_peak.Show();
}

void ReadingRows::SetRange(const wxString *text)
{
    // Only the pointer is kept, so the string must stay alive until EndTick reads it.
    m_pendingRange = text;
    ShowIfNotHolding();
}

// The row compares with what its label will show at the end of the tick,
// which is what the label shows when the row was not yet touched.
bool ReadingRows::SetText(ReadingLabel *label, const wxString &text, bool low)
{
    Row &row = RowOf(label);
    // The comparison ignores case: "Low" after "LOW" returns false and keeps the shown text and
    // colours.
    if (text.CmpNoCase(row.Text()) == 0)
        return false;
    row.SetText(text, low);
    ShowIfNotHolding();
    return true;
}

void ReadingRows::SetGauge(ReadingLabel *label, int percent)
{
    RowOf(label).SetGauge(percent);
    ShowIfNotHolding();
}

ReadingRows::Row &ReadingRows::RowOf(ReadingLabel *label)
{
    wxASSERT(label == m_value.label || label == m_peak.label);
    // When asserts are off, any label other than the peak one falls to the value row.
    return label == m_peak.label ? m_peak : m_value;
}

void ReadingRows::ShowIfNotHolding()
{
    if (!m_holding)
        EndTick();
}

void ReadingRows::Row::Open()
{
    if (m_open)
        return;
    m_text = label->GetLabel();
    m_open = true;
}

const wxString &ReadingRows::Row::Text()
{
    Open();
    return m_text;
}

void ReadingRows::Row::SetText(const wxString &text, bool low)
{
    Open();
    m_text = text;
    m_textSet = true;
    m_low = low;
}

void ReadingRows::Row::SetGauge(int percent)
{
    Open();
    m_percent = percent;
    m_gaugeSet = true;
}

void ReadingRows::Row::Show()
{
    if (!m_open)
        return;
    if (m_textSet) {
        // Colours equal to the current ones are ignored by the toolkit.
        label->SetForegroundColour(m_low ? *wxWHITE : *wxBLACK);
        label->SetBackgroundColour(m_low ? *wxBLACK : *wxWHITE);
        if (label->GetLabel() != m_text)
            label->SetLabel(m_text);
    }
    if (m_gaugeSet && gauge->GetValue() != m_percent)
        gauge->SetValue(m_percent);
    m_open = m_textSet = m_gaugeSet = false;
}
