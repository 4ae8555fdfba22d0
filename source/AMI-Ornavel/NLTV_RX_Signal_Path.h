// Non-linear time-variant receive network: the linear network with a tanh
// block in the gain stage and in the correction stage of every corner chain;
// the model that AMI_GetWave runs over waveform samples.
#ifndef NLTV_RX_SIGNAL_PATH_H
#define NLTV_RX_SIGNAL_PATH_H

#define ORNAVEL_RX_CLASS NLTV_RX_Signal_Path
#define ORNAVEL_RX_NLTV 1
#include "RX_Signal_Path.inc"
#undef ORNAVEL_RX_CLASS
#undef ORNAVEL_RX_NLTV

#endif
