// IBIS-AMI glue of NLTV_RX_Signal_Path. The time-domain instance behind the host's handle, and its drivers.
#ifndef ORNAVEL_NLTV_RX_SIGNAL_PATH_AMI_H
#define ORNAVEL_NLTV_RX_SIGNAL_PATH_AMI_H

#include "AmiGlue.h"
#include "NLTV_RX_Signal_Path.h"

using AMIContainer_NLTV_RX_Signal_Path = AmiGlue::WaveContainer<NLTV_RX_Signal_Path>;

// Declared here so Ornavel_AMI.cpp can pass it to AMI_GLUE_ENTRY_POINTS together with
// AMIContainer_NLTV_RX_Signal_Path.
extern const AmiGlue::ModelTexts<NLTV_RX_Signal_Path> kNLTV_RX_Signal_Path_Texts;

// Declared with the full host parameter list, although the definition ignores the impulse
// arguments, so it fits the same Library slot type as the linear wrapper.
long AMI_Init_NLTV_RX_Signal_Path(double*& impulse_matrix, long row_size, long aggressors,
                                 double sample_interval, double bit_time,
                                 char*& AMI_parameters_in, char**& AMI_parameters_out,
                                 void**& AMI_memory_handle, char**& msg);
// Stored in the Library table next to the linear variant's close function.
long AMI_Close_NLTV_RX_Signal_Path(void*& AMI_memory);

#endif
