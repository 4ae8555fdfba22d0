// IBIS-AMI glue shared by the receive and the transmit library.
//
// Both libraries follow one pattern; they differ only in their model
// classes, their root name, their texts and the model parameters they read,
// which reach the shared code through the tables of AmiTables.h. Each
// library names its containers, drivers and globals after its own classes.
//
//   AmiTables.h       the per-library tables and the process globals
//   AmiContainers.h   instance containers and their port arrays
//   AmiRegistry.h     handles of the live time-domain instances
//   AmiHostInput.h    timing and host-input checks, numbers in messages
//   AmiDrivers.h      the per-variant init and close functions
//   AmiThreadTexts.h  the texts handed to the host, and when they go
//   AmiFloatMode.h    the floating-point mode the models run in
//   AmiLifetime.h     the process-wide state's life and the calls in flight
//   AmiRuntime.h      the C++ runtime's exception record of each call
//   AmiEntryGuard.h   the guard every entry point runs under
//   AmiEntryPoints.h  AMI_Init, AMI_GetWave and AMI_Close
#ifndef AMI_COMMON_AMIGLUE_H
#define AMI_COMMON_AMIGLUE_H

#include "AmiContainers.h"
#include "AmiDrivers.h"
#include "AmiEntryGuard.h"
#include "AmiEntryPoints.h"
#include "AmiFloatMode.h"
#include "AmiHostInput.h"
#include "AmiLifetime.h"
#include "AmiRegistry.h"
#include "AmiRuntime.h"
#include "AmiTables.h"
#include "AmiThreadTexts.h"

#endif
