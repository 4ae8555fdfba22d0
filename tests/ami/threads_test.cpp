// Both model libraries, loaded by path, driven by several threads at once,
// each thread with its own handles and a mix of flags, refused calls and
// stale handles: every result, message and sample must be what a single
// thread gets. Run in the sanitizer builds (AddressSanitizer,
// ThreadSanitizer), where any shared state left unguarded shows.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AmiLibrary.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const double kBitTime = 3.125e-11;
const double kSampleInterval = kBitTime / 16.0;
const long kRows = 24;
const long kAggressors = 1;
const long kBlock = 40;

const std::string kNltvHeading = "Initializing Non-Linear Time Variant model ...\n";
const std::string kLtiHeading = "Initializing Linear Time Invariant model ...\n";

std::string Flag(bool b)
{
    return b ? "True" : "False";
}

std::string OrnavelParams(bool bImpulse, bool bWave)
{
    const std::string sLeaves = "(corner 2) (eq_bst 0) (drv_sel_gain 5) (noise 0)";
    return "(Ornavel (Init_Returns_Impulse " + Flag(bImpulse) + ") (GetWave_Exists " +
           Flag(bWave) + ") (LTI_RX_Signal_Path " + sLeaves + ") (NLTV_RX_Signal_Path " +
           sLeaves + "))";
}

std::string PessadinParams(bool bImpulse, bool bWave)
{
    return "(Pessadin (Init_Returns_Impulse " + Flag(bImpulse) + ") (GetWave_Exists " +
           Flag(bWave) + "))";
}

std::vector<double> Matrix()
{
    std::vector<double> v(static_cast<size_t>(kRows * (kAggressors + 1)), 0.0);
    v[0] = 1.0 / kSampleInterval;
    v[static_cast<size_t>(kRows) + 2] = 0.5 / kSampleInterval;
    return v;
}

std::vector<double> Wave()
{
    std::vector<double> v(static_cast<size_t>(kBlock));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = (i / 16) % 2 ? 0.5 : -0.5;
    return v;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// The host's own thread-specific data: the first keys of the C library,
// each with a value set on the main thread. Taken before the test framework
// takes a key of its own.
class HostKeys {
public:
    HostKeys()
    {
        for (int& iMark : m_aMarks) {
            pthread_key_t key;
            if (pthread_key_create(&key, nullptr) != 0)
                break;
            m_vKeys.push_back(key);
            pthread_setspecific(key, &iMark);
        }
    }
    ~HostKeys()
    {
        for (pthread_key_t key : m_vKeys)
            pthread_key_delete(key);
    }
    bool HoldsKeyZero() const { return !m_vKeys.empty() && m_vKeys[0] == 0; }
    bool Intact() const
    {
        for (size_t i = 0; i < m_vKeys.size(); ++i)
            if (pthread_getspecific(m_vKeys[i]) != &m_aMarks[i])
                return false;
        return true;
    }

private:
    int m_aMarks[8] = {};
    std::vector<pthread_key_t> m_vKeys;
};

HostKeys gHostKeys;
#endif

// What one library gives for each flag combination, taken in one thread.
struct Expected {
    std::vector<double> vMatrix;  // impulse flow's result
    std::vector<double> vWave;    // time-domain flow's result for the first block
};

struct Lane {
    AmiLibrary* pLibrary;
    std::string (*pParams)(bool, bool);
    Expected expected;
};

Expected Reference(AmiLibrary& library, std::string (*pParams)(bool, bool))
{
    Expected e;
    e.vMatrix = Matrix();
    e.vWave = Wave();
    std::string sParams = pParams(true, true);
    void* pHandle = nullptr;
    char* pMessage = nullptr;
    EXPECT_EQ(library.Init(e.vMatrix.data(), kRows, kAggressors, kSampleInterval, kBitTime,
                           &sParams[0], nullptr, &pHandle, &pMessage),
              1);
    std::vector<double> vClock(static_cast<size_t>(kBlock) + 1);
    EXPECT_EQ(library.GetWave(e.vWave.data(), kBlock, vClock.data(), nullptr, pHandle), 1);
    EXPECT_EQ(library.Close(pHandle), 1);
    return e;
}

class Failures {
public:
    void Add(const std::string& sWhat)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_iCount++ == 0)
            m_sFirst = sWhat;
    }
    int Count() const { return m_iCount; }
    const std::string& First() const { return m_sFirst; }

private:
    std::mutex m_Lock;
    int m_iCount = 0;
    std::string m_sFirst;
};

// One simulation on one lane with the flags given; every departure from the
// single-thread result is recorded.
void Simulate(const Lane& lane, bool bImpulse, bool bWave, Failures& failures)
{
    std::string sParams = lane.pParams(bImpulse, bWave);
    std::vector<double> vMatrix = Matrix();
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    const long iInit = lane.pLibrary->Init(vMatrix.data(), kRows, kAggressors, kSampleInterval,
                                           kBitTime, &sParams[0], nullptr, &pHandle, &pMessage);
    const std::string sExpected = (bWave ? kNltvHeading : "") + (bImpulse ? kLtiHeading : "");
    if (iInit != 1)
        return failures.Add("AMI_Init returned " + std::to_string(iInit) + " for " + sParams);
    if (bWave != (pHandle != nullptr))
        return failures.Add("handle " + std::string(pHandle ? "given" : "missing") + " for " + sParams);
    if ((pMessage ? std::string(pMessage) : std::string()) != sExpected)
        return failures.Add("message for " + sParams + ": " + (pMessage ? pMessage : "<null>"));
    if (vMatrix != (bImpulse ? lane.expected.vMatrix : Matrix()))
        return failures.Add("impulse columns differ for " + sParams);
    if (!bWave)
        return;

    std::vector<double> vWave = Wave(), vClock(static_cast<size_t>(kBlock) + 1, 7.0);
    if (lane.pLibrary->GetWave(vWave.data(), kBlock, vClock.data(), nullptr, pHandle) != 1 ||
        vWave != lane.expected.vWave || vClock[0] != -1.0)
        return failures.Add("first block differs for " + sParams);
    // A second block continues the state; only its result code is checked here.
    if (lane.pLibrary->GetWave(vWave.data(), kBlock, vClock.data(), nullptr, pHandle) != 1)
        return failures.Add("second block failed for " + sParams);
    if (lane.pLibrary->Close(pHandle) != 1)
        return failures.Add("AMI_Close failed for " + sParams);
    // The text reads as empty once its instance is closed; the handle is stale.
    if (std::string(pMessage) != "")
        return failures.Add("message not emptied by AMI_Close for " + sParams);
    double d = 0.5, c = 7.0;
    if (lane.pLibrary->GetWave(&d, 1, &c, nullptr, pHandle) != 0 || d != 0.5)
        return failures.Add("stale handle accepted for " + sParams);
}

// A refused AMI_Init in the middle of other threads' work: the constant
// flag text, or a text of its own for bad timing, and nothing created.
void Refuse(const Lane& lane, bool bBadFlag, Failures& failures)
{
    std::string sParams = bBadFlag ? lane.pParams(true, true).replace(1, 0, "x")
                                   : lane.pParams(true, true);
    std::vector<double> vMatrix = Matrix();
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    const long iInit = lane.pLibrary->Init(vMatrix.data(), kRows, kAggressors, kSampleInterval,
                                           bBadFlag ? kBitTime : -1.0, &sParams[0], nullptr,
                                           &pHandle, &pMessage);
    const std::string sMessage = pMessage ? pMessage : "";
    const bool bRightText = bBadFlag ? sMessage.find("unable to read parameter Init_Returns_Impulse.") !=
                                           std::string::npos
                                     : sMessage.find("bit_time") != std::string::npos;
    if (iInit != 0 || pHandle != nullptr || !bRightText || vMatrix != Matrix())
        failures.Add("refused AMI_Init went wrong: " + sMessage);
}

struct Libraries {
    AmiLibrary ornavel{ORNAVEL_LIBRARY};
    AmiLibrary pessadin{PESSADIN_LIBRARY};
};

TEST(AmiThreads, ManySimulationsAtOnceMatchOneThread)
{
    Libraries libraries;
    ASSERT_TRUE(libraries.ornavel.IsOpen()) << libraries.ornavel.Error();
    ASSERT_TRUE(libraries.pessadin.IsOpen()) << libraries.pessadin.Error();
    const Lane lanes[] = {
        {&libraries.ornavel, OrnavelParams, Reference(libraries.ornavel, OrnavelParams)},
        {&libraries.pessadin, PessadinParams, Reference(libraries.pessadin, PessadinParams)},
    };
    ASSERT_NE(lanes[0].expected.vMatrix, Matrix()) << "the receive filter must change the columns";

    const int kThreads = 8;
    const int kRounds = 60;  // each round: 4 simulations per library and 2 refused calls
    Failures failures;
    std::atomic<int> iSimulations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < kRounds; ++k) {
                for (int f = 0; f < 8; ++f) {
                    // Threads walk the flag combinations out of step.
                    const int iCombination = (f + t + k) % 4;
                    Simulate(lanes[(f + t) % 2], (iCombination & 1) != 0, (iCombination & 2) != 0,
                             failures);
                    ++iSimulations;
                }
                Refuse(lanes[(k + t) % 2], (k % 2) == 0, failures);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(iSimulations.load(), kThreads * kRounds * 8);
    EXPECT_EQ(failures.Count(), 0) << failures.First();
}

// Another thread names the handles AMI_Init is about to hand out (they are
// consecutive numbers) while it runs: closing them, or sending them a block
// with a NaN. Nothing of an instance may be reachable before AMI_Init is
// done with it: no memory error, no foreign text in AMI_Init's message, and
// AMI_Init never hands out a handle that is already closed.
TEST(AmiThreads, GuessedHandlesNeverReachAnInstanceBeingMade)
{
    Libraries libraries;
    // Without its model parameters the receive driver has a text of its own
    // to pass on, which is what a guesser's close or block could reach.
    const std::pair<AmiLibrary*, std::string> subjects[] = {
        {&libraries.ornavel, "(Ornavel (Init_Returns_Impulse False) (GetWave_Exists True))"},
        {&libraries.pessadin, PessadinParams(false, true)}};
    for (const auto& subject : subjects) {
        AmiLibrary& library = *subject.first;
        ASSERT_TRUE(library.IsOpen()) << library.Error();
        std::string sParams = subject.second;
        std::string sExpected;
        {
            char* pMessage = nullptr;
            void* pHandle = nullptr;
            ASSERT_EQ(library.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                                   &pHandle, &pMessage),
                      1);
            sExpected = pMessage;
            ASSERT_EQ(library.Close(pHandle), 1);
        }
        for (const bool bClose : {false, true}) {
            SCOPED_TRACE(bClose ? "guesses closed" : "guesses sent a NaN block");
            std::atomic<std::uintptr_t> iLast{0};
            std::atomic<bool> bDone{false};
            std::thread guesser([&] {
                double aBlock[4] = {0.5, std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5};
                double aClock[5];
                while (!bDone.load()) {
                    const std::uintptr_t iBase = iLast.load();
                    if (iBase == 0)
                        continue;
                    for (std::uintptr_t k = 1; k <= 3; ++k) {
                        void* pGuess = reinterpret_cast<void*>(iBase + k);
                        if (bClose)
                            library.Close(pGuess);
                        else
                            library.GetWave(aBlock, 4, aClock, nullptr, pGuess);
                    }
                }
            });
            Failures failures;
            for (int k = 0; k < 400; ++k) {
                char* pMessage = nullptr;
                void* pHandle = nullptr;
                const long iInit = library.Init(nullptr, 0, 0, kSampleInterval, kBitTime,
                                                &sParams[0], nullptr, &pHandle, &pMessage);
                if (iInit != 1 || pHandle == nullptr) {
                    failures.Add("AMI_Init returned " + std::to_string(iInit));
                    continue;
                }
                iLast.store(reinterpret_cast<std::uintptr_t>(pHandle));
                // A closing guesser may empty the text at any time: only a
                // guesser that sends blocks leaves it for reading.
                if (!bClose && std::string(pMessage) != sExpected)
                    failures.Add(std::string("foreign text in the message: ") + pMessage);
                library.Close(pHandle);
            }
            bDone.store(true);
            guesser.join();
            EXPECT_EQ(failures.Count(), 0) << failures.First();
        }
    }
}

// Both closes that empty one text, at once: a thread's close without an
// instance empties its last text, while another thread closes the instance
// made with that text. Run under ThreadSanitizer, unordered emptying shows.
TEST(AmiThreads, TwoClosesOfOneTextAtOnce)
{
    Libraries libraries;
    for (const auto& subject : {std::make_pair(&libraries.ornavel, OrnavelParams),
                                std::make_pair(&libraries.pessadin, PessadinParams)}) {
        AmiLibrary& library = *subject.first;
        ASSERT_TRUE(library.IsOpen()) << library.Error();
        const std::string sParams = subject.second(false, true);
        for (int iRound = 0; iRound < 50; ++iRound) {
            std::atomic<void*> pMade{nullptr};
            std::atomic<int> iReady{0};
            long iCloseNull = -1;
            long iCloseHandle = -1;
            std::thread maker([&] {
                std::string sCopy = sParams;
                char* pMessage = nullptr;
                void* pHandle = nullptr;
                if (library.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sCopy[0], nullptr,
                                 &pHandle, &pMessage) == 1)
                    pMade.store(pHandle);
                ++iReady;
                while (iReady.load() < 2) {
                }
                iCloseNull = library.Close(nullptr);
            });
            while (iReady.load() < 1)
                std::this_thread::yield();
            ++iReady;
            iCloseHandle = library.Close(pMade.load());
            maker.join();
            ASSERT_NE(pMade.load(), nullptr);
            EXPECT_EQ(iCloseNull, 1);
            EXPECT_EQ(iCloseHandle, 1);
        }
    }
}

// A thread that stays parked until released, after one AMI_Init of its own.
class ParkedThread {
public:
    ParkedThread(AmiLibrary& library, const std::string& sParams)
        : m_Thread([this, &library, sParams] {
              std::string sCopy = sParams;
              std::vector<double> vMatrix = Matrix();
              char* pMessage = nullptr;
              void* pHandle = nullptr;
              library.Init(vMatrix.data(), kRows, kAggressors, kSampleInterval, kBitTime,
                           &sCopy[0], nullptr, &pHandle, &pMessage);
              std::unique_lock<std::mutex> lock(m_Lock);
              m_bCalled = true;
              m_Changed.notify_all();
              m_Changed.wait(lock, [this] { return m_bReleased; });
          })
    {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Changed.wait(lock, [this] { return m_bCalled; });
    }
    ~ParkedThread()
    {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_bReleased = true;
        }
        m_Changed.notify_all();
        m_Thread.join();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_bCalled = false;
    bool m_bReleased = false;
    std::thread m_Thread;  // last: starts once the rest is made
};

// A host unloads a library after simulations it never closed, with calls
// made from threads that still live (the main thread among them): the
// library leaves the process (it is no longer loaded), frees what it held,
// and the threads that outlive it end safely. Loading it again gives a
// fresh library. Run under valgrind by CI for leaks.
TEST(AmiUnload, UnloadingLeavesNothingBehind)
{
    for (const auto& library : {std::make_pair(ORNAVEL_LIBRARY, OrnavelParams),
                                std::make_pair(PESSADIN_LIBRARY, PessadinParams)}) {
        const char* szPath = library.first;
        SCOPED_TRACE(szPath);
        const std::string sBoth = library.second(true, true);
        for (int iCycle = 0; iCycle < 6; ++iCycle) {
            AmiLibrary loaded(szPath);
            ASSERT_TRUE(loaded.IsOpen()) << loaded.Error();
            // A fresh library: no AMI_Init has read GetWave_Exists True, so
            // closing an unknown handle is no error.
            double dForeign = 1.0;
            EXPECT_EQ(loaded.Close(&dForeign), 1);
            {
                std::unique_ptr<ParkedThread> pParked(new ParkedThread(loaded, sBoth));
                std::thread([&] { ParkedThread ended(loaded, sBoth); }).join();
                std::string sParams = sBoth;
                std::vector<double> vMatrix = Matrix();
                char* pMessage = nullptr;
                void* pHandle = nullptr;
                EXPECT_EQ(loaded.Init(vMatrix.data(), kRows, kAggressors, kSampleInterval,
                                      kBitTime, &sParams[0], nullptr, &pHandle, &pMessage),
                          1);
                loaded.Unload();
                EXPECT_EQ(dlopen(szPath, RTLD_NOW | RTLD_NOLOAD), nullptr)
                    << "the library stayed loaded after dlclose";
                // The parked thread ends with the library gone.
            }
        }
    }
}

// A host that loads both libraries for each simulation and unloads them in
// the order it loaded them, again and again in one process: every load
// succeeds, whichever library comes first, and each cycle simulates as the
// first did (both flows, on the loading thread and on a new thread).
TEST(AmiReload, LoadOrderCyclesNeverRunOut)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int kCycles = 20;  // loading an instrumented library is slow
#else
    const int kCycles = 150;
#endif
    const std::pair<const char*, std::string (*)(bool, bool)> subjects[] = {
        {ORNAVEL_LIBRARY, OrnavelParams}, {PESSADIN_LIBRARY, PessadinParams}};
    for (int iFirst = 0; iFirst < 2; ++iFirst) {
        SCOPED_TRACE(subjects[iFirst].first);
        for (int iCycle = 0; iCycle < kCycles; ++iCycle) {
            std::unique_ptr<AmiLibrary> loaded[2];
            for (int k = 0; k < 2; ++k) {
                loaded[k].reset(new AmiLibrary(subjects[(iFirst + k) % 2].first));
                ASSERT_TRUE(loaded[k]->IsOpen()) << "cycle " << iCycle << ": " << loaded[k]->Error();
            }
            Failures failures;
            for (int k = 0; k < 2; ++k) {
                const auto pParams = subjects[(iFirst + k) % 2].second;
                const Lane lane{loaded[k].get(), pParams, Reference(*loaded[k], pParams)};
                std::thread([&] { Simulate(lane, true, true, failures); }).join();
            }
            ASSERT_EQ(failures.Count(), 0) << "cycle " << iCycle << ": " << failures.First();
            loaded[0]->Unload();
            loaded[1]->Unload();
        }
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Hosts that load a model into a link-map namespace of its own (dlmopen),
// which the sanitizer runtimes do not support. Each namespace has its own
// copy of the C library, which numbers its thread-specific keys from the
// start over the one per-thread store that every copy shares: nothing of
// the library's per-thread state may go through such a key.

struct Model {
    const char* szPath;
    std::string (*pParams)(bool, bool);
};
const Model kModels[] = {{ORNAVEL_LIBRARY, OrnavelParams}, {PESSADIN_LIBRARY, PessadinParams}};

// Both flows on the calling thread, twice, and once on a new thread.
void SimulateHere(AmiLibrary& library, const Model& model, Failures& failures)
{
    const Lane lane{&library, model.pParams, Reference(library, model.pParams)};
    Simulate(lane, true, true, failures);
    Simulate(lane, true, false, failures);
    std::thread([&] { Simulate(lane, true, true, failures); }).join();
}

// A host holding thread-specific values of its own loads each model into a
// new namespace: the model runs, and the host's values stay as they were.
TEST(AmiNamespaces, NewNamespaceBesideTheHostsOwnKeys)
{
    const HostKeys& keys = gHostKeys;
    ASSERT_TRUE(keys.HoldsKeyZero()) << "the test needs the first key of the C library";
    for (const Model& model : kModels) {
        SCOPED_TRACE(model.szPath);
        AmiLibrary loaded;
        ASSERT_TRUE(loaded.OpenInNamespace(model.szPath, LM_ID_NEWLM)) << loaded.Error();
        Failures failures;
        SimulateHere(loaded, model, failures);
        EXPECT_EQ(failures.Count(), 0) << failures.First();
        EXPECT_TRUE(keys.Intact()) << "the library changed the host's thread-specific data";
    }
}

// One thread calls a model of the main namespace and one of a new namespace,
// which is unloaded and loaded again: each keeps its own texts, and the
// model that stays goes on working.
TEST(AmiNamespaces, MainNamespaceModelOutlivesANewNamespace)
{
    for (int iStays = 0; iStays < 2; ++iStays) {
        const Model& stays = kModels[iStays];
        const Model& goes = kModels[1 - iStays];
        SCOPED_TRACE(stays.szPath);
        AmiLibrary staying(stays.szPath);
        ASSERT_TRUE(staying.IsOpen()) << staying.Error();
        for (int iCycle = 0; iCycle < 4; ++iCycle) {
            SCOPED_TRACE(iCycle);
            AmiLibrary going;
            ASSERT_TRUE(going.OpenInNamespace(goes.szPath, LM_ID_NEWLM)) << going.Error();
            const auto init = [](AmiLibrary& library, const Model& model, char*& pMessage) {
                std::string sParams = model.pParams(true, false);
                std::vector<double> vMatrix = Matrix();
                void* pHandle = nullptr;
                return library.Init(vMatrix.data(), kRows, kAggressors, kSampleInterval, kBitTime,
                                    &sParams[0], nullptr, &pHandle, &pMessage);
            };
            char* pStaying = nullptr;
            char* pGoing = nullptr;
            ASSERT_EQ(init(staying, stays, pStaying), 1);
            ASSERT_EQ(init(going, goes, pGoing), 1);
            EXPECT_EQ(std::string(pStaying), kLtiHeading);
            EXPECT_EQ(std::string(pGoing), kLtiHeading);
            going.Unload();
            EXPECT_EQ(std::string(pStaying), kLtiHeading);
            Failures failures;
            SimulateHere(staying, stays, failures);
            EXPECT_EQ(failures.Count(), 0) << failures.First();
        }
    }
}

// A host that gives every simulation a fresh namespace, from one thread:
// one model at a time, or both models in one namespace.
TEST(AmiNamespaces, FreshNamespaceCycles)
{
    for (int iCycle = 0; iCycle < 12; ++iCycle) {
        SCOPED_TRACE(iCycle);
        const Model& model = kModels[iCycle % 2];
        AmiLibrary loaded;
        ASSERT_TRUE(loaded.OpenInNamespace(model.szPath, LM_ID_NEWLM)) << loaded.Error();
        Failures failures;
        SimulateHere(loaded, model, failures);
        ASSERT_EQ(failures.Count(), 0) << failures.First();
    }
}

TEST(AmiNamespaces, BothModelsInOneFreshNamespaceCycles)
{
    for (int iCycle = 0; iCycle < 12; ++iCycle) {
        SCOPED_TRACE(iCycle);
        AmiLibrary loaded[2];
        ASSERT_TRUE(loaded[0].OpenInNamespace(kModels[0].szPath, LM_ID_NEWLM)) << loaded[0].Error();
        ASSERT_TRUE(loaded[1].OpenInNamespace(kModels[1].szPath, loaded[0].Namespace()))
            << loaded[1].Error();
        Failures failures;
        for (int k = 0; k < 2; ++k)
            SimulateHere(loaded[k], kModels[k], failures);
        ASSERT_EQ(failures.Count(), 0) << failures.First();
    }
}
#endif

// A single-threaded host that forks goes on in the child: the forking
// thread keeps its text and its slot while new threads of the child call
// the library and look for the slots of ended threads. _Fork runs no fork
// handlers, so the library learns nothing of the fork.
TEST(AmiFork, ChildThreadKeepsItsText)
{
    const std::pair<const char*, pid_t (*)()> forks[] = {{"fork", fork}, {"_Fork", _Fork}};
    for (const auto& library : {std::make_pair(ORNAVEL_LIBRARY, OrnavelParams),
                                std::make_pair(PESSADIN_LIBRARY, PessadinParams)})
    for (const auto& forker : forks) {
        SCOPED_TRACE(library.first);
        SCOPED_TRACE(forker.first);
        AmiLibrary loaded(library.first);
        ASSERT_TRUE(loaded.IsOpen()) << loaded.Error();
        const auto init = [&](bool bImpulse, char*& pMessage) {
            std::string sParams = library.second(bImpulse, false);
            std::vector<double> vMatrix = Matrix();
            void* pHandle = nullptr;
            return loaded.Init(vMatrix.data(), kRows, kAggressors, kSampleInterval, kBitTime,
                               &sParams[0], nullptr, &pHandle, &pMessage);
        };
        char* pMessage = nullptr;
        ASSERT_EQ(init(true, pMessage), 1);
        const pid_t child = forker.second();
        ASSERT_NE(child, -1);
        if (child == 0) {
            // New threads in the child, each making a slot and looking at
            // the others'; then the forking thread's text and a new call.
            bool bGood = true;
            for (int k = 0; k < 4; ++k)
                std::thread([&] {
                    char* pOwn = nullptr;
                    bGood = init(false, pOwn) == 1 && bGood;
                }).join();
            bGood = bGood && std::string(pMessage) == kLtiHeading;
            char* pAgain = nullptr;
            bGood = bGood && init(true, pAgain) == 1 && std::string(pAgain) == kLtiHeading;
            _exit(bGood ? 0 : 1);
        }
        int iStatus = 0;
        ASSERT_EQ(waitpid(child, &iStatus, 0), child);
        EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "child status " << iStatus;
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A worker opens an instance and ends; the host then makes threads until
// one is given the worker's descriptor and kernel thread id, which the
// library cannot tell from the worker's. That thread's close without an
// instance and AMI_Init with neither flag must leave the open instance's
// text as it was. Skipped where thread ids go too high to come round soon.
TEST(AmiThreads, ThreadWithAnEndedThreadsIdentityLeavesItsInstanceText)
{
    long iPidMax = 0;
    if (std::FILE* f = std::fopen("/proc/sys/kernel/pid_max", "r")) {
        if (std::fscanf(f, "%ld", &iPidMax) != 1)
            iPidMax = 0;
        std::fclose(f);
    }
    if (iPidMax <= 0 || iPidMax > 131072)
        GTEST_SKIP() << "thread ids go up to " << iPidMax;

    Libraries libraries;
    struct Opened {
        AmiLibrary* pLibrary;
        std::string (*pParams)(bool, bool);
        void* pHandle = nullptr;
        char* pMessage = nullptr;
        std::string sText;
    };
    Opened opened[] = {{&libraries.ornavel, OrnavelParams, nullptr, nullptr, {}},
                       {&libraries.pessadin, PessadinParams, nullptr, nullptr, {}}};
    const auto init = [](Opened& o, bool bWave, void** ppHandle, char** ppMessage) {
        std::string sParams = o.pParams(false, bWave);
        return o.pLibrary->Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                                ppHandle, ppMessage);
    };

    pthread_t worker{};
    long iWorkerId = 0;
    std::thread([&] {
        worker = pthread_self();
        iWorkerId = syscall(SYS_gettid);
        for (Opened& o : opened)
            if (init(o, true, &o.pHandle, &o.pMessage) == 1)
                o.sText = o.pMessage;
    }).join();
    for (const Opened& o : opened) {
        ASSERT_NE(o.pHandle, nullptr);
        ASSERT_EQ(o.sText, kNltvHeading);
    }

    // Threads made and joined one after another take the same descriptor;
    // the kernel's ids come round after about pid_max of them.
    bool bTakenOver = false;
    long iResults = 0;
    for (long k = 0; k < 4 * iPidMax && !bTakenOver; ++k) {
        std::thread([&] {
            if (!pthread_equal(pthread_self(), worker) || syscall(SYS_gettid) != iWorkerId)
                return;
            bTakenOver = true;
            for (Opened& o : opened) {
                void* pHandle = nullptr;
                char* pMessage = nullptr;
                iResults += o.pLibrary->Close(nullptr);
                iResults += init(o, false, &pHandle, &pMessage);
            }
        }).join();
    }
    if (!bTakenOver)
        GTEST_SKIP() << "no new thread was given the worker's id";
    EXPECT_EQ(iResults, 4);
    for (Opened& o : opened) {
        EXPECT_EQ(std::string(o.pMessage), o.sText);
        EXPECT_EQ(o.pLibrary->Close(o.pHandle), 1);
        EXPECT_EQ(std::string(o.pMessage), "");
    }
}
#endif

// A pool's workers make their last calls and end while the host unloads the
// library (they signal "done" before they are joined). The library must run
// none of its code as a thread ends: code run then races with the unload and
// can jump into the unmapped library or free its texts twice.
struct EndingSubject {
    const char* szPath;
    std::string (*pParams)(bool, bool);
};

std::string SubjectName(const ::testing::TestParamInfo<EndingSubject>& info)
{
    return std::strstr(info.param.szPath, "Ornavel") ? "Ornavel" : "Pessadin";
}

class AmiThreadsEnding : public ::testing::TestWithParam<EndingSubject> {};

TEST_P(AmiThreadsEnding, LibraryGoesWhileWorkersEnd)
{
#if defined(__SANITIZE_THREAD__)
    // One worker a round: a worker's text freed by another worker once the
    // kernel reports the first one gone is ordered by that thread's end,
    // which ThreadSanitizer cannot see (and, the library being unloaded by
    // then, cannot name in a report to suppress).
    const int kRounds = 100;
    const int kWorkers = 1;
#elif defined(__SANITIZE_ADDRESS__)
    // Loading an instrumented library is slow; the release build runs the
    // full count, enough to catch the race.
    const int kRounds = 100;
    const int kWorkers = 8;
#else
    const int kRounds = 2000;
    const int kWorkers = 8;
#endif
    // Flags read, no flow started: each worker gets its text slot and little
    // else, so that the rounds come fast.
    const std::string sNone = GetParam().pParams(false, false);
    std::atomic<int> iFailed{0};
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        AmiLibrary loaded(GetParam().szPath);
        ASSERT_TRUE(loaded.IsOpen()) << loaded.Error();
        std::atomic<int> iDone{0};
        std::vector<std::thread> workers;
        for (int k = 0; k < kWorkers; ++k)
            workers.emplace_back([&, k] {
                std::string sParams = sNone;
                char* pMessage = nullptr;
                void* pHandle = nullptr;
                if (loaded.Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                                &pHandle, &pMessage) != 1 ||
                    loaded.Close(nullptr) != 1)
                    ++iFailed;
                ++iDone;
                // The workers' ends spread over the unload (0 to 63 us later).
                const auto end = std::chrono::steady_clock::now() +
                                 std::chrono::microseconds((iRound * 7 + k * 13) % 64);
                while (std::chrono::steady_clock::now() < end) {
                }
            });
        while (iDone.load() < kWorkers)
            std::this_thread::yield();
        loaded.Unload();
        for (std::thread& worker : workers)
            worker.join();
    }
    EXPECT_EQ(iFailed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, AmiThreadsEnding,
                         ::testing::Values(EndingSubject{PESSADIN_LIBRARY, PessadinParams},
                                           EndingSubject{ORNAVEL_LIBRARY, OrnavelParams}),
                         SubjectName);

// A host whose main thread exits while its workers are still inside the
// library (detached simulation threads, a time-out that abandons them): the
// process ends as the host asked, its buffered output written. Each run is a
// child process whose standard output is a pipe, so that the line it prints
// last reaches the pipe only when exit flushes it.
class AmiExit : public ::testing::TestWithParam<EndingSubject> {};

TEST_P(AmiExit, ExitWithCallsInFlight)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' own exit checks see the workers' memory in use";
#endif
    const int kRuns = 100;
    const std::string sMarker = "output written at exit\n";
    int iBadRuns = 0;
    std::string sFirstBad;
    for (int iRun = 0; iRun < kRuns; ++iRun) {
        int aPipe[2];
        ASSERT_EQ(pipe(aPipe), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(60);  // a child that hangs at exit ends, and counts as bad
            close(aPipe[0]);
            dup2(aPipe[1], 1);
            // Never unloaded: a host that exits leaves its libraries loaded.
            AmiLibrary* pLoaded = new AmiLibrary(GetParam().szPath);
            if (!pLoaded->IsOpen())
                _exit(3);
            const Lane lane{pLoaded, GetParam().pParams, Reference(*pLoaded, GetParam().pParams)};
            static std::atomic<int> iSimulations{0};
            static Failures failures;
            for (int k = 0; k < 4; ++k)
                std::thread([&lane, k] {
                    for (int f = k;; ++f) {
                        Simulate(lane, (f & 1) != 0, true, failures);
                        ++iSimulations;
                    }
                }).detach();
            // Exit once every worker is under way, at a point that moves
            // from run to run.
            while (iSimulations.load() < 4 + iRun % 7)
                std::this_thread::yield();
            std::fputs(sMarker.c_str(), stdout);
            std::exit(failures.Count() == 0 ? 0 : 4);
        }
        close(aPipe[1]);
        std::string sOutput;
        char aBuffer[256];
        for (ssize_t n; (n = read(aPipe[0], aBuffer, sizeof aBuffer)) > 0;)
            sOutput.append(aBuffer, static_cast<size_t>(n));
        close(aPipe[0]);
        int iStatus = 0;
        ASSERT_EQ(waitpid(child, &iStatus, 0), child);
        if (!WIFEXITED(iStatus) || WEXITSTATUS(iStatus) != 0 || sOutput != sMarker) {
            if (iBadRuns++ == 0)
                sFirstBad = "run " + std::to_string(iRun) + ": " +
                            (WIFSIGNALED(iStatus) ? "signal " + std::to_string(WTERMSIG(iStatus))
                                                  : "exit " + std::to_string(WEXITSTATUS(iStatus))) +
                            ", output \"" + sOutput + "\"";
        }
    }
    EXPECT_EQ(iBadRuns, 0) << sFirstBad;
}

// A call that comes once the library's teardown has begun (here from an exit
// handler of the host that runs after it) is refused and touches nothing:
// 0, and AMI_Init's constant text; the instance left open stays unreached.
AmiLibrary* g_pExiting = nullptr;
void* g_pOpenHandle = nullptr;

void CallAfterTeardown()
{
    std::string sParams = "(X (Init_Returns_Impulse True) (GetWave_Exists True))";
    char* pMessage = nullptr;
    void* pHandle = nullptr;
    double d = 0.5, c = 7.0;
    const bool bRefused =
        g_pExiting->Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr, &pHandle,
                         &pMessage) == 0 &&
        pMessage != nullptr && std::strstr(pMessage, "is being unloaded and takes no more calls.") &&
        pHandle == nullptr && g_pExiting->GetWave(&d, 1, &c, nullptr, g_pOpenHandle) == 0 &&
        d == 0.5 && c == 7.0 && g_pExiting->Close(g_pOpenHandle) == 0;
    _exit(bRefused ? 0 : 5);
}

TEST_P(AmiExit, CallsAfterTheTeardownAreRefused)
{
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Registered before the library is loaded, so run after its teardown.
        std::atexit(CallAfterTeardown);
        g_pExiting = new AmiLibrary(GetParam().szPath);
        std::string sParams = GetParam().pParams(false, true);
        char* pMessage = nullptr;
        if (!g_pExiting->IsOpen() ||
            g_pExiting->Init(nullptr, 0, 0, kSampleInterval, kBitTime, &sParams[0], nullptr,
                             &g_pOpenHandle, &pMessage) != 1)
            _exit(3);
        std::exit(0);
    }
    int iStatus = 0;
    ASSERT_EQ(waitpid(child, &iStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << "child status " << iStatus;
}

INSTANTIATE_TEST_SUITE_P(Libraries, AmiExit,
                         ::testing::Values(EndingSubject{PESSADIN_LIBRARY, PessadinParams},
                                           EndingSubject{ORNAVEL_LIBRARY, OrnavelParams}),
                         SubjectName);

} // namespace
