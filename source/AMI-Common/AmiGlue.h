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
// Host input is never trusted: every pointer, size and timing a selected flow
// uses is checked before use, handles are numbers looked up in a registry of
// live instances (a closed handle is never handed out again), and no
// exception leaves an entry point.
//
// Threads: simulations on different handles may run at once. AMI_Init reads
// and writes the process globals under one lock and acts on its own copy of
// the flags; the models run outside it. AMI_GetWave takes the registry lock
// once to lease its instance and once to give it back, never per sample.
#ifndef AMI_COMMON_AMIGLUE_H
#define AMI_COMMON_AMIGLUE_H

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "AmiFloatMode.h"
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
// cannot be read keeps the constructor default and records pUnreadText. The
// value must be finite, and so must its product with dFactor when the model
// also uses it scaled (pFactorUse names that use, e.g. "noise gain").
template <class Model>
struct ModelParameter {
    const char* pPath;
    const char* pUnreadText;
    double Model::*pMember;
    double dFactor = 1.0;
    const char* pFactorUse = nullptr;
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
    const char* pModelName;   // root of the parameter tree, for the glue's own texts
    // AMI_GetWave refuses a block holding a non-finite sample, leaving the
    // block and the instance as they were; otherwise samples pass unchecked.
    bool bFiniteSamplesOnly = false;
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
    // Gives a live time-domain instance its share of the text AMI_Init handed
    // out, so that the text lives at least as long as the instance.
    void (*pKeepWaveText)(const void* pHandle, const std::shared_ptr<const std::string>& pText);
};

// The process globals of one library, declared by the library under their
// own names, and the lock that AMI_Init and AMI_Close hold while they read or
// write them.
struct Globals {
    bool& bLTI;
    bool& bNLTV;
    std::string& sMessage;
    std::mutex lock{};
};

// ---------------------------------------------------------------------------
// Instance containers.

// The time-domain instance behind the handle the host keeps between AMI_Init
// and AMI_Close.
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
    // The text the AMI_Init that made this instance handed to the host.
    std::shared_ptr<const std::string> pHostText;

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
// Registry of the live time-domain instances of one container type. A handle
// is a number, never reused while the library is loaded, so a null, closed or
// foreign handle is recognised without dereferencing anything, and a stale
// handle can never reach a newer instance. An instance leased to a running
// AMI_GetWave is busy: a second lease or a close of it is refused, so calls
// that overlap on one handle cannot free or corrupt it.
// Instances a host never closed are freed when the library is unloaded.
template <class Container>
class Registry {
public:
    static Registry& Get()
    {
        static Registry registry;
        return registry;
    }

    // Enters a new instance and returns its handle.
    void* Add(Container* pContainer)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        const std::uintptr_t iHandle = m_iNextHandle++;
        m_Live.emplace(iHandle, Entry{pContainer, false});
        return reinterpret_cast<void*>(iHandle);
    }

    bool Contains(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Live.count(Key(pHandle)) != 0;
    }

    // The live instance behind pHandle, or null; only for a caller that knows
    // nothing else can close it meanwhile (single-threaded tests).
    Container* Find(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        return it == m_Live.end() ? nullptr : it->second.pContainer;
    }

    // Gives the live instance behind pHandle its share of a host text.
    void KeepText(const void* pHandle, const std::shared_ptr<const std::string>& pText)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        if (it != m_Live.end())
            it->second.pContainer->pHostText = pText;
    }

    // Removes an instance that is not busy and hands it back; null otherwise.
    Container* Take(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        if (it == m_Live.end() || it->second.bBusy)
            return nullptr;
        Container* pContainer = it->second.pContainer;
        m_Live.erase(it);
        return pContainer;
    }

    struct Entry {
        Container* pContainer;
        bool bBusy;
    };

    // Holds the instance behind a handle for one call; Get() is null when the
    // handle is not live or the instance is busy.
    class Lease {
    public:
        explicit Lease(const void* pHandle) : m_pEntry(Registry::Get().Acquire(pHandle)) {}
        ~Lease()
        {
            if (m_pEntry != nullptr)
                Registry::Get().Release(*m_pEntry);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Container* Get() const { return m_pEntry ? m_pEntry->pContainer : nullptr; }

    private:
        typename Registry::Entry* m_pEntry;
    };

    ~Registry()
    {
        for (auto& live : m_Live)
            ContainerDeleter<Container>()(live.second.pContainer);
    }

private:
    // Handles start at a value made from this registry's address, so that
    // the handles of two libraries loaded into one process do not meet and
    // no handle is a small number or a valid address.
    Registry() : m_iNextHandle((reinterpret_cast<std::uintptr_t>(this) << 16) | 1u) {}

    static std::uintptr_t Key(const void* pHandle) { return reinterpret_cast<std::uintptr_t>(pHandle); }

    // Entries stay where they are while the map changes (node-based), so a
    // lease may keep a pointer to its entry.
    Entry* Acquire(const void* pHandle)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        auto it = m_Live.find(Key(pHandle));
        if (it == m_Live.end() || it->second.bBusy)
            return nullptr;
        it->second.bBusy = true;
        return &it->second;
    }

    void Release(Entry& entry)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        entry.bBusy = false;
    }

    std::mutex m_Lock;
    std::uintptr_t m_iNextHandle;
    std::unordered_map<std::uintptr_t, Entry> m_Live;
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

// A number for a message, in its shortest exact form, with a decimal point
// whatever the host's locale, and "nan", "inf" and "-inf" spelt the same on
// every platform.
inline std::string NumberText(double dValue)
{
    if (std::isnan(dValue))
        return "nan";
    if (std::isinf(dValue))
        return dValue > 0.0 ? "inf" : "-inf";
    char szText[32];
    const std::to_chars_result result = std::to_chars(szText, szText + sizeof szText, dValue);
    return std::string(szText, result.ptr);
}

// Describes what makes AMI_Init's arguments unusable for the flows the flags
// selected; empty when they are fine. The impulse flow uses the timing and
// the matrix, the time-domain flow the timing and the handle slot. A
// negative row_size or aggressors selects no sample: nothing to check there.
inline std::string HostInputProblem(bool bImpulse, bool bWave, const double* impulse_matrix,
                                    long row_size, long aggressors, double sample_interval,
                                    double bit_time, void* const* AMI_memory_handle)
{
    if (!bImpulse && !bWave)
        return std::string();
    char szText[256];
    if (!(sample_interval > 0.0) || !std::isfinite(sample_interval)) {
        std::snprintf(szText, sizeof szText,
                      "sample_interval must be a positive, finite number of seconds (got %s)",
                      NumberText(sample_interval).c_str());
        return szText;
    }
    if (!(bit_time > 0.0) || !std::isfinite(bit_time)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time must be a positive, finite number of seconds (got %s)",
                      NumberText(bit_time).c_str());
        return szText;
    }
    const double dHalfUp = bit_time / sample_interval + 0.5;
    if (!(dHalfUp >= 1.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %s s and sample_interval %s s give 0 samples per bit; bit_time "
                      "must be at least half of sample_interval",
                      NumberText(bit_time).c_str(), NumberText(sample_interval).c_str());
        return szText;
    }
    if (!(dHalfUp < 2147483648.0)) {
        std::snprintf(szText, sizeof szText,
                      "bit_time %s s and sample_interval %s s give more samples per bit than "
                      "an int holds",
                      NumberText(bit_time).c_str(), NumberText(sample_interval).c_str());
        return szText;
    }
    if (bImpulse && row_size > 0 && aggressors >= 0) {
        if (static_cast<std::int64_t>(aggressors) >= kMaxMatrixEntries / row_size) {
            std::snprintf(szText, sizeof szText,
                          "row_size %lld and aggressors %lld describe an impulse matrix larger "
                          "than memory can hold",
                          static_cast<long long>(row_size), static_cast<long long>(aggressors));
            return szText;
        }
        if (impulse_matrix == nullptr)
            return "impulse_matrix is null";
    }
    if (bWave && AMI_memory_handle == nullptr)
        return "AMI_memory_handle is null";
    return std::string();
}

// ---------------------------------------------------------------------------
// Drivers.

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
            Record(sMessage, pRunError);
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
// stores its handle in the host's slot, also after a failed step, so that it
// can be closed. A model parameter that is not finite fails the driver
// before any step.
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

    void* pHandle = Registry<Container>::Get().Add(pContainer.get());
    Container* pLive = pContainer.release();
    *AMI_memory_handle = pHandle;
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
// Anything but a live, idle handle is left alone: 1 for null, 0 otherwise.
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

template <class Container>
void KeepWaveText(const void* pHandle, const std::shared_ptr<const std::string>& pText)
{
    Registry<Container>::Get().KeepText(pHandle, pText);
}

// The text the last AMI_Init of this thread handed to the host (one per
// thread and library): it stays valid until that thread's next AMI_Init
// replaces it, whatever other threads and handles do meanwhile.
inline std::shared_ptr<const std::string>& ThreadText()
{
#ifdef _WIN32
    // A thread-local object with a destructor makes a DLL register a
    // per-thread exit routine; with the DLL freed before the process ends,
    // process exit can hang. The slot is made on the thread's first call
    // and kept: a thread that ends keeps its last text (one per thread).
    thread_local std::shared_ptr<const std::string>* pText = nullptr;
    if (pText == nullptr)
        pText = new std::shared_ptr<const std::string>();
    return *pText;
#else
    thread_local std::shared_ptr<const std::string> pText;
    return pText;
#endif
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

        // The flags first. The globals keep the last value read for each;
        // this call acts on its own copy, whatever other threads read.
        QuarvelinModelBuilder::AMI::ParamParser reader(AMI_parameters_in);
        bool bLTI = false;
        bool bNLTV = false;
        {
            std::lock_guard<std::mutex> lock(globals.lock);
            bLTI = globals.bLTI;
            if (!reader.GetValue(bLTI, library.pInitReturnsImpulsePath)) {
                *msg = const_cast<char*>(library.pInitReturnsImpulseUnread);
                return 0;
            }
            globals.bLTI = bLTI;
            bNLTV = globals.bNLTV;
            if (!reader.GetValue(bNLTV, library.pGetWaveExistsPath)) {
                *msg = const_cast<char*>(library.pGetWaveExistsUnread);
                return 0;
            }
            globals.bNLTV = bNLTV;
        }

        // This call's own message, assembled here and then shared by this
        // thread's slot and, when one was made, the time-domain instance.
        std::string sText;
        bool bStatus = true;
        const std::string sProblem =
            HostInputProblem(bLTI, bNLTV, impulse_matrix, row_size, aggressors, sample_interval,
                             bit_time, AMI_memory_handle);
        if (!sProblem.empty()) {
            sText = std::string("The IBIS-AMI model, ") + library.pModelName +
                    ", cannot start: " + sProblem + ".";
            bStatus = false;
        } else {
            if (bNLTV) {
                sText += "Initializing Non-Linear Time Variant model ...\n";
                char* pDriverText = nullptr;
                char** ppDriverText = &pDriverText;
                if (library.pInitWave(impulse_matrix, row_size, aggressors, sample_interval,
                                      bit_time, AMI_parameters_in, AMI_parameters_out,
                                      AMI_memory_handle, ppDriverText) != 1)
                    bStatus = false;
                // The driver either stored a new instance or threw.
                pCreated = *AMI_memory_handle;
                if (pDriverText != nullptr)
                    sText += pDriverText;
            }
            if (bLTI) {
                sText += "Initializing Linear Time Invariant model ...\n";
                void* pImpulse = nullptr;
                void** ppImpulse = &pImpulse;
                char* pDriverText = nullptr;
                char** ppDriverText = &pDriverText;
                try {
                    if (library.pInitImpulse(impulse_matrix, row_size, aggressors,
                                             sample_interval, bit_time, AMI_parameters_in,
                                             AMI_parameters_out, ppImpulse, ppDriverText) != 1)
                        bStatus = false;
                    // The text belongs to the instance: copy it before closing.
                    if (pDriverText != nullptr)
                        sText += pDriverText;
                } catch (...) {
                    library.pCloseImpulse(pImpulse);
                    throw;
                }
                library.pCloseImpulse(pImpulse);
            }
        }

        std::shared_ptr<const std::string> pText;
        if (!sText.empty())
            pText = std::make_shared<const std::string>(std::move(sText));
        // A failed AMI_Init hands out no instance: a host seeing 0 need not close anything.
        if (!bStatus && pCreated != nullptr) {
            library.pCloseWave(pCreated);
            pCreated = nullptr;
            *AMI_memory_handle = nullptr;
        }
        {
            std::lock_guard<std::mutex> lock(globals.lock);
            globals.sMessage = pText ? *pText : std::string();
        }
        if (pText) {
            ThreadText() = pText;
            if (pCreated != nullptr)
                library.pKeepWaveText(pCreated, pText);
            *msg = const_cast<char*>(pText->c_str());
        }
        return bStatus ? 1 : 0;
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
        if (wave_size < 0 || (wave_size > 0 && (wave == nullptr || clock_times == nullptr)))
            return 0;
        // The instance is this call's alone until the lease ends.
        typename Registry<Container>::Lease lease(AMI_memory);
        Container* pContainer = lease.Get();
        if (pContainer == nullptr || !pContainer->bModelReady)
            return 0;
        const std::int64_t iSamples = wave_size;

        if (texts.bFiniteSamplesOnly) {
            // One non-finite sample would poison the filter state for good:
            // the whole block is checked before any of it runs.
            for (std::int64_t i = 0; i < iSamples; ++i) {
                if (!std::isfinite(wave[i])) {
                    Record(pContainer->sMessage,
                           std::string("The IBIS-AMI model, ") + texts.pModelName +
                               ", refused an AMI_GetWave block: sample " + std::to_string(i) +
                               " of the block is " + NumberText(wave[i]) +
                               ", not a finite number. ");
                    return 0;
                }
            }
        }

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
    bool bNLTV = false;
    try {
        std::lock_guard<std::mutex> lock(globals.lock);
        globals.sMessage.clear();
        bNLTV = globals.bNLTV;
    } catch (...) {
        return 0;
    }
    if (AMI_memory == nullptr)
        return 1;
    try {
        // A live instance is freed whatever the last AMI_Init read for
        // GetWave_Exists; an unknown handle is only an error when a
        // time-domain instance was expected.
        if (library.pIsLiveWave(AMI_memory))
            return library.pCloseWave(AMI_memory);
        return bNLTV ? 0 : 1;
    } catch (...) {
        return 0;
    }
}

} // namespace AmiGlue

// Defines a library's three exported entry points over its Library table,
// its globals and its time-domain container type; each call runs in FloatMode.
#define AMI_GLUE_ENTRY_POINTS(library, globals, WaveContainerType, waveTexts, FloatMode)          \
    AMI_EXPORT long AMI_Init(double* impulse_matrix, long row_size, long aggressors,            \
                             double sample_interval, double bit_time, char* AMI_parameters_in,  \
                             char** AMI_parameters_out, void** AMI_memory_handle, char** msg)   \
    {                                                                                           \
        const FloatMode modelFloatMode;                                                         \
        return AmiGlue::Init(library, globals, impulse_matrix, row_size, aggressors,            \
                             sample_interval, bit_time, AMI_parameters_in, AMI_parameters_out,  \
                             AMI_memory_handle, msg);                                           \
    }                                                                                           \
    AMI_EXPORT long AMI_GetWave(double* wave, long wave_size, double* clock_times,              \
                                char** /*AMI_parameters_out: never written*/, void* AMI_memory) \
    {                                                                                           \
        const FloatMode modelFloatMode;                                                         \
        return AmiGlue::GetWave<WaveContainerType>(waveTexts, wave, wave_size, clock_times,     \
                                                   AMI_memory);                                 \
    }                                                                                           \
    AMI_EXPORT long AMI_Close(void* AMI_memory)                                                 \
    {                                                                                           \
        const FloatMode modelFloatMode;                                                         \
        return AmiGlue::Close(library, globals, AMI_memory);                                    \
    }

#endif
