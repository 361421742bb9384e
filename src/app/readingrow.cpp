/*
 * Gathers one row's label text, low-level look and gauge value over a tick and writes only the
 * final state to the controls in Show.
 */
#include "readingrow.h"

void ReadingRow::Open()
{
    if (m_open)
        return;
    // Starts from what the label shows, so that setting the same text later writes nothing.
    m_text = m_label->GetLabel();
    m_open = true;
}

const wxString &ReadingRow::Text()
{
    Open();
    return m_text;
}

void ReadingRow::SetText(const wxString &text, bool low)
{
    Open();
    m_text = text;
    m_textSet = true;
    m_low = low;
}

void ReadingRow::SetGauge(int percent)
{
    Open();
    m_percent = percent;
    m_gaugeSet = true;
}

void ReadingRow::Show()
{
    if (!m_open)
        return;
    if (m_textSet) {
        // Colours equal to the current ones are ignored by the toolkit.
        m_label->SetForegroundColour(m_low ? *wxWHITE : *wxBLACK);
        m_label->SetBackgroundColour(m_low ? *wxBLACK : *wxWHITE);
        if (m_label->GetLabel() != m_text)
            m_label->SetLabel(m_text);
    }
    if (m_gaugeSet && m_gauge->GetValue() != m_percent)
        m_gauge->SetValue(m_percent);
    m_open = m_textSet = m_gaugeSet = false;
}
