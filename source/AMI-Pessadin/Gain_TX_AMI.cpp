/*
 * Binds the two transmit gain variants to the shared glue. Each variant gets a table of error
 * prefixes and settings, plus Init and Close functions that forward the host's arguments to the
 * glue's wave or impulse templates. The waveform Init drops the impulse matrix, its dimensions and
 * the parameters-out slot, while the impulse Init passes the matrix through.
 */
#include "Gain_TX_AMI.h"

// The transmit models read no model parameter, and their unity gain passes
// every sample as it is, finite or not.
const AmiGlue::ModelTexts<Gain_TX_NLTV> kGain_TX_NLTV_Texts = {
    "Error occurred in Gain_TX_NLTV::Setup(). ",
    "Error occurred in Gain_TX_NLTV::Initialize(). ",
    "Error occurred in Gain_TX_NLTV::Run(). ",
    "Error occurred in Gain_TX_NLTV::Finalize(). ",
    nullptr,
    0,
    "Pessadin",
    false,
};

// Holds the same settings as the waveform table; only the class name inside each error prefix
// differs.
const AmiGlue::ModelTexts<Gain_TX_LTI> kGain_TX_LTI_Texts = {
    "Error occurred in Gain_TX_LTI::Setup(). ",
    "Error occurred in Gain_TX_LTI::Initialize(). ",
    "Error occurred in Gain_TX_LTI::Run(). ",
    "Error occurred in Gain_TX_LTI::Finalize(). ",
    nullptr,
    0,
    "Pessadin",
    false,
};

// The unnamed parameters keep the host's signature, and this function reads none of them.
long AMI_Init_Gain_TX_NLTV(double*&, long, long, double sample_interval, double bit_time,
                           char*& AMI_parameters_in, char**&, void**& AMI_memory_handle,
                           char**& msg)
{
    return AmiGlue::InitWave<AMIContainer_Gain_TX_NLTV>(
        kGain_TX_NLTV_Texts, sample_interval, bit_time, AMI_parameters_in, AMI_memory_handle, msg);
}

long AMI_Init_Gain_TX_LTI(double*& impulse_matrix, long row_size, long aggressors,
                          double sample_interval, double bit_time, char*& AMI_parameters_in,
                          char**&, void**& AMI_memory_handle, char**& msg)
{
    return AmiGlue::InitImpulse<AMIContainer_Gain_TX_LTI>(
        kGain_TX_LTI_Texts, impulse_matrix, row_size, aggressors, sample_interval, bit_time,
        AMI_parameters_in, AMI_memory_handle, msg);
}

long AMI_Close_Gain_TX_NLTV(void*& AMI_memory)
{
    return AmiGlue::CloseWave<AMIContainer_Gain_TX_NLTV>(kGain_TX_NLTV_Texts, AMI_memory);
}

long AMI_Close_Gain_TX_LTI(void*& AMI_memory)
{
    // Unlike the waveform close, this passes no text table, so the close has no error prefix of
    // its own.
    return AmiGlue::CloseImpulse<AMIContainer_Gain_TX_LTI>(AMI_memory);
}
