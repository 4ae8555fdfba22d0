// Linear time-invariant receive network: the model that AMI_Init runs over
// every impulse-response column.
#ifndef LTI_RX_SIGNAL_PATH_H
#define LTI_RX_SIGNAL_PATH_H

#define ORNAVEL_RX_CLASS LTI_RX_Signal_Path
#define ORNAVEL_RX_NLTV 0
#include "RX_Signal_Path.inc"
#undef ORNAVEL_RX_CLASS
#undef ORNAVEL_RX_NLTV

#endif
