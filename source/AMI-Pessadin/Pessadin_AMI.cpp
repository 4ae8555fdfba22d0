// The IBIS-AMI entry points of the transmit library Pessadin_x64.
#include <string>

#include "AmiGlue.h"
#include "Gain_TX_AMI.h"

// Shared by every call in the host process.
bool bLTI = false;
bool bNLTV = false;
// The message is process-wide state: it goes with the library's teardown.
AmiGlue::Lifetime::Lasting<std::string> gMessage;
std::string& sMessage = *gMessage;

namespace {

const AmiGlue::Library kPessadin = {
    "Pessadin",
    "Pessadin.Init_Returns_Impulse",
    "Pessadin.GetWave_Exists",
    "The IBIS-AMI model, Pessadin, is unable to read parameter Init_Returns_Impulse.",
    "The IBIS-AMI model, Pessadin, is unable to read parameter GetWave_Exists.",
    "The IBIS-AMI model, Pessadin, stopped on an internal error (out of memory?).",
    "The IBIS-AMI model, Pessadin, is being unloaded and takes no more calls.",
    AMI_Init_Gain_TX_NLTV,
    AMI_Init_Gain_TX_LTI,
    AMI_Close_Gain_TX_NLTV,
    AMI_Close_Gain_TX_LTI,
    AmiGlue::IsLiveWave<AMIContainer_Gain_TX_NLTV>,
    AmiGlue::PublishWave<AMIContainer_Gain_TX_NLTV>,
    AmiGlue::DiscardWave<AMIContainer_Gain_TX_NLTV>,
};

AmiGlue::Globals gGlobals = {bLTI, bNLTV, sMessage};

} // namespace

// A unity gain: every sample comes back with the value it had, subnormal
// numbers included.
AMI_GLUE_ENTRY_POINTS(kPessadin, gGlobals, AMIContainer_Gain_TX_NLTV, kGain_TX_NLTV_Texts,
                      AmiGlue::ModelFloatMode<AmiGlue::Subnormals::Kept>)
