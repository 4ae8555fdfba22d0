#include "Ornavel_AMI.h"

// Brings in the standard streams' load-time initialisation: the kit's blocks
// report on the standard error stream. The kit's seed generator seeds itself
// from the clock in its own load-time initialisation.
#include <iostream>

#include "LTI_RX_Signal_Path_AMI.h"
#include "NLTV_RX_Signal_Path_AMI.h"

bool bLTI = false;
bool bNLTV = false;
// The message is process-wide state: it goes with the library's teardown.
AmiGlue::Lifetime::Lasting<std::string> gMessage;
std::string& sMessage = *gMessage;

namespace {

const AmiGlue::Library kOrnavel = {
    "Ornavel",
    "Ornavel.Init_Returns_Impulse",
    "Ornavel.GetWave_Exists",
    "The IBIS-AMI model, Ornavel, is unable to read parameter Init_Returns_Impulse.",
    "The IBIS-AMI model, Ornavel, is unable to read parameter GetWave_Exists.",
    "The IBIS-AMI model, Ornavel, stopped on an internal error (out of memory?).",
    "The IBIS-AMI model, Ornavel, is being unloaded and takes no more calls.",
    AMI_Init_NLTV_RX_Signal_Path,
    AMI_Init_LTI_RX_Signal_Path,
    AMI_Close_NLTV_RX_Signal_Path,
    AMI_Close_LTI_RX_Signal_Path,
    AmiGlue::IsLiveWave<AMIContainer_NLTV_RX_Signal_Path>,
    AmiGlue::PublishWave<AMIContainer_NLTV_RX_Signal_Path>,
    AmiGlue::DiscardWave<AMIContainer_NLTV_RX_Signal_Path>,
};

AmiGlue::Globals gGlobals = {bLTI, bNLTV, sMessage};

} // namespace

// On quiet input the filter states decay into the subnormal range, slow to
// compute and of no weight in any output clear of that range: flushed to zero.
AMI_GLUE_ENTRY_POINTS(kOrnavel, gGlobals, AMIContainer_NLTV_RX_Signal_Path, kNLTV_RX_Signal_Path_Texts,
                      AmiGlue::ModelFloatMode<AmiGlue::Subnormals::Flushed>)
