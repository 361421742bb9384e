// The device handle with its table of four operations, and the thin transport
// calls through it, so the layers above work without knowing the interface.
#ifndef KDRTRANS_H
#define KDRTRANS_H

#include <stdint.h>

struct DATA_MSGPROT;

enum { KDR_DEVTYPE_SERIAL = 3 };

typedef struct tagKDRDeviceHandle {
    uint16_t devAddr;
    uint16_t (*pfnSendReceive)(void *devData, uint8_t count, const uint16_t *words,
                               uint8_t replyCount, uint16_t *reply);
    uint16_t (*pfnReadData)(void *devData);
    int (*pfnReceive)(void *devData, int max, struct DATA_MSGPROT *out);
    void (*pfnClose)(void *devData);
    void *devData;
    int32_t devType;
} tagKDRDeviceHandle;

uint16_t KDRReadData(tagKDRDeviceHandle *handle);
int KDRReceive(tagKDRDeviceHandle *handle, int max, struct DATA_MSGPROT *out);
uint16_t BuildCommand(uint16_t code, uint16_t devAddr);
uint16_t SendCommandWord(tagKDRDeviceHandle *handle, uint16_t code, uint16_t value);

#endif
