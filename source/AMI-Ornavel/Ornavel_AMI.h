// The IBIS-AMI entry points of the receive library Ornavel_x64, with the
// process globals they share.
#ifndef ORNAVEL_AMI_H
#define ORNAVEL_AMI_H

#include <string>

#include "AmiGlue.h"

extern bool bLTI;
extern bool bNLTV;
extern std::string& sMessage;

AMI_EXPORT long AMI_Init(double* impulse_matrix, long row_size, long aggressors,
                         double sample_interval, double bit_time, char* AMI_parameters_in,
                         char** AMI_parameters_out, void** AMI_memory_handle, char** msg);
AMI_EXPORT long AMI_GetWave(double* wave, long wave_size, double* clock_times,
                            char** AMI_parameters_out, void* AMI_memory);
AMI_EXPORT long AMI_Close(void* AMI_memory);

#endif
