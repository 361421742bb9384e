// The instrument's message parser and the serial driver that feeds it.
#include "kdrwser.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "instrument.h"
#include "kdrdiag.h"
#include "kdrutil.h"

static_assert(sizeof(DATA_MSGPROT) == 20, "a queue record is five 32-bit words");

// ======================================================================
// Parser: "@", a code letter, three hex digits, carriage return. Each byte
// costs a few steps; the record is built in place in its queue slot.
// ======================================================================

enum { PROT_IDLE = 0, PROT_RECEIVING = 1, MSG_LEN = 6, STEPS_3HEX = 4 };

static_assert((int)NMsg == (int)INSTRUMENT_CODES, "one step table per instrument code");

const MsgStep TblMPRead3Hex[STEPS_3HEX] = {RdFirstHexChr0, RdHexNextChr, RdHexNextChr,
                                           RicevutoMPRead3Hex};

const MsgStep *const DecodificaMsg[NMsg] = {TblMPRead3Hex, TblMPRead3Hex, TblMPRead3Hex,
                                            TblMPRead3Hex, TblMPRead3Hex, TblMPRead3Hex};

// The message index is the code's row in the instrument table.
int IndiceMsgProtocol(unsigned ch)
{
    const InstrumentCode *instrument = InstrumentCodeOf(ch);
    return instrument ? (int)(instrument - InstrumentCodes) : -1;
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
    if (prot->msgIndex >= 0 && prot->msgIndex < NMsg && prot->step >= 0 &&
        prot->step < STEPS_3HEX && prot->stepTable[prot->step])
        prot->stepTable[prot->step](prot);
}

// ======================================================================
// Serial driver: opens "COM"+n through the platform layer, polls the bytes
// waiting at the port into the parser, hands records out of its queue and
// sends command frames.
// ======================================================================

enum {
    READ_CHUNK = 40,       // bytes per read request
    READ_MS_PER_BYTE = 10, // read time-out per requested byte
    READ_CONST_MS = 100,   // read time-out constant
    DEFAULT_RATE = 19200,
    PARITY_NONE = 0,
    PARITY_MARK = 3,
    PARITY_SPACE = 4,
    MODE_MARK_SPACE = 2,
    // Two bytes of the first word, three digits for each of up to 254 more
    // words, carriage return: every count a caller can pass fits.
    FRAME_MAX = 2 + 3 * 254 + 1,
};

static const char tblHex[] = "0123456789ABCDEF";

static KDRBlockAlloc blockAlloc = nullptr;

void KDRSetBlockAlloc(KDRBlockAlloc alloc) { blockAlloc = alloc; }

uint16_t KDRSetupDevInteface_Serial(tagKDRDeviceHandle *handle, uint16_t devAddr, uint8_t portNum)
{
    if (!handle)
        return KDR_INVALID_SERIAL_PORT;
    handle->devAddr = devAddr;
    handle->devType = KDR_DEVTYPE_SERIAL;
    handle->devData = nullptr;
    KDRW32SerialData *block = (KDRW32SerialData *)(blockAlloc ? blockAlloc : malloc)(sizeof *block);
    if (!block)
        return KDR_INVALID_SERIAL_PORT;
    memset(block, 0, sizeof *block);
    IniQueue(&block->prot.queue, block->prot.msgStore, KDR_QUEUE_LEN, sizeof(DATA_MSGPROT));
    KDRW32Serial_InitData(block);
    if (portNum != 0)
        block->portNum = portNum;
    handle->devData = block;
    return KDRW32Serial_Init(handle);
}

uint16_t KDRW32Serial_Init(tagKDRDeviceHandle *handle)
{
    if (!handle)
        return KDR_INVALID_SERIAL_PORT;
    handle->pfnSendReceive = KDRW32Serial_SendReceive;
    handle->pfnReadData = KDRW32Serial_ReadData;
    handle->pfnReceive = KDRW32Serial_Receive;
    handle->pfnClose = KDRW32Serial_Close;
    return KDRW32Serial_InitPort((KDRW32SerialData *)handle->devData);
}

void KDRW32Serial_InitData(KDRW32SerialData *block)
{
    if (!block)
        return;
    block->protocol = 0;
    block->portNum = 1;
    block->baudRate = DEFAULT_RATE;
    KDRPortInit(&block->hComm); // a zero-filled handle would look open
}

uint16_t KDRW32Serial_InitPort(KDRW32SerialData *block)
{
    if (!block || KDRPortIsOpen(&block->hComm))
        return KDR_INVALID_SERIAL_PORT;
    char name[8];
    snprintf(name, sizeof name, "COM%u", (unsigned)block->portNum);
    if (!KDRPortOpen(&block->hComm, name))
        return KDR_INVALID_SERIAL_PORT;
    if (!KDRW32Serial_SetConfig(block, block->baudRate, PARITY_NONE) ||
        !KDRPortSetTimeouts(&block->hComm, READ_MS_PER_BYTE, READ_CONST_MS)) {
        KDRPortClose(&block->hComm);
        return KDR_INVALID_SERIAL_PORT;
    }
    KDRW32Serial_FlushRecv(block);
    return KDR_NO_ERROR;
}

int KDRW32Serial_SetConfig(KDRW32SerialData *block, uint32_t rate, uint8_t parity)
{
    return KDRW32Serial_SetLine(block, rate, parity, rate > 57599 ? 2 : 0);
}

int KDRW32Serial_SetLine(KDRW32SerialData *block, uint32_t rate, uint8_t parity, uint8_t stopBits)
{
    if (!block)
        return 0;
    block->baudRate = rate;
    block->parity = parity;
    block->stopBits = stopBits;
    if (!KDRPortIsOpen(&block->hComm))
        return 0;
    return KDRPortSetLine(&block->hComm, rate, parity, stopBits);
}

int KDRW32Serial_SetTimeout(KDRW32SerialData *block, uint32_t ms)
{
    return block ? KDRPortSetTimeouts(&block->hComm, READ_MS_PER_BYTE, ms) : 0;
}

void KDRW32Serial_SetProtocol(KDRW32SerialData *block, uint16_t mode)
{
    if (!block)
        return;
    if (mode != MODE_MARK_SPACE)
        KDRW32Serial_SetConfig(block, block->baudRate, PARITY_NONE);
    block->protocol = mode;
}

static bool WriteAll(KDRW32SerialData *block, const unsigned char *bytes, uint32_t size)
{
    uint32_t written = 0;
    return KDRPortWrite(&block->hComm, bytes, size, &written) && written == size;
}

uint16_t KDRW32Serial_SendReceive(void *devData, uint8_t count, const uint16_t *words, uint8_t,
                                  uint16_t *)
{
    KDRW32SerialData *block = (KDRW32SerialData *)devData;
    if (!block || !KDRPortIsOpen(&block->hComm))
        return KDR_NOT_CONNECTED;
    if (!words)
        return KDR_INVALID_DATA_PARAMETER;
    unsigned char frame[FRAME_MAX];
    uint32_t n = 0;
    frame[n++] = (unsigned char)(words[0] >> 8);
    frame[n++] = (unsigned char)words[0];
    for (unsigned i = 1; i < count; i++) {
        frame[n++] = tblHex[(words[i] >> 8) & 0xF];
        frame[n++] = tblHex[(words[i] >> 4) & 0xF];
        frame[n++] = tblHex[words[i] & 0xF];
    }
    frame[n++] = 0x0D;
    KDRW32Serial_FlushRecv(block);
    if (block->protocol != MODE_MARK_SPACE)
        return WriteAll(block, frame, n) ? KDR_NO_ERROR : KDR_COMM_PORT_WRITE;
    // The first byte goes with the parity bit at 1, the rest with it at 0.
    if (!KDRPortDrain(&block->hComm))
        return KDR_COMM_PORT_WRITE;
    KDRW32Serial_SetConfig(block, block->baudRate, PARITY_MARK);
    if (!WriteAll(block, frame, 1) || !KDRPortDrain(&block->hComm))
        return KDR_COMM_PORT_WRITE;
    HostDelay(1);
    KDRW32Serial_SetConfig(block, block->baudRate, PARITY_SPACE);
    HostDelay(1);
    return WriteAll(block, frame + 1, n - 1) ? KDR_NO_ERROR : KDR_COMM_PORT_WRITE;
}

// Bytes the parser can take without a message finding the receive queue
// full. A message is committed at its sixth byte at the earliest and claims
// its slot with its code letter, so with F free slots no letter can meet a
// full queue within 6F - 5 bytes, whatever the parser is in the middle of.
// What is left waits at the port for the next tick instead of being lost
// while the window is late collecting records.
static uint32_t QueueRoomBytes(const DATA_PROT *prot)
{
    const uint32_t freeSlots = prot->queue.nElem - InUseCount(&prot->queue);
    return freeSlots == 0 ? 0 : MSG_LEN * freeSlots - (MSG_LEN - 1);
}

uint16_t KDRW32Serial_ReadData(void *devData)
{
    KDRW32SerialData *block = (KDRW32SerialData *)devData;
    if (!block || !KDRPortIsOpen(&block->hComm))
        return KDR_NOT_CONNECTED;
    uint32_t errors = 0, waiting = 0;
    if (!KDRPortQuery(&block->hComm, &errors, &waiting) || errors)
        return KDR_COMM_PORT_READ;
    const uint32_t room = QueueRoomBytes(&block->prot);
    if (waiting > room)
        waiting = room;
    unsigned char buf[READ_CHUNK];
    while (waiting > 0) {
        const uint32_t chunk = waiting < (uint32_t)READ_CHUNK ? waiting : (uint32_t)READ_CHUNK;
        uint32_t got = 0;
        const int ok = KDRPortRead(&block->hComm, buf, chunk, &got);
        for (uint32_t i = 0; i < got; i++)
            ProducerMsgProtocol(&block->prot, buf[i]);
        if (!ok)
            return KDR_COMM_TIMEOUT;
        waiting -= chunk;
    }
    return KDR_NO_ERROR;
}

int KDRW32Serial_Receive(void *devData, int max, DATA_MSGPROT *out)
{
    KDRW32SerialData *block = (KDRW32SerialData *)devData;
    if (!block || !out)
        return 0;
    for (int i = 0; i < max; i++) {
        const DATA_MSGPROT *rec = (const DATA_MSGPROT *)QueueReadPtr(&block->prot.queue);
        if (!rec)
            return i;
        out[i] = *rec;
        PopQueue(&block->prot.queue);
    }
    return max < 0 ? 0 : max;
}

uint16_t KDRW32Serial_WriteByte(KDRW32SerialData *block, uint8_t byte)
{
    return block && WriteAll(block, &byte, 1) ? KDR_NO_ERROR : KDR_COMM_PORT_WRITE;
}

uint16_t KDRW32Serial_ReadByte(KDRW32SerialData *block, uint8_t *out)
{
    uint32_t got = 0;
    if (!block || !out || !KDRPortRead(&block->hComm, out, 1, &got) || got != 1)
        return KDR_COMM_PORT_READ;
    return KDR_NO_ERROR;
}

uint16_t KDRW32Serial_FlushRecv(KDRW32SerialData *block)
{
    if (!block || !KDRPortIsOpen(&block->hComm))
        return KDR_NOT_CONNECTED;
    KDRPortPurgeRx(&block->hComm);
    return KDR_NO_ERROR;
}

void KDRW32Serial_Close(void *devData)
{
    KDRW32SerialData *block = (KDRW32SerialData *)devData;
    if (!block)
        return;
    if (KDRPortIsOpen(&block->hComm))
        KDRPortClose(&block->hComm);
    free(block);
}

int KDRW32Serial_WaitData(void *devData, uint32_t ms, int wakeFd)
{
    KDRW32SerialData *block = (KDRW32SerialData *)devData;
    return block ? KDRPortWaitInput(&block->hComm, ms, wakeFd) : KDR_WAIT_FAILED;
}

int KDRW32Serial_Vanished(const void *devData)
{
    const KDRW32SerialData *block = (const KDRW32SerialData *)devData;
    return block ? KDRPortVanished(&block->hComm) : 0;
}
