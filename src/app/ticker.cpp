/*
 * Turns each timer expiry into one ID_TICK update-UI event, handled synchronously by the frame's
 * event handler.
 */
#include "ticker.h"

#include "gtk/tickidle.h"
#include "orvelFrm.h"

Ticker::Ticker(wxFrame *frame) : m_frame(frame) {}

Ticker::~Ticker() { ForgetTickSource(); }

void Ticker::Notify()
{
    MarkTickSource();
    wxUpdateUIEvent event(orvelFrm::ID_TICK);
    event.SetEventObject(m_frame);
    m_frame->GetEventHandler()->ProcessEvent(event);
}
