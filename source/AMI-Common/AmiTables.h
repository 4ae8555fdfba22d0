// The tables that make one model library out of the shared IBIS-AMI glue:
// each library's texts, parameter paths, drivers and process globals.
#ifndef AMI_COMMON_AMITABLES_H
#define AMI_COMMON_AMITABLES_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "Quarvelin/ReadyLock.h"

namespace AmiGlue {

// A text handed to the host through msg. Shared by the thread that made it
// and by the time-domain instance made with it; emptied in place when that
// instance is closed.
using HostText = std::shared_ptr<std::string>;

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
    // The model takes and gives finite samples only: AMI_GetWave refuses a
    // block holding a non-finite sample, leaving the block and the instance
    // as they were, and a non-finite output fails the step. Otherwise
    // samples pass unchecked.
    bool bFiniteSamplesOnly = false;
};

// Per-variant drivers, with the argument list of AMI_Init; the pointer
// arguments are passed by reference so that the driver stores the instance
// and its message straight into the caller's variables.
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
    const char* pUnloading;                 // constant text for a call once the library goes
    // The time-domain driver stores the new instance's address, not yet a
    // handle: AMI_Init publishes it once it is done with it.
    InitFunction pInitWave;
    InitFunction pInitImpulse;
    CloseFunction pCloseWave;               // takes a handle
    CloseFunction pCloseImpulse;
    bool (*pIsLiveWave)(const void* pHandle);
    // Enters an instance made by pInitWave, with the text AMI_Init hands
    // out, into the registry and returns its handle; pDiscardWave frees one
    // that is never published.
    void* (*pPublishWave)(void* pInstance, const HostText& pText);
    void (*pDiscardWave)(void* pInstance);
};

// The process globals of one library, declared by the library under their
// own names, and the lock that AMI_Init and AMI_Close hold while they read or
// write them, made ready at load (Quarvelin/ReadyLock.h).
struct Globals {
    Globals(bool& bLTIFlag, bool& bNLTVFlag, std::string& sText) noexcept
        : bLTI(bLTIFlag), bNLTV(bNLTVFlag), sMessage(sText)
    {
        QuarvelinModelBuilder::MakeLockReady(lock);
    }
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;

    bool& bLTI;
    bool& bNLTV;
    std::string& sMessage;
    std::mutex lock;
};

} // namespace AmiGlue

#endif
