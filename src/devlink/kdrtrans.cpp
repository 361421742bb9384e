// Thin transport calls through a device handle's operations.
#include "kdrtrans.h"

#include "kdrdiag.h"

// Returns 32721 "Not Connected" when there is no handle or the handle has no read operation;
// otherwise it returns the device's own status.
uint16_t KDRReadData(tagKDRDeviceHandle *handle)
{
    if (!handle || !handle->pfnReadData)
        return KDR_NOT_CONNECTED;
    return handle->pfnReadData(handle->devData);
}

// The result is the number of records copied into out, so 0 means either that nothing was waiting
// or that the handle has no receive operation.
int KDRReceive(tagKDRDeviceHandle *handle, int max, struct DATA_MSGPROT *out)
{
    if (!handle || !handle->pfnReceive)
        return 0;
    return handle->pfnReceive(handle->devData, max, out);
}

// Sets bit 14 on the code, so code 0x0123 becomes 0x4123.
uint16_t BuildCommand(uint16_t code, uint16_t) { return (uint16_t)(code | 0x4000); }

uint16_t SendCommandWord(tagKDRDeviceHandle *handle, uint16_t code, uint16_t value)
{
    if (!handle || !handle->pfnSendReceive)
        return KDR_NOT_CONNECTED;
    // Word 0 is the command and word 1 is the value; a reply count of zero asks for no reply
    // words.
    const uint16_t words[2] = {BuildCommand(code, handle->devAddr), value};
    return handle->pfnSendReceive(handle->devData, 2, words, 0, nullptr);
}
