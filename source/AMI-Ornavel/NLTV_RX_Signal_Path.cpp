/*
 * Builds the shared receive-network implementation as the time-domain variant,
 * NLTV_RX_Signal_Path.
 */
#include "NLTV_RX_Signal_Path.h"

// Set again here because the header undefines both macros; a value of 1 makes the implementation
// include the tanh blocks.
#define ORNAVEL_RX_CLASS NLTV_RX_Signal_Path
#define ORNAVEL_RX_NLTV 1
#include "RX_Signal_Path_Impl.inc"
