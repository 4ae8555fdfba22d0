// Instance containers and per-variant drivers of the transmit library.
#ifndef PESSADIN_GAIN_TX_AMI_H
#define PESSADIN_GAIN_TX_AMI_H

#include "AmiGlue.h"
#include "Gain_TX_LTI.h"
#include "Gain_TX_NLTV.h"

// The time-domain instance behind the host's handle.
using AMIContainer_Gain_TX_NLTV = AmiGlue::WaveContainer<Gain_TX_NLTV>;
// The impulse-response instance of one AMI_Init.
using AMIContainer_Gain_TX_LTI = AmiGlue::ImpulseContainer<Gain_TX_LTI>;

extern const AmiGlue::ModelTexts<Gain_TX_NLTV> kGain_TX_NLTV_Texts;
extern const AmiGlue::ModelTexts<Gain_TX_LTI> kGain_TX_LTI_Texts;

long AMI_Init_Gain_TX_NLTV(double*& impulse_matrix, long row_size, long aggressors,
                           double sample_interval, double bit_time, char*& AMI_parameters_in,
                           char**& AMI_parameters_out, void**& AMI_memory_handle, char**& msg);
long AMI_Init_Gain_TX_LTI(double*& impulse_matrix, long row_size, long aggressors,
                          double sample_interval, double bit_time, char*& AMI_parameters_in,
                          char**& AMI_parameters_out, void**& AMI_memory_handle, char**& msg);
long AMI_Close_Gain_TX_NLTV(void*& AMI_memory);
long AMI_Close_Gain_TX_LTI(void*& AMI_memory);

#endif
