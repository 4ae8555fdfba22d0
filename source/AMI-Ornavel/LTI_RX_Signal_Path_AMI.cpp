/*
 * Connects LTI_RX_Signal_Path to the host's impulse-response calls. It holds a table of the four
 * members that AMI_Init arguments can set and the texts reported when a step fails, and its
 * AMI_Init and AMI_Close wrappers pass these to the shared AmiGlue drivers.
 */
#include "LTI_RX_Signal_Path_AMI.h"

namespace {

// Each entry gives a parameter's full name, the message used when it cannot be read, and the
// member it sets. The fourth field is 1.0 for every entry except noise, which carries
// kNoiseGainFactor and the label "noise gain".
const AmiGlue::ModelParameter<LTI_RX_Signal_Path> kParameters[] = {
    {"Ornavel.LTI_RX_Signal_Path.corner",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter LTI_RX_Signal_Path.corner from the AMI_Init arguments.  The model will use the default setting. ",
     &LTI_RX_Signal_Path::corner, 1.0, nullptr},
    {"Ornavel.LTI_RX_Signal_Path.eq_bst",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter LTI_RX_Signal_Path.eq_bst from the AMI_Init arguments.  The model will use the default setting. ",
     &LTI_RX_Signal_Path::eq_bst, 1.0, nullptr},
    {"Ornavel.LTI_RX_Signal_Path.drv_sel_gain",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter LTI_RX_Signal_Path.drv_sel_gain from the AMI_Init arguments.  The model will use the default setting. ",
     &LTI_RX_Signal_Path::drv_sel_gain, 1.0, nullptr},
    {"Ornavel.LTI_RX_Signal_Path.noise",
     "The IBIS-AMI model, Ornavel, is unable to initialize the parameter LTI_RX_Signal_Path.noise from the AMI_Init arguments.  The model will use the default setting. ",
     &LTI_RX_Signal_Path::noise, LTI_RX_Signal_Path::kNoiseGainFactor, "noise gain"},
};

} // namespace

// Step error texts in the order Setup, Initialize, Run, Finalize, then the parameter table. Its
// entry count comes from the array's size, so adding an entry needs no edit here.
const AmiGlue::ModelTexts<LTI_RX_Signal_Path> kLTI_RX_Signal_Path_Texts = {
    "Error occurred in LTI_RX_Signal_Path::Setup(). ",
    "Error occurred in LTI_RX_Signal_Path::Initialize(). ",
    "Error occurred in LTI_RX_Signal_Path::Run(). ",
    "Error occurred in LTI_RX_Signal_Path::Finalize(). ",
    kParameters,
    sizeof kParameters / sizeof kParameters[0],
    "Ornavel",
    true,
};

// The output-parameter argument is unnamed and not forwarded. The impulse matrix, its sizes and
// the timing reach InitImpulse unchanged.
long AMI_Init_LTI_RX_Signal_Path(double*& impulse_matrix, long row_size, long aggressors,
                                 double sample_interval, double bit_time,
                                 char*& AMI_parameters_in, char**&, void**& AMI_memory_handle,
                                 char**& msg)
{
    return AmiGlue::InitImpulse<AMIContainer_LTI_RX_Signal_Path>(
        kLTI_RX_Signal_Path_Texts, impulse_matrix, row_size, aggressors, sample_interval,
        bit_time, AMI_parameters_in, AMI_memory_handle, msg);
}

// Only the handle is needed here; CloseImpulse takes no texts table.
long AMI_Close_LTI_RX_Signal_Path(void*& AMI_memory)
{
    return AmiGlue::CloseImpulse<AMIContainer_LTI_RX_Signal_Path>(AMI_memory);
}
