// The instrument's message parser and the serial driver that feeds it.
#include "kdrwser.h"

#include <stdlib.h>

static_assert(sizeof(DATA_MSGPROT) == 20, "a queue record is five 32-bit words");

// ======================================================================
// Parser: "@", a code letter, three hex digits, carriage return. Each byte
// costs a few steps; the record is built in place in its queue slot.
// ======================================================================

enum { PROT_IDLE = 0, PROT_RECEIVING = 1, MSG_LEN = 6, STEPS_3HEX = 4 };

static const unsigned char MsgCodes[NMsg] = {'C', 'P', 'c', 'p', 'm', 'M'};

const MsgStep TblMPRead3Hex[STEPS_3HEX] = {RdFirstHexChr0, RdHexNextChr, RdHexNextChr,
                                           RicevutoMPRead3Hex};

const MsgStep *const DecodificaMsg[NMsg] = {TblMPRead3Hex, TblMPRead3Hex, TblMPRead3Hex,
                                            TblMPRead3Hex, TblMPRead3Hex, TblMPRead3Hex};

int IndiceMsgProtocol(unsigned ch)
{
    for (int i = 0; i < NMsg; i++)
        if (MsgCodes[i] == ch)
            return i;
    return -1;
}

int HexToi(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// A bad digit drops the message; the parser waits for the next "@".
static void AbandonMsg(DATA_PROT *prot)
{
    prot->state = PROT_IDLE;
    prot->codeChar = 0xFFFF;
    prot->pos = 0;
}

void RdFirstHexChr0(DATA_PROT *prot)
{
    prot->wordPtr = &prot->msgPtr->value;
    int d = HexToi((char)prot->rxChar);
    if (d < 0) {
        AbandonMsg(prot);
        return;
    }
    *prot->wordPtr = (uint32_t)d;
    prot->step++;
}

void RdHexNextChr(DATA_PROT *prot)
{
    int d = HexToi((char)prot->rxChar);
    if (d < 0) {
        AbandonMsg(prot);
        return;
    }
    *prot->wordPtr = (*prot->wordPtr << 4) | (uint32_t)d;
    prot->step++;
}

void RicevutoMPRead3Hex(DATA_PROT *prot)
{
    if (prot->rxChar == 0x0D)
        PushQueue(&prot->queue);
    prot->state = PROT_IDLE;
    prot->pos = 0;
}

void ProducerMsgProtocol(DATA_PROT *prot, unsigned ch)
{
    if (prot->pos > MSG_LEN)
        prot->state = PROT_IDLE;
    if (ch == '@') {
        prot->state = PROT_RECEIVING;
        prot->pos = 1;
        return;
    }
    if (prot->state == PROT_IDLE)
        return;
    if (prot->pos == 1) {
        prot->msgIndex = IndiceMsgProtocol(ch);
        prot->codeChar = ch;
        prot->msgPtr = (DATA_MSGPROT *)QueueWritePtr(&prot->queue);
        if (!prot->msgPtr) {
            prot->state = PROT_IDLE; // queue full: this message is lost
            return;
        }
        prot->msgPtr->code = ch;
        prot->pos = 2;
        prot->step = 0;
        if (prot->msgIndex >= 0)
            prot->stepTable = DecodificaMsg[prot->msgIndex];
        return;
    }
    prot->pos++;
    prot->rxChar = ch;
    if (prot->msgIndex >= 0 && prot->msgIndex < NMsg && prot->step >= 0 && prot->step < STEPS_3HEX &&
        prot->stepTable[prot->step])
        prot->stepTable[prot->step](prot);
}
