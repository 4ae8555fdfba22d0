/*
 * Connects NLTV_RX_Signal_Path to the host's time-domain calls. It holds a table of the four
 * members that AMI_Init arguments can set and the texts for failed steps, and its AMI_Init and
 * AMI_Close wrappers hand these to the AmiGlue wave drivers that keep an instance behind the
 * host's handle.
 */
#include "NLTV_RX_Signal_Path_AMI.h"

namespace {

// Same layout as the linear model's table. Names, messages and members point at
// NLTV_RX_Signal_Path, and only noise carries a factor other than 1.0.
const AmiGlue::ModelParameter<NLTV_RX_Signal_Path> kParameters[] = {
    {"Ornavel.NLTV_RX_Signal_Path.corner",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter NLTV_RX_Signal_Path.corner from the AMI_Init arguments.  The model will use the default setting. ",
     &NLTV_RX_Signal_Path::corner, 1.0, nullptr},
    {"Ornavel.NLTV_RX_Signal_Path.eq_bst",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter NLTV_RX_Signal_Path.eq_bst from the AMI_Init arguments.  The model will use the default setting. ",
     &NLTV_RX_Signal_Path::eq_bst, 1.0, nullptr},
    {"Ornavel.NLTV_RX_Signal_Path.drv_sel_gain",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter NLTV_RX_Signal_Path.drv_sel_gain from the AMI_Init arguments.  The model will use the default setting. ",
     &NLTV_RX_Signal_Path::drv_sel_gain, 1.0, nullptr},
    {"Ornavel.NLTV_RX_Signal_Path.noise",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter NLTV_RX_Signal_Path.noise from the AMI_Init arguments.  The model will use the default setting. ",
     &NLTV_RX_Signal_Path::noise, NLTV_RX_Signal_Path::kNoiseGainFactor, "noise gain"},
};

} // namespace

// Step error texts for Setup, Initialize, Run and Finalize, followed by the parameter table and
// its count computed from the array.
const AmiGlue::ModelTexts<NLTV_RX_Signal_Path> kNLTV_RX_Signal_Path_Texts = {
    "Error occurred in NLTV_RX_Signal_Path::Setup(). ",
    "Error occurred in NLTV_RX_Signal_Path::Initialize(). ",
    "Error occurred in NLTV_RX_Signal_Path::Run(). ",
    "Error occurred in NLTV_RX_Signal_Path::Finalize(). ",
    kParameters,
    sizeof kParameters / sizeof kParameters[0],
    "Ornavel",
    true,
};

// The impulse matrix, row size, aggressor count and output parameters are left unnamed. InitWave
// receives only the timing, the input parameters, the handle and msg.
long AMI_Init_NLTV_RX_Signal_Path(double*&, long, long, double sample_interval, double bit_time,
                                  char*& AMI_parameters_in, char**&, void**& AMI_memory_handle,
                                  char**& msg)
{
    return AmiGlue::InitWave<AMIContainer_NLTV_RX_Signal_Path>(
        kNLTV_RX_Signal_Path_Texts, sample_interval, bit_time, AMI_parameters_in,
        AMI_memory_handle, msg);
}

// Unlike CloseImpulse, CloseWave is also given the texts table along with the handle.
long AMI_Close_NLTV_RX_Signal_Path(void*& AMI_memory)
{
    return AmiGlue::CloseWave<AMIContainer_NLTV_RX_Signal_Path>(kNLTV_RX_Signal_Path_Texts,
                                                               AMI_memory);
}
