// The host layer: the program's one device and the calls with which the
// window opens, polls and closes the link; and the conversion of a record
// into decibels, gauge percent and label text.
#include "serialio.h"

#include <langinfo.h>
#include <stdio.h>
#include <stdlib.h>

#include "instrument.h"
#include "kdrdiag.h"
#include "kdrutil.h"

tagKDRDeviceHandle hDevice1;
long PortaCom = 1;
long speed = 19200;
uint8_t bOpenDevInteface = 0;

enum { SETTLE_MS = 1000, PARAMS_MS = 100 };

// ======================================================================
// Host layer
// ======================================================================

static long LeadingNumber(const char *text) { return text ? strtol(text, nullptr, 10) : 0; }

void SetupPcCom(const char *portText, const char *rateText)
{
    PortaCom = LeadingNumber(portText);
    if (PortaCom <= 0)
        PortaCom = 1;
    speed = LeadingNumber(rateText);
    SetSpeed(speed);
}

void SetSpeed(long rate)
{
    if (rate >= 1200 && rate < 2400)
        speed = 1200;
    else if (rate >= 2400 && rate < 9600)
        speed = 2400;
    else if (rate >= 9600 && rate < 19200)
        speed = 9600;
    else if (rate >= 19200 && rate < 57600)
        speed = 19200;
    else if (rate == 115200)
        speed = 115200;
    else
        speed = 57600; // 57600..115199 and every unsupported rate
}

void KDRCloseDevInterface(tagKDRDeviceHandle *handle)
{
    if (!handle || !handle->pfnClose)
        return;
    handle->pfnClose(handle->devData);
    handle->devData = nullptr; // the block is freed: leave no dangling pointer
}

static KDRW32SerialData *Device1Block(void) { return (KDRW32SerialData *)hDevice1.devData; }

bool SetupSerialCommunication(void)
{
    if (KDRSetupDevInteface_Serial(&hDevice1, 0, (uint8_t)PortaCom) != KDR_NO_ERROR)
        return false;
    KDRW32Serial_SetConfig(Device1Block(), (uint32_t)speed, 0);
    KDRW32Serial_FlushRecv(Device1Block());
    return true;
}

void SetSerialParameters(void)
{
    KDRW32Serial_SetConfig(Device1Block(), (uint32_t)speed, 0);
    KDRW32Serial_FlushRecv(Device1Block());
    HostDelay(PARAMS_MS);
}

int StartHostCommunication(void)
{
    EndHostCommunication();
    if (!SetupSerialCommunication()) {
        if (hDevice1.devData)
            KDRCloseDevInterface(&hDevice1);
        return 0;
    }
    bOpenDevInteface = 1;
    HostDelay(SETTLE_MS);
    SetSerialParameters(); // also discards what arrived while settling
    return 1;
}

int EndHostCommunication(void)
{
    if (bOpenDevInteface == 1)
        KDRCloseDevInterface(&hDevice1);
    bOpenDevInteface = 0;
    return 1;
}

int IsStartHostCommunication(void) { return bOpenDevInteface; }

uint16_t DevReadData(void) { return bOpenDevInteface ? KDRReadData(&hDevice1) : 0; }

int DevReceive(int max, DATA_MSGPROT *out)
{
    return bOpenDevInteface ? KDRReceive(&hDevice1, max, out) : 0;
}

// ======================================================================
// Reading conversion: raw tenths of a decibel to dB, gauge percent, text
// ======================================================================

static const float BELOW_RANGE = -1.0f;
static const float ABOVE_RANGE = 4096.0f;

static float Reading(const DATA_MSGPROT *msg) { return (float)(msg->value / 10.0); }

float DataProt2Value(const DATA_MSGPROT *msg)
{
    const ReadingFlag flag = ClassifyRecord(msg);
    return flag == ReadingFlag::Under  ? BELOW_RANGE
           : flag == ReadingFlag::Over ? ABOVE_RANGE
                                       : Reading(msg);
}

float DataProt2Perc(const DATA_MSGPROT *msg)
{
    const InstrumentCode *instrument = InstrumentCodeOf(msg->code);
    if (!instrument)
        return 0.0f; // no gauge for a code the queue never holds
    const double lo = instrument->gaugeLoDb, hi = instrument->gaugeHiDb;
    float v = Reading(msg);
    if (v <= lo)
        v = (float)lo;
    else if (v > hi)
        v = (float)hi;
    return (float)(((double)v - lo) * 100.0 / (hi - lo));
}

// "%#7.1f" of a reading of `raw` tenths, below 100000 and so exact to the
// tenth in single precision: the raw digits with the locale's decimal point
// before the last, right-aligned in 7 characters. The C library's text,
// without its floating-point conversion, for each of the 1,745 messages a
// second of a saturated line. False for a decimal point of more than a byte.
static bool FormatTenths(char *buf, uint32_t raw)
{
    const char *point = nl_langinfo(RADIXCHAR);
    if (raw >= 100000 || !point[0] || point[1])
        return false;
    enum { FIELD = 7 };
    int pos = FIELD;
    buf[FIELD] = 0;
    buf[--pos] = (char)('0' + raw % 10);
    buf[--pos] = point[0];
    raw /= 10;
    do {
        buf[--pos] = (char)('0' + raw % 10);
        raw /= 10;
    } while (raw);
    while (pos > 0)
        buf[--pos] = ' ';
    return true;
}

char *DataProt2Str(char *buf, const DATA_MSGPROT *msg)
{
    enum { LABEL_SIZE = 9 }; // the room callers guarantee
    const float r = DataProt2Value(msg);
    if (r < 0.0f)
        snprintf(buf, LABEL_SIZE, "LOW LEV");
    else if (r >= ABOVE_RANGE)
        snprintf(buf, LABEL_SIZE, "OutRange");
    else if (!FormatTenths(buf, msg->value))
        snprintf(buf, LABEL_SIZE, "%#7.1f",
                 r); // cut, not overrun, for an unknown code's huge value
    return buf;
}
