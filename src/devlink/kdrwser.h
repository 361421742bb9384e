// The instrument's message parser (bytes in, DATA_MSGPROT records out through
// the receive queue) and the serial driver that feeds it from the port.
//
// Glossary of the historical names, kept as they are:
//   KDR...                 prefix of the device link's types, status codes and calls
//   DATA_MSGPROT           one decoded message ("protocol message"): code letter and value
//   DATA_PROT              the parser's state ("protocol data") with its receive queue
//   MsgStep, NMsg          one step of a message's decoding; the number of message codes
//   TblMPRead3Hex          step table for a message of one three-hex-digit value
//   DecodificaMsg          "message decoding": the step table of each message index
//   ProducerMsgProtocol    takes one received byte: the writing side of the receive queue
//   IndiceMsgProtocol      "index": a code letter's message index 0..5, -1 for another byte
//   HexToi                 value of one hex digit, -1 for any other character
//   RdFirstHexChr0         step: reads the first hex digit of the value
//   RdHexNextChr           step: reads each further hex digit
//   RicevutoMPRead3Hex     "received": step that commits the message on its carriage return
//   KDRW32Serial_...       the serial driver; "W32" from the Win32 driver it was ported from
//   KDRW32SerialData       the serial device's data block: port, line settings, parser
//   KDRSetupDevInteface_Serial  creates that block and opens its port ("Inteface" sic)
//   hComm, KDRCOMM         the open port of the platform layer
#ifndef KDRWSER_H
#define KDRWSER_H

#include <stddef.h>
#include <stdint.h>

#include "kdrtrans.h"
#include "myqueue.h"
#include "platform/kdrport.h"

// ---------------------------------------------------------------- parser

typedef struct DATA_MSGPROT {
    uint32_t code;     // code letter's byte value
    uint32_t value;    // three hex digits, 0..4095
    uint32_t extra[3]; // never written by the parser
} DATA_MSGPROT;

enum { NMsg = 6, KDR_QUEUE_LEN = 32 };

struct DATA_PROT;
typedef void (*MsgStep)(struct DATA_PROT *prot);

typedef struct DATA_PROT {
    uint8_t state;     // 0 idle (waiting for '@'), 1 receiving
    uint32_t pos;      // characters of the current message, '@' counting 1
    uint32_t codeChar; // code letter; 0xFFFF after a bad digit
    uint32_t rxChar;   // character handed to a step
    int32_t msgIndex;  // 0..5, -1 for an unknown letter
    int32_t step;      // next step in stepTable
    const MsgStep *stepTable;
    DATA_QUEUE queue;
    DATA_MSGPROT msgStore[KDR_QUEUE_LEN];
    DATA_MSGPROT *msgPtr; // slot being filled
    uint32_t *wordPtr;    // word being assembled
} DATA_PROT;

extern const MsgStep TblMPRead3Hex[4];
extern const MsgStep *const DecodificaMsg[NMsg];

void ProducerMsgProtocol(DATA_PROT *prot, unsigned ch);
int IndiceMsgProtocol(unsigned ch);
int HexToi(char ch);
void RdFirstHexChr0(DATA_PROT *prot);
void RdHexNextChr(DATA_PROT *prot);
void RicevutoMPRead3Hex(DATA_PROT *prot);

// ---------------------------------------------------------------- driver

typedef struct KDRW32SerialData {
    uint16_t protocol; // 2 = mark/space framing, else plain
    uint8_t portNum;   // port n, opened as "COM"+n
    KDRCOMM hComm;     // the open port, or closed
    uint32_t baudRate;
    uint8_t parity;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits; // 0 one, 2 two
    DATA_PROT prot;
} KDRW32SerialData;

uint16_t KDRSetupDevInteface_Serial(tagKDRDeviceHandle *handle, uint16_t devAddr, uint8_t portNum);
uint16_t KDRW32Serial_Init(tagKDRDeviceHandle *handle);
void KDRW32Serial_InitData(KDRW32SerialData *block);
uint16_t KDRW32Serial_InitPort(KDRW32SerialData *block);
int KDRW32Serial_SetConfig(KDRW32SerialData *block, uint32_t rate, uint8_t parity);
// SetConfig with the stop bits given (0 one, 2 two) instead of taken from the rate.
int KDRW32Serial_SetLine(KDRW32SerialData *block, uint32_t rate, uint8_t parity, uint8_t stopBits);
int KDRW32Serial_SetTimeout(KDRW32SerialData *block, uint32_t ms);
void KDRW32Serial_SetProtocol(KDRW32SerialData *block, uint16_t mode);
uint16_t KDRW32Serial_SendReceive(void *block, uint8_t count, const uint16_t *words,
                                  uint8_t replyCount, uint16_t *reply);
uint16_t KDRW32Serial_ReadData(void *block);
int KDRW32Serial_Receive(void *block, int max, DATA_MSGPROT *out);
uint16_t KDRW32Serial_WriteByte(KDRW32SerialData *block, uint8_t byte);
uint16_t KDRW32Serial_ReadByte(KDRW32SerialData *block, uint8_t *out);
uint16_t KDRW32Serial_FlushRecv(KDRW32SerialData *block);
void KDRW32Serial_Close(void *block);
// For a reader that sleeps on the port instead of polling it: waits at most
// ms for input or for wakeFd (KDRPortWaitInput's results), and tells whether
// the device is gone and awaited at its path.
int KDRW32Serial_WaitData(void *block, uint32_t ms, int wakeFd);
int KDRW32Serial_Vanished(const void *block);

// Test seam: the allocator of the data block (malloc when null). The block
// is released with free(). When it gives no memory the set-up fails with
// 32731 "Invalid Serial Port" and the port is never touched.
typedef void *(*KDRBlockAlloc)(size_t size);
void KDRSetBlockAlloc(KDRBlockAlloc alloc);

#endif
