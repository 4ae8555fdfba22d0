/*
 * Builds the shared receive-network implementation as the linear variant, LTI_RX_Signal_Path.
 */
#include "LTI_RX_Signal_Path.h"

// Set again here because the header undefines both macros after use; the implementation file reads
// them to name the class and drop the tanh blocks.
#define ORNAVEL_RX_CLASS LTI_RX_Signal_Path
#define ORNAVEL_RX_NLTV 0
#include "RX_Signal_Path_Impl.inc"
