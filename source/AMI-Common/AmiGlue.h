// IBIS-AMI glue shared by the receive and the transmit library.
//
// Both libraries follow one pattern. AMI_Init reads the two reserved flags,
// starts the time-domain variant (kept alive for AMI_GetWave until AMI_Close)
// and then the impulse-response variant (run over every impulse column in
// place, then discarded), and assembles one message for the host. The
// libraries differ only in their model classes, their root name, their texts
// and the model parameters they read; those reach this code through the small
// tables below, and each library names its containers, drivers and globals
// after its own classes.
//
// Host input is never trusted: every pointer, size and timing is checked
// before use, handles are looked up in a registry of live instances before
// they are dereferenced, and no exception leaves an entry point.
#ifndef AMI_COMMON_AMIGLUE_H
#define AMI_COMMON_AMIGLUE_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Quarvelin/Models/AMI/AmiParamParser.h"

// Only the three entry points leave the library: a DLL export on Windows,
// default visibility (with the version script) elsewhere.
#if defined(_WIN32)
#define AMI_EXPORT extern "C" __declspec(dllexport)
#else
#define AMI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace AmiGlue {

// ---------------------------------------------------------------------------
// Tables that make a library out of the shared pattern.

// A model parameter read as a double from the parameter string. A leaf that
// cannot be read keeps the constructor default and records pUnreadText.
template <class Model>
struct ModelParameter {
    const char* pPath;
    const char* pUnreadText;
    double Model::*pMember;
};

// The texts recorded when a step of one model class fails, and the model
// parameters its driver reads (none for the transmit models).
template <class Model>
struct ModelTexts {
    const char* pSetupError;
    const char* pInitializeError;
    const char* pRunError;
    const char* pFinalizeError;
    const ModelParameter<Model>* pParameters;
    std::size_t iParameterCount;
};

// Per-variant functions, with the argument list of AMI_Init; the pointer
// arguments are passed by reference so that the driver stores the handle and
// the message straight into the caller's variables.
using InitFunction = long (*)(double*& impulse_matrix, long row_size, long aggressors,
                              double sample_interval, double bit_time,
                              char*& AMI_parameters_in, char**& AMI_parameters_out,
                              void**& AMI_memory_handle, char**& msg);
using CloseFunction = long (*)(void*& AMI_memory);

struct Library {
    const char* pModelName;                 // root of the parameter tree, e.g. "Ornavel"
    const char* pInitReturnsImpulsePath;
    const char* pGetWaveExistsPath;
    const char* pInitReturnsImpulseUnread;  // constant texts, valid while loaded
    const char* pGetWaveExistsUnread;
    const char* pInternalError;             // constant text for an unexpected failure
    InitFunction pInitWave;
    InitFunction pInitImpulse;
    CloseFunction pCloseWave;
    CloseFunction pCloseImpulse;
    bool (*pIsLiveWave)(const void* pHandle);
};

// The process globals of one library, declared by the library under their own names.
struct Globals {
    bool& bLTI;
    bool& bNLTV;
    std::string& sMessage;
};

// ---------------------------------------------------------------------------
// Instance containers.

// The time-domain instance: the handle the host keeps between AMI_Init and AMI_Close.
template <class Model>
struct WaveContainer {
    using ModelType = Model;
    Model cQuarvelinModel;
    std::string sMessage;
    std::vector<double> vClockTimes;
    int iSamplesPerBit = 0;
    // True once Setup and Initialize both succeeded; a model that failed
    // either is never run.
    bool bModelReady = false;

    WaveContainer() = default;
    WaveContainer(const WaveContainer&) = delete;
    WaveContainer& operator=(const WaveContainer&) = delete;
};

// The impulse-response instance: lives only inside AMI_Init.
template <class Model>
struct ImpulseContainer {
    using ModelType = Model;
    Model cQuarvelinModel;
    std::string sMessage;

    ImpulseContainer() = default;
    ImpulseContainer(const ImpulseContainer&) = delete;
    ImpulseContainer& operator=(const ImpulseContainer&) = delete;
};

// ---------------------------------------------------------------------------
// Port arrays: one double each for dp1 and dp2, owned by the glue, not by
// the model or the container.

template <class Model>
void BindPorts(Model& model)
{
    std::unique_ptr<double[]> pInput(new double[1]);
    std::unique_ptr<double[]> pOutput(new double[1]);
    model.dp1.SetBuffer(pInput.release(), 1, 1, 0);
    model.dp2.SetBuffer(pOutput.release(), 1, 1, 0);
}

// Frees the arrays bound by BindPorts and unbinds the ports; harmless on
// ports that were never bound.
template <class Model>
void FreePorts(Model& model) noexcept
{
    delete[] static_cast<double*>(model.dp1.GetBufferMemory());
    model.dp1.SetBuffer(nullptr, 0, 0, 0);
    delete[] static_cast<double*>(model.dp2.GetBufferMemory());
    model.dp2.SetBuffer(nullptr, 0, 0, 0);
}

template <class Container>
struct ContainerDeleter {
    void operator()(Container* pContainer) const noexcept
    {
        FreePorts(pContainer->cQuarvelinModel);
        delete pContainer;
    }
};

template <class Container>
using ContainerPtr = std::unique_ptr<Container, ContainerDeleter<Container>>;

// ---------------------------------------------------------------------------
// Registry of the live time-domain instances of one container type, so that
// a null, closed or foreign handle is recognised without dereferencing it.
// Instances a host never closed are freed when the library is unloaded.
template <class Container>
class Registry {
public:
    static Registry& Get()
    {
        static Registry registry;
        return registry;
    }

    void Add(Container* pContainer)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Live.insert(pContainer);
    }

    bool Contains(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Live.count(static_cast<const Container*>(pHandle)) != 0;
    }

    // Removes a live instance and hands it back; null for anything else.
    Container* Take(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(static_cast<const Container*>(pHandle));
        if (it == m_Live.end())
            return nullptr;
        Container* pContainer = const_cast<Container*>(*it);
        m_Live.erase(it);
        return pContainer;
    }

    Container* Find(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(static_cast<const Container*>(pHandle));
        return it == m_Live.end() ? nullptr : const_cast<Container*>(*it);
    }

    ~Registry()
    {
        for (const Container* pContainer : m_Live)
            ContainerDeleter<Container>()(const_cast<Container*>(pContainer));
    }

private:
    Registry() = default;
    std::mutex m_Lock;
    std::set<const Container*> m_Live;
};

// ---------------------------------------------------------------------------
// Timing and host input.

// Integer samples per bit: the ratio plus 0.5, truncated toward zero.
// Only called with timing that HostInputProblem accepted.
inline int SamplesPerBit(double sample_interval, double bit_time)
{
    return static_cast<int>(bit_time / sample_interval + 0.5);
}

// Largest number of doubles an impulse matrix can address.
constexpr std::int64_t kMaxMatrixEntries =
    static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));

// Describes what makes AMI_Init's arguments unusable; empty when they are fine.
inline std::string HostInputProblem(const double* impulse_matrix, long row_size, long aggressors,
                                    double sample_interval, double bit_time,
                                    void* const* AMI_memory_handle)
{
    char szText[256];
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval)) {
        std::snprintf(szText, sizeof szText,
                      "sample_interval must be a positive, finite number of seconds (got %g)",
                      sample_interval);
        return szText;
    }
    if (!(bit_time > 0.0) || !std::isfinite(bit_time)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time must be a positive, finite number of seconds (got %g)", bit_time);
        return szText;
    }
    const double dHalfUp = bit_time / sample_interval + 0.5;
    if (!(dHalfUp >= 1.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %g s and sample_interval %g s give 0 samples per bit; bit_time "
                      "must be at least half of sample_interval",
                      bit_time, sample_interval);
        return szText;
    }
    if (!(dHalfUp < 2147483648.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %g s and sample_interval %g s give more samples per bit than "
                      "an int holds",
                      bit_time, sample_interval);
        return szText;
    }
    if (row_size < 0) {
        std::snprintf(szText, sizeof szText, "row_size must not be negative (got %lld)",
                      static_cast<long long>(row_size));
        return szText;
    }
    if (aggressors < 0) {
        std::snprintf(szText, sizeof szText, "aggressors must not be negative (got %lld)",
                      static_cast<long long>(aggressors));
        return szText;
    }
    if (row_size > 0 && static_cast<std::int64_t>(aggressors) >= kMaxMatrixEntries / row_size) {
        std::snprintf(szText, sizeof szText,
                      "row_size %lld and aggressors %lld describe an impulse matrix larger than "
                      "memory can hold",
                      static_cast<long long>(row_size), static_cast<long long>(aggressors));
        return szText;
    }
    if (row_size > 0 && impulse_matrix == nullptr)
        return "impulse_matrix is null";
    if (AMI_memory_handle == nullptr)
        return "AMI_memory_handle is null";
    return std::string();
}

// ---------------------------------------------------------------------------
// Drivers.

// Reads the model parameters of one model class (a fresh reader per driver).
template <class Model>
void ReadModelParameters(const ModelTexts<Model>& texts, Model& model,
                         const char* AMI_parameters_in, std::string& sMessage)
{
    if (texts.iParameterCount == 0)
        return;
    QuarvelinModelBuilder::AMI::ParamParser reader(AMI_parameters_in);
    for (std::size_t k = 0; k < texts.iParameterCount; ++k) {
        const ModelParameter<Model>& parameter = texts.pParameters[k];
        // A failed read leaves the member at its constructor default.
        if (!reader.GetValue(model.*(parameter.pMember), parameter.pPath))
            sMessage += parameter.pUnreadText;
    }
}

// Runs the model once per sample over pSamples in place, through the
// one-sample arrays bound to its ports. Stops at the first failing Run,
// records pRunError and leaves that sample and the rest as they were.
template <class Model>
bool RunInPlace(Model& model, double* pSamples, std::int64_t iCount, const char* pRunError,
                std::string& sMessage)
{
    double* const pInput = static_cast<double*>(model.dp1.GetBufferMemory());
    const double* const pOutput = static_cast<const double*>(model.dp2.GetBufferMemory());
    for (std::int64_t i = 0; i < iCount; ++i) {
        *pInput = pSamples[i];
        // The concrete class is known: no virtual dispatch per sample.
        if (!model.Model::Run()) {
            sMessage += pRunError;
            return false;
        }
        pSamples[i] = *pOutput;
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
// stores it in the host's handle, also after a failed step, so that the host
// can close it.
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
    ReadModelParameters(texts, model, AMI_parameters_in, pContainer->sMessage);
    BindPorts(model);

    bool bStatus = true;
    if (!model.Setup()) {
        pContainer->sMessage += texts.pSetupError;
        bStatus = false;
    }
    if (bStatus && !model.Initialize()) {
        pContainer->sMessage += texts.pInitializeError;
        bStatus = false;
    }
    pContainer->bModelReady = bStatus;

    Registry<Container>::Get().Add(pContainer.get());
    Container* pLive = pContainer.release();
    *AMI_memory_handle = pLive;
    if (!pLive->sMessage.empty())
        *msg = const_cast<char*>(pLive->sMessage.c_str());
    return bStatus ? 1 : 0;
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
    ReadModelParameters(texts, model, AMI_parameters_in, pContainer->sMessage);

    struct PortGuard {
        Model& model;
        ~PortGuard() { FreePorts(model); }
    } ports{model};
    BindPorts(model);

    // Offsets in 64 bits: a 32-bit long must not overflow column * row_size.
    const std::int64_t iRows = row_size;
    // An empty column needs no filtering; its Setup, Initialize and Finalize
    // give the same result for every column, so one cycle stands for all
    // (a huge aggressor count with no samples must not keep the host waiting).
    const std::int64_t iColumns =
        aggressors < 0 ? 0 : (iRows > 0 ? static_cast<std::int64_t>(aggressors) + 1 : 1);

    bool bStatus = true;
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
            bStatus = RunInPlace(model, impulse_matrix + iColumn * iRows, iRows, texts.pRunError,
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

// Finalises a live time-domain instance and frees it with its port arrays.
// Anything but a live handle is left alone: 1 for null, 0 otherwise.
template <class Container>
long CloseWave(const ModelTexts<typename Container::ModelType>& texts, void* AMI_memory)
{
    if (AMI_memory == nullptr)
        return 1;
    ContainerPtr<Container> pContainer(Registry<Container>::Get().Take(AMI_memory));
    if (!pContainer)
        return 0;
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

// ---------------------------------------------------------------------------
// Entry points.

inline long Init(const Library& library, Globals& globals, double* impulse_matrix, long row_size,
                 long aggressors, double sample_interval, double bit_time,
                 char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle,
                 char** msg)
{
    // Without a message slot the host cannot be told anything: refuse.
    if (msg == nullptr)
        return 0;
    void* pCreated = nullptr;
    try {
        // A missing parameter string is an unreadable one.
        if (AMI_parameters_in == nullptr) {
            *msg = const_cast<char*>(library.pInitReturnsImpulseUnread);
            return 0;
        }
        const std::string sProblem = HostInputProblem(impulse_matrix, row_size, aggressors,
                                                      sample_interval, bit_time, AMI_memory_handle);
        if (!sProblem.empty()) {
            globals.sMessage = std::string("The IBIS-AMI model, ") + library.pModelName +
                               ", cannot start: " + sProblem + ".";
            *msg = const_cast<char*>(globals.sMessage.c_str());
            return 0;
        }

        QuarvelinModelBuilder::AMI::ParamParser reader(AMI_parameters_in);
        if (!reader.GetValue(globals.bLTI, library.pInitReturnsImpulsePath)) {
            *msg = const_cast<char*>(library.pInitReturnsImpulseUnread);
            return 0;
        }
        if (!reader.GetValue(globals.bNLTV, library.pGetWaveExistsPath)) {
            *msg = const_cast<char*>(library.pGetWaveExistsUnread);
            return 0;
        }

        globals.sMessage.clear();
        if (globals.bNLTV) {
            globals.sMessage += "Initializing Non-Linear Time Variant model ...\n";
            char* pDriverText = nullptr;
            char** ppDriverText = &pDriverText;
            library.pInitWave(impulse_matrix, row_size, aggressors, sample_interval, bit_time,
                              AMI_parameters_in, AMI_parameters_out, AMI_memory_handle,
                              ppDriverText);
            // The driver either stored a new instance or threw.
            pCreated = *AMI_memory_handle;
            if (pDriverText != nullptr)
                globals.sMessage += pDriverText;
        }
        if (globals.bLTI) {
            globals.sMessage += "Initializing Linear Time Invariant model ...\n";
            void* pImpulse = nullptr;
            void** ppImpulse = &pImpulse;
            char* pDriverText = nullptr;
            char** ppDriverText = &pDriverText;
            try {
                library.pInitImpulse(impulse_matrix, row_size, aggressors, sample_interval,
                                     bit_time, AMI_parameters_in, AMI_parameters_out, ppImpulse,
                                     ppDriverText);
                // The text belongs to the instance: copy it before closing.
                if (pDriverText != nullptr)
                    globals.sMessage += pDriverText;
            } catch (...) {
                library.pCloseImpulse(pImpulse);
                throw;
            }
            library.pCloseImpulse(pImpulse);
        }
        if (!globals.sMessage.empty())
            *msg = const_cast<char*>(globals.sMessage.c_str());
        return 1;
    } catch (...) {
        // Nothing half-made is handed out.
        if (pCreated != nullptr) {
            try {
                library.pCloseWave(pCreated);
            } catch (...) {
            }
            *AMI_memory_handle = nullptr;
        }
        *msg = const_cast<char*>(library.pInternalError);
        return 0;
    }
}

template <class Container>
long GetWave(const ModelTexts<typename Container::ModelType>& texts, double* wave,
             long wave_size, double* clock_times, void* AMI_memory) noexcept
{
    try {
        Container* pContainer = Registry<Container>::Get().Find(AMI_memory);
        if (pContainer == nullptr || !pContainer->bModelReady || wave_size < 0)
            return 0;
        if (wave_size > 0 && (wave == nullptr || clock_times == nullptr))
            return 0;
        const std::int64_t iSamples = wave_size;
        pContainer->vClockTimes.resize(static_cast<std::size_t>(iSamples) + 1);

        const bool bStatus = RunInPlace(pContainer->cQuarvelinModel, wave, iSamples,
                                        texts.pRunError, pContainer->sMessage);

        // The models produce no clock times: the list is the terminator alone.
        pContainer->vClockTimes[0] = -1.0;
        const std::int64_t iListSize = 1;
        std::int64_t iLimit =
            static_cast<std::int64_t>(std::floor(static_cast<double>(iSamples) /
                                                 static_cast<double>(pContainer->iSamplesPerBit))) +
            101;
        if (iLimit > iSamples)
            iLimit = iSamples;
        if (iLimit >= 1) {
            // At most iLimit entries: the whole list, or its last iLimit entries.
            const std::int64_t iFirst = iListSize <= iLimit ? 0 : iListSize - iLimit;
            for (std::int64_t k = iFirst; k < iListSize; ++k)
                clock_times[k - iFirst] = pContainer->vClockTimes[static_cast<std::size_t>(k)];
        }
        return bStatus ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

inline long Close(const Library& library, Globals& globals, void* AMI_memory) noexcept
{
    globals.sMessage.clear();
    if (AMI_memory == nullptr)
        return 1;
    try {
        // A live instance is freed whatever the last AMI_Init read for
        // GetWave_Exists; an unknown handle is only an error when a
        // time-domain instance was expected.
        if (library.pIsLiveWave(AMI_memory))
            return library.pCloseWave(AMI_memory);
        return globals.bNLTV ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

} // namespace AmiGlue

// Defines a library's three exported entry points over its Library table,
// its globals and its time-domain container type.
#define AMI_GLUE_ENTRY_POINTS(library, globals, WaveContainerType, waveTexts)                     \
    AMI_EXPORT long AMI_Init(double* impulse_matrix, long row_size, long aggressors,            \
                             double sample_interval, double bit_time, char* AMI_parameters_in,  \
                             char** AMI_parameters_out, void** AMI_memory_handle, char** msg)   \
    {                                                                                           \
        return AmiGlue::Init(library, globals, impulse_matrix, row_size, aggressors,            \
                             sample_interval, bit_time, AMI_parameters_in, AMI_parameters_out,  \
                             AMI_memory_handle, msg);                                           \
    }                                                                                           \
    AMI_EXPORT long AMI_GetWave(double* wave, long wave_size, double* clock_times,              \
                                char** /*AMI_parameters_out: never written*/, void* AMI_memory) \
    {                                                                                           \
        return AmiGlue::GetWave<WaveContainerType>(waveTexts, wave, wave_size, clock_times,     \
                                                   AMI_memory);                                 \
    }                                                                                           \
    AMI_EXPORT long AMI_Close(void* AMI_memory)                                                 \
    {                                                                                           \
        return AmiGlue::Close(library, globals, AMI_memory);                                    \
    }

#endif
