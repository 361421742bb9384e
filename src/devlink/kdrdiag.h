// Status codes of the device link with their texts, and the code tables that
// name the serial settings and the instrument's message codes.
#ifndef KDRDIAG_H
#define KDRDIAG_H

#include <stdint.h>

enum {
    KDR_NO_ERROR = 0,
    KDR_INVALID_DATA_PARAMETER = 4,   // "Invalid Data Parameter"
    KDR_NOT_CONNECTED = 32721,        // "Not Connected"
    KDR_BOARD_NOT_RESPONDING = 32722, // "Board Not Responding"
    KDR_COMM_PORT_READ = 32723,       // "Comm Port Read"
    KDR_COMM_PORT_WRITE = 32724,      // "Comm Port Write"
    KDR_INVALID_SERIAL_PORT = 32731,  // "Invalid Serial Port"
    KDR_COMM_ERROR = 32764,           // "Communication Error"
    KDR_COMM_TIMEOUT = 32765,         // "Communication Timeout Error"
};

typedef struct KDRCODETEXT {
    int32_t code;
    const char *text;
} KDRCODETEXT;

extern const KDRCODETEXT KDRBaudcodeText[6];
extern const KDRCODETEXT KDRParitycodeText[3];
extern const KDRCODETEXT KDRBitStopcodeText[2];
extern const KDRCODETEXT KDRMsgProtText[6];

const char *KDRGetErrorMessage(short code);
const char *KDRGetBaudcodeText(unsigned char code);
const char *KDRGetParitycodeText(unsigned char code);
const char *KDRGetStopcodeText(unsigned char code);
const char *KDRGetMsgProtocolText(unsigned char index);

int KDRSearchCode(const char *text, const KDRCODETEXT *table, int count);
int KDRSearchBaud(const char *text);
int NcsStrcmp(const char *a, const char *b);
const char *SkipSpace(const char *s);

#endif
