// The host layer: the program's one device, the port and rate the user chose,
// and the calls with which the window opens, polls and closes the link. Also
// the conversion of a record into decibels, gauge percent and label text.
//
// Glossary of the historical names, kept as they are:
//   hDevice1               handle of the program's one device (a tagKDRDeviceHandle, kdrtrans.h)
//   PortaCom               "COM port": the port number n, opened as "COM"+n
//   speed                  the line rate in baud, one of the supported rates
//   bOpenDevInteface       1 while the link is open ("Inteface" sic)
//   SetupPcCom             takes the port number and rate from their texts
//   Start/End/IsStartHostCommunication  opens, closes, tells whether the link is open
//   DevReadData            polls the port's bytes into the parser
//   DevReceive             takes decoded records out of the receive queue
//   KDRCloseDevInterface   closes a device through its handle and forgets its block
//   DataProt2Value/Perc/Str  a record (DATA_MSGPROT) to decibels, gauge percent, label text
#ifndef SERIALIO_H
#define SERIALIO_H

#include <stdint.h>

#include "kdrtrans.h"
#include "kdrwser.h"

extern tagKDRDeviceHandle hDevice1;
extern long PortaCom;
extern long speed;
extern uint8_t bOpenDevInteface;

void SetupPcCom(const char *portText, const char *rateText);
void SetSpeed(long rate);
int StartHostCommunication(void);
int EndHostCommunication(void);
int IsStartHostCommunication(void);
uint16_t DevReadData(void);
int DevReceive(int max, DATA_MSGPROT *out);
bool SetupSerialCommunication(void);
void SetSerialParameters(void);
void KDRCloseDevInterface(tagKDRDeviceHandle *handle);

// Reading conversion.
float DataProt2Value(const DATA_MSGPROT *msg);
float DataProt2Perc(const DATA_MSGPROT *msg);
char *DataProt2Str(char *buf, const DATA_MSGPROT *msg);

#endif
