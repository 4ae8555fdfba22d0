/*
 * Runs a cascade of biquad sections whose parameters come as six taps per section. Initialize
 * checks the tap count and each section, has NormaliseSection rework each section's taps in place,
 * and packs the reworked coefficients and two zeroed state arrays into one heap block that the
 * delay pointers point into. ResolveRunPorts caches the input and first-output pointers for a run,
 * and records the port binding count seen at that moment. RunWithoutDesign zeroes the outputs when
 * there is nothing to run.
 */
#include "Quarvelin/Models/BiquadCascade.h"

#include <cmath>
#include <string>

#include "Quarvelin/DFAssert.h"
#include "Quarvelin/DFErrorHandler.h"

namespace QuarvelinModelBuilder {

BiquadCascade::BiquadCascade()
    : m_pTaps(nullptr), m_iNumTaps(0), m_pDelay1(nullptr), m_pDelay2(nullptr), m_iNumBiquads(0),
      m_pRunBlock(nullptr), m_iRunSections(0), m_pRunInput(nullptr), m_pRunOutput(nullptr),
      m_iRunBindings(kNoRunRecord), m_iPortBindings(0)
{
    // Both ports get the address of m_iPortBindings, so ResolveRunPorts can record its value at
    // the moment it caches the port pointers.
    m_dInput.WatchBinding(&m_iPortBindings);
    m_dOutput.WatchBindings(&m_iPortBindings);
}

BiquadCascade::~BiquadCascade()
{
    // Only the block is freed; m_pDelay1 and m_pDelay2 point inside it and are not owned
    // separately.
    delete[] m_pRunBlock;
}

bool BiquadCascade::Initialize()
{
    // A failed Initialize leaves no design to run.
    DropDesign();

    // Each section takes exactly six taps, so 12 taps make two sections and 8 taps are refused.
    if (m_iNumTaps < 1 || m_iNumTaps % 6 != 0) {
        const std::string text = std::string("The number of parameter taps must not be zero ") +
                                 "and must be a multiple of " + std::to_string(6) + " taps. " +
                                 "There are currently " + std::to_string(m_iNumTaps) + " taps.";
        DFErrorHandler::PostError(this, text.c_str());
        return false;
    }
    DF_ASSERT(m_pTaps != nullptr);
    const size_t n = static_cast<size_t>(m_iNumTaps) / 6;

    for (size_t i = 0; i < n; ++i) {
        double* t = m_pTaps + 6 * i;
        // A magnitude below the smallest normal double, including zero and subnormals, counts as
        // zero; the section number in the message is 1-based.
        if (std::fabs(t[3]) < 2.2250738585072014e-308) {
            const std::string text = "The D0 coefficient for biquad number " +
                                     std::to_string(i + 1) + " cannot be zero. ";
            DFErrorHandler::PostError(this, text.c_str());
            return false;
        }
        // This runs before the copy below, so the run block holds the taps as NormaliseSection
        // leaves them.
        NormaliseSection(t);
    }

    // One block: the normalised coefficients without A0, then both state
    // arrays, zeroed.
    delete[] m_pRunBlock;
    m_pRunBlock = nullptr;
    m_pDelay1 = nullptr;
    m_pDelay2 = nullptr;
    // Seven doubles per section, zero-filled: for n = 2 the 14 entries are coefficients at 0 to 9,
    // m_pDelay1 at 10 and 11, and m_pDelay2 at 12 and 13.
    m_pRunBlock = new double[7 * n]();
    for (size_t i = 0; i < n; ++i) {
        const double* t = m_pTaps + 6 * i;
        // Five coefficients per section; tap 3 is skipped, so taps 0, 1, 2, 4 and 5 land at c[0]
        // to c[4].
        double* c = m_pRunBlock + 5 * i;
        c[0] = t[0];
        c[1] = t[1];
        c[2] = t[2];
        c[3] = t[4];
        c[4] = t[5];
    }
    m_pDelay1 = m_pRunBlock + 5 * n;
    m_pDelay2 = m_pDelay1 + n;

    const size_t nOutputs = m_dOutput.GetSize();
    // This check comes after the block is built, but the section counts are set only when it
    // passes.
    if (nOutputs > n) {
        const std::string text =
            std::string("The number of outputs must be less than or equal to the ") +
            "number of biquads in the cascade.  Currently, there are " +
            std::to_string(nOutputs) + " outputs and " + std::to_string(n) + " biquads.";
        DFErrorHandler::PostError(this, text.c_str());
        return false;
    }
    m_iNumBiquads = n;
    m_iRunSections = n;
    return true;
}

bool BiquadCascade::ResolveRunPorts()
{
    // The record is cleared first, so every failed check below leaves m_iRunBindings at
    // kNoRunRecord.
    m_iRunBindings = kNoRunRecord;
    // A run needs a design, exactly one output, and buffers on both ports.
    if (m_iRunSections == 0 || m_dOutput.GetSize() != 1 || m_dInput.GetBufferMemory() == nullptr ||
        m_dOutput[0].GetBufferMemory() == nullptr)
        return false;
    m_pRunInput = &m_dInput[0];
    m_pRunOutput = &m_dOutput[0][0];
    m_iRunBindings = m_iPortBindings;
    return true;
}

// Only the first element of each output is written, and the result is always false.
bool BiquadCascade::RunWithoutDesign()
{
    const size_t nOutputs = m_dOutput.GetSize();
    for (size_t j = 0; j < nOutputs; ++j)
        m_dOutput[j][0] = 0.0;
    return false;
}

bool BiquadCascade::Finalize()
{
    return true;
}

} // namespace QuarvelinModelBuilder
