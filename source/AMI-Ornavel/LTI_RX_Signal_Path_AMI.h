// IBIS-AMI glue of LTI_RX_Signal_Path. The impulse-response instance of one AMI_Init, and its drivers.
#ifndef ORNAVEL_LTI_RX_SIGNAL_PATH_AMI_H
#define ORNAVEL_LTI_RX_SIGNAL_PATH_AMI_H

#include "AmiGlue.h"
#include "LTI_RX_Signal_Path.h"

using AMIContainer_LTI_RX_Signal_Path = AmiGlue::ImpulseContainer<LTI_RX_Signal_Path>;

// Defined with external linkage in LTI_RX_Signal_Path_AMI.cpp, where the step texts and parameter
// table are filled in.
extern const AmiGlue::ModelTexts<LTI_RX_Signal_Path> kLTI_RX_Signal_Path_Texts;

// Its parameters follow the host's AMI_Init order but take references to the pointers. It has the
// same shape as AMI_Init_NLTV_RX_Signal_Path, so both fit the Library table in Ornavel_AMI.cpp.
long AMI_Init_LTI_RX_Signal_Path(double*& impulse_matrix, long row_size, long aggressors,
                                 double sample_interval, double bit_time,
                                 char*& AMI_parameters_in, char**& AMI_parameters_out,
                                 void**& AMI_memory_handle, char**& msg);
// Takes the instance handle by reference, the form the Library table stores.
long AMI_Close_LTI_RX_Signal_Path(void*& AMI_memory);

#endif
