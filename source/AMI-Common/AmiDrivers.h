// The per-variant drivers of the IBIS-AMI glue: they make a model instance,
// give it the simulation's timing and model parameters, bind its ports and
// step it, and close what they made.
#ifndef AMI_COMMON_AMIDRIVERS_H
#define AMI_COMMON_AMIDRIVERS_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "AmiContainers.h"
#include "AmiHostInput.h"
#include "AmiRegistry.h"
#include "AmiTables.h"
#include "AmiThreadTexts.h"
#include "Quarvelin/Models/AMI/AmiParamParser.h"

namespace AmiGlue {

// The longest text AMI_GetWave lets an instance collect, so that a host
// sending failing blocks for ever does not grow it without bound.
constexpr std::size_t kMaxInstanceMessage = 1u << 16;

inline void Record(std::string& sMessage, const std::string& sText)
{
    if (sMessage.size() + sText.size() <= kMaxInstanceMessage)
        sMessage += sText;
}

// Reads the model parameters of one model class (a fresh reader per driver).
// False, with a text for each, when a value the model would use is not a
// finite number; the model must then not be stepped.
template <class Model>
bool ReadModelParameters(const ModelTexts<Model>& texts, Model& model,
                         const char* AMI_parameters_in, std::string& sMessage)
{
    if (texts.iParameterCount == 0)
        return true;
    QuarvelinModelBuilder::AMI::ParamParser reader(AMI_parameters_in);
    for (std::size_t k = 0; k < texts.iParameterCount; ++k) {
        const ModelParameter<Model>& parameter = texts.pParameters[k];
        // A failed read leaves the member at its constructor default.
        if (!reader.GetValue(model.*(parameter.pMember), parameter.pPath))
            sMessage += parameter.pUnreadText;
    }
    bool bUsable = true;
    for (std::size_t k = 0; k < texts.iParameterCount; ++k) {
        const ModelParameter<Model>& parameter = texts.pParameters[k];
        const double dValue = model.*(parameter.pMember);
        std::string sProblem;
        if (!std::isfinite(dValue))
            sProblem = "its value " + NumberText(dValue) + " is not a finite number";
        else if (parameter.pFactorUse != nullptr && !std::isfinite(parameter.dFactor * dValue))
            sProblem = std::string("its ") + parameter.pFactorUse + ", " +
                       NumberText(parameter.dFactor) + " times " + NumberText(dValue) +
                       ", is not a finite number";
        if (sProblem.empty())
            continue;
        // The path without its root, e.g. "NLTV_RX_Signal_Path.noise".
        const char* pName = std::strchr(parameter.pPath, '.');
        sMessage += std::string("The IBIS-AMI model, ") + texts.pModelName +
                    ", cannot use the parameter " + (pName ? pName + 1 : parameter.pPath) + ": " +
                    sProblem + ". ";
        bUsable = false;
    }
    return bUsable;
}

// Where RunInPlace runs: a block of AMI_GetWave, or one impulse column.
constexpr std::int64_t kGetWaveBlock = -1;

// Runs the model once per sample over pSamples in place, through the
// one-sample arrays bound to its ports. Stops at the first failing Run (or,
// for a model of finite samples, the first output that is not finite),
// records why and leaves that sample and the rest as they were.
template <class Model>
bool RunInPlace(const ModelTexts<Model>& texts, Model& model, double* pSamples,
                std::int64_t iCount, std::int64_t iColumn, std::string& sMessage)
{
    double* const pInput = static_cast<double*>(model.dp1.GetBufferMemory());
    const double* const pOutput = static_cast<const double*>(model.dp2.GetBufferMemory());
    const bool bFiniteOnly = texts.bFiniteSamplesOnly;
    for (std::int64_t i = 0; i < iCount; ++i) {
        *pInput = pSamples[i];
        // The concrete class is known: no virtual dispatch per sample.
        if (!model.Model::Run()) {
            Record(sMessage, texts.pRunError);
            return false;
        }
        const double dOutput = *pOutput;
        if (bFiniteOnly && !std::isfinite(dOutput)) {
            // Values near the largest double overflow inside the model; what
            // comes out is no result, and the model's state stays poisoned.
            Record(sMessage,
                   std::string("The IBIS-AMI model, ") + texts.pModelName +
                       (iColumn == kGetWaveBlock
                            ? ", stopped an AMI_GetWave block: the output for sample " +
                                  std::to_string(i) + " of the block is "
                            : ", stopped filtering the impulse response: the output for sample " +
                                  std::to_string(i) + " of column " + std::to_string(iColumn) +
                                  " is ") +
                       NumberText(dOutput) + ", not a finite number. ");
            return false;
        }
        pSamples[i] = dOutput;
    }
    return true;
}

template <class Model>
void SetTiming(Model& model, int iSamplesPerBit, double bit_time)
{
    model.BitTime = bit_time;
    model.SamplesPerBit = static_cast<double>(iSamplesPerBit);
}

// Creates the time-domain instance, sets it up and initialises it once, and
// stores its address in the given slot, also after a failed step. AMI_Init
// then publishes it (PublishWave) or frees it (DiscardWave). A model
// parameter that is not finite fails the driver before any step.
template <class Container>
long InitWave(const ModelTexts<typename Container::ModelType>& texts, double sample_interval,
              double bit_time, const char* AMI_parameters_in, void**& AMI_memory_handle,
              char**& msg)
{
    using Model = typename Container::ModelType;
    ContainerPtr<Container> pContainer(new Container);
    Model& model = pContainer->cQuarvelinModel;
    pContainer->iSamplesPerBit = SamplesPerBit(sample_interval, bit_time);
    SetTiming(model, pContainer->iSamplesPerBit, bit_time);
    bool bStatus = ReadModelParameters(texts, model, AMI_parameters_in, pContainer->sMessage);
    BindPorts(model);

    if (bStatus && !model.Setup()) {
        pContainer->sMessage += texts.pSetupError;
        bStatus = false;
    }
    if (bStatus && !model.Initialize()) {
        pContainer->sMessage += texts.pInitializeError;
        bStatus = false;
    }
    pContainer->bModelReady = bStatus;

    Container* pMade = pContainer.release();
    *AMI_memory_handle = pMade;
    if (!pMade->sMessage.empty())
        *msg = const_cast<char*>(pMade->sMessage.c_str());
    return bStatus ? 1 : 0;
}

template <class Container>
void* PublishWave(void* pInstance, const HostText& pText)
{
    return Registry<Container>::Get().Add(static_cast<Container*>(pInstance), pText);
}

// Finalises an instance that was never published and frees it.
template <class Container>
void DiscardWave(void* pInstance) noexcept
{
    ContainerPtr<Container> pContainer(static_cast<Container*>(pInstance));
    if (!pContainer)
        return;
    try {
        pContainer->cQuarvelinModel.Finalize();
    } catch (...) {
    }
}

// Runs the impulse-response model over columns 0 to aggressors of the matrix
// in place; every column starts with Setup and Initialize and ends with
// Finalize. The container is stored in the handle slot for the caller to free.
template <class Container>
long InitImpulse(const ModelTexts<typename Container::ModelType>& texts, double* impulse_matrix,
                 long row_size, long aggressors, double sample_interval, double bit_time,
                 const char* AMI_parameters_in, void**& AMI_memory_handle, char**& msg)
{
    using Model = typename Container::ModelType;
    std::unique_ptr<Container> pContainer(new Container);
    Model& model = pContainer->cQuarvelinModel;
    SetTiming(model, SamplesPerBit(sample_interval, bit_time), bit_time);
    // Parameters the model cannot use leave every column as it was.
    bool bStatus = ReadModelParameters(texts, model, AMI_parameters_in, pContainer->sMessage);

    struct PortGuard {
        Model& model;
        ~PortGuard() { FreePorts(model); }
    } ports{model};
    BindPorts(model);

    // Offsets in 64 bits: a 32-bit long must not overflow column * row_size.
    // A negative row_size, like 0, gives columns without samples, and a
    // negative aggressors no column at all.
    const std::int64_t iRows = row_size > 0 ? row_size : 0;
    // An empty column needs no filtering; its Setup, Initialize and Finalize
    // give the same result for every column, so one cycle stands for all
    // (a huge aggressor count with no samples must not keep the host waiting).
    const std::int64_t iColumns =
        aggressors < 0 ? 0 : (iRows > 0 ? static_cast<std::int64_t>(aggressors) + 1 : 1);

    for (std::int64_t iColumn = 0; bStatus && iColumn < iColumns; ++iColumn) {
        if (!model.Setup()) {
            pContainer->sMessage += texts.pSetupError;
            bStatus = false;
        }
        if (bStatus && !model.Initialize()) {
            pContainer->sMessage += texts.pInitializeError;
            bStatus = false;
        }
        if (bStatus)
            bStatus = RunInPlace(texts, model, impulse_matrix + iColumn * iRows, iRows, iColumn,
                                 pContainer->sMessage);
        if (!model.Finalize()) {
            pContainer->sMessage += texts.pFinalizeError;
            bStatus = false;
        }
    }

    Container* pDone = pContainer.release();
    *AMI_memory_handle = pDone;
    if (!pDone->sMessage.empty())
        *msg = const_cast<char*>(pDone->sMessage.c_str());
    return bStatus ? 1 : 0;
}

// Finalises a live time-domain instance and frees it with its port arrays;
// the text its AMI_Init handed out then reads as empty. Anything but a live,
// idle handle is left alone: 1 for null, 0 otherwise.
template <class Container>
long CloseWave(const ModelTexts<typename Container::ModelType>& texts, void* AMI_memory)
{
    if (AMI_memory == nullptr)
        return 1;
    ContainerPtr<Container> pContainer(Registry<Container>::Get().Take(AMI_memory));
    if (!pContainer)
        return 0;
    // The text reads as empty from now on, and stays until a later call
    // (the host may read it right after this close).
    ThreadTexts::Retire(pContainer->lHostText);
    // The container and its port arrays go whatever Finalize does.
    try {
        if (pContainer->cQuarvelinModel.Finalize())
            return 1;
        // Recorded like every failed step; it goes with the container.
        pContainer->sMessage += texts.pFinalizeError;
    } catch (...) {
    }
    return 0;
}

template <class Container>
long CloseImpulse(void* AMI_memory)
{
    delete static_cast<Container*>(AMI_memory);
    return 1;
}

template <class Container>
bool IsLiveWave(const void* pHandle)
{
    return Registry<Container>::Get().Contains(pHandle);
}

} // namespace AmiGlue

#endif
