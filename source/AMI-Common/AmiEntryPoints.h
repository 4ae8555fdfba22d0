// The three IBIS-AMI entry points, shared by both model libraries.
//
// AMI_Init reads the two reserved flags, starts the time-domain variant
// (kept alive for AMI_GetWave until AMI_Close) and then the impulse-response
// variant (run over every impulse column in place, then discarded), and
// assembles one message for the host. Host input is never trusted: every
// pointer, size and timing a selected flow uses is checked before use,
// handles are numbers looked up in a registry of live instances, and no
// exception leaves an entry point.
//
// Every entry point runs under the entry guard (AmiEntryGuard.h).
//
// Threads: simulations on different handles may run at once. AMI_Init reads
// and writes the process globals under one lock and acts on its own copy of
// the flags; the models run outside it. AMI_GetWave takes the registry lock
// once to lease its instance and once to give it back, never per sample.
#ifndef AMI_COMMON_AMIENTRYPOINTS_H
#define AMI_COMMON_AMIENTRYPOINTS_H

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "AmiDrivers.h"
#include "AmiEntryGuard.h"
#include "AmiFloatMode.h"
#include "AmiHostInput.h"
#include "AmiRegistry.h"
#include "AmiTables.h"
#include "AmiThreadTexts.h"
#include "Quarvelin/Models/AMI/AmiParamParser.h"

// Only the three entry points leave the library: a DLL export on Windows,
// default visibility (with the version script) elsewhere.
#if defined(_WIN32)
#define AMI_EXPORT extern "C" __declspec(dllexport)
#else
#define AMI_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace AmiGlue {

inline long Init(const Library& library, Globals& globals, double* impulse_matrix, long row_size,
                 long aggressors, double sample_interval, double bit_time,
                 char* AMI_parameters_in, char** AMI_parameters_out, void** AMI_memory_handle,
                 char** msg)
{
    // Without a message slot the host cannot be told anything: refuse.
    if (msg == nullptr)
        return 0;
    // The thread's text slot first: when even that cannot be made, nothing
    // else can be done, and nothing may throw on the way back.
    HostText* pThreadText = ThreadTexts::MakeSlot();
    if (pThreadText == nullptr) {
        *msg = const_cast<char*>(library.pInternalError);
        return 0;
    }

    // The time-domain instance this call made; published only at the end.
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
                void** ppCreated = &pCreated;
                char* pDriverText = nullptr;
                char** ppDriverText = &pDriverText;
                if (library.pInitWave(impulse_matrix, row_size, aggressors, sample_interval,
                                      bit_time, AMI_parameters_in, AMI_parameters_out, ppCreated,
                                      ppDriverText) != 1)
                    bStatus = false;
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

        HostText pText;
        if (!sText.empty())
            pText = std::make_shared<std::string>(std::move(sText));
        {
            std::lock_guard<std::mutex> lock(globals.lock);
            globals.sMessage = pText ? *pText : std::string();
        }
        // A failed AMI_Init hands out no instance: a host seeing 0 need not
        // close anything. A good one becomes reachable only now, with its
        // text, when nothing here touches it any more.
        void* pHandle = nullptr;
        if (pCreated != nullptr) {
            if (bStatus)
                pHandle = library.pPublishWave(pCreated, pText);
            else
                library.pDiscardWave(pCreated);
            pCreated = nullptr;
        }
        // Nothing below can fail.
        ThreadTexts::HandOut(*pThreadText, pText);
        if (bNLTV && sProblem.empty())
            *AMI_memory_handle = pHandle;
        if (pText)
            *msg = const_cast<char*>(pText->c_str());
        return bStatus ? 1 : 0;
    } catch (...) {
        // Nothing half-made is handed out.
        if (pCreated != nullptr) {
            library.pDiscardWave(pCreated);
            if (AMI_memory_handle != nullptr)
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

        // The block's clock-time list is made before any sample runs: a block
        // that cannot have it (memory exhausted) runs nothing, leaving the
        // block and the filter state as they were, and still ends with the
        // terminator.
        try {
            pContainer->vClockTimes.resize(static_cast<std::size_t>(iSamples) + 1);
        } catch (...) {
            if (iSamples > 0)
                clock_times[0] = -1.0;
            return 0;
        }

        // The models produce no clock times: the list is the terminator
        // alone, written for every block of at least one sample that reached
        // the instance, refused or not.
        const auto writeClockTimes = [&]() noexcept {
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
        };
        // From here on every way out of the block ends with the terminator,
        // after the samples have run: also a refusal or a stopped step whose
        // message cannot be made (memory exhausted).
        struct Terminator {
            const decltype(writeClockTimes)& write;
            ~Terminator() { write(); }
        } terminator{writeClockTimes};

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

        return RunInPlace(texts, pContainer->cQuarvelinModel, wave, iSamples, kGetWaveBlock,
                          pContainer->sMessage)
                   ? 1
                   : 0;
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
    ThreadTexts::ReleaseEnded();
    if (AMI_memory == nullptr) {
        // No instance: the calling thread's last text reads as empty.
        ThreadTexts::EmptyLast();
        return 1;
    }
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
// its globals and its time-domain container type; each call runs under the
// entry guard, in FloatMode. A call the guard does not admit returns 0 and
// touches nothing but the message slot of AMI_Init.
#define AMI_GLUE_ENTRY_POINTS(library, globals, WaveContainerType, waveTexts, FloatMode)          \
    AMI_EXPORT long AMI_Init(double* impulse_matrix, long row_size, long aggressors,            \
                             double sample_interval, double bit_time, char* AMI_parameters_in,  \
                             char** AMI_parameters_out, void** AMI_memory_handle, char** msg)   \
    {                                                                                           \
        const AmiGlue::EntryGuard<FloatMode> guard;                                             \
        if (!guard.Admitted()) {                                                                \
            if (msg != nullptr)                                                                 \
                *msg = const_cast<char*>(library.pUnloading);                                   \
            return 0;                                                                           \
        }                                                                                       \
        return AmiGlue::Init(library, globals, impulse_matrix, row_size, aggressors,            \
                             sample_interval, bit_time, AMI_parameters_in, AMI_parameters_out,  \
                             AMI_memory_handle, msg);                                           \
    }                                                                                           \
    AMI_EXPORT long AMI_GetWave(double* wave, long wave_size, double* clock_times,              \
                                char** /*AMI_parameters_out: never written*/, void* AMI_memory) \
    {                                                                                           \
        const AmiGlue::EntryGuard<FloatMode> guard;                                             \
        if (!guard.Admitted())                                                                  \
            return 0;                                                                           \
        return AmiGlue::GetWave<WaveContainerType>(waveTexts, wave, wave_size, clock_times,     \
                                                   AMI_memory);                                 \
    }                                                                                           \
    AMI_EXPORT long AMI_Close(void* AMI_memory)                                                 \
    {                                                                                           \
        const AmiGlue::EntryGuard<FloatMode> guard;                                             \
        if (!guard.Admitted())                                                                  \
            return 0;                                                                           \
        return AmiGlue::Close(library, globals, AMI_memory);                                    \
    }

#endif
