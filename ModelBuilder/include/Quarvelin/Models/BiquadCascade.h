// Cascade of second-order IIR sections in direct form II, one sample per step.
//
// Section i occupies the values 6i to 6i+5 of m_pTaps in the order
// B0 B1 B2 A0 A1 A2 and stands for (B0 + B1 z^-1 + B2 z^-2) / (A0 + A1 z^-1 + A2 z^-2).
// Element 0 of the output bus receives the cascade's output, element j the
// output of section N-1-j.
#ifndef QUARVELIN_MODELS_BIQUADCASCADE_H
#define QUARVELIN_MODELS_BIQUADCASCADE_H

#include <cstddef>
#include <cstdint>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFModel.h"

namespace QuarvelinModelBuilder {

class BiquadCascade : public DFModel
{
public:
    BiquadCascade();
    ~BiquadCascade() override;

    // The state arrays are owned: copying would release them twice.
    BiquadCascade(const BiquadCascade&) = delete;
    BiquadCascade& operator=(const BiquadCascade&) = delete;

    // Checks and normalises the coefficients (A0 becomes 1), restarts the state
    // from zero and checks the output count. The cascade runs only once this
    // has succeeded.
    bool Initialize() override;

    // One input sample through the cascade. Without a successful Initialize
    // there is no design to run: every output element receives 0.0 and the
    // step fails.
    bool Run() override;

    // Changes nothing: the design and the state stay, and Run goes on
    // working, until the next Initialize.
    bool Finalize() override;

    double* m_pTaps;       // six values per section; not owned
    std::int32_t m_iNumTaps;
    CircularBuffer<double> m_dInput;
    CircularBufferBusT<CircularBuffer<double>> m_dOutput;
    double* m_pDelay1;     // w[n-1] per section; both state arrays share one allocation
    double* m_pDelay2;     // w[n-2] per section
    size_t m_iNumBiquads;  // sections of the last successful design, 0 when there is none

protected:
    // What the single-output step of a derived filter needs, so that a step
    // reads one small record and one block of memory instead of the port
    // objects and three arrays:
    //  - m_pRunBlock: per section B0 B1 B2 A1 A2 of the normalised taps,
    //    followed by the two state arrays (m_pDelay1 and m_pDelay2 point
    //    into it), built by a successful Initialize;
    //  - m_iRunSections: the section count, 0 whenever there is no design;
    //  - the current items of the input port and of output element 0, and
    //    the count of this block's own port bindings at which they were
    //    taken (ResolveRunPorts). The record holds while that count is
    //    unchanged; any binding of these ports since makes the next step
    //    take them again. kNoRunRecord: not taken.
    // m_iPortBindings is that count: m_dInput, the bus and every element of
    // the bus move it on whenever their binding changes (bind, unbind,
    // assignment, bus sized anew). Nothing but this block's own ports
    // writes it, so a step reads only its own block's memory.
    static constexpr std::uint64_t kNoRunRecord = UINT64_MAX;
    double* m_pRunBlock;
    size_t m_iRunSections;
    const double* m_pRunInput;
    double* m_pRunOutput;
    std::uint64_t m_iRunBindings;
    std::uint64_t m_iPortBindings;

    // The record is usable now: no port of this block was bound since it
    // was taken.
    bool RunRecordHolds() const { return m_iRunBindings == m_iPortBindings; }

    // Takes the ports' current items as they are bound now. True when there
    // is a design, the bus has exactly one element and both ports are bound;
    // otherwise the record stays unusable.
    bool ResolveRunPorts();

    // Forgets the compact step's record: the next step takes the general
    // path, which checks the design again.
    void DropRunRecord()
    {
        m_iRunSections = 0;
        m_iRunBindings = kNoRunRecord;
    }

    // Forgets the design: Run has nothing to run until the next successful
    // Initialize.
    void DropDesign()
    {
        m_iNumBiquads = 0;
        DropRunRecord();
    }

    // Divides B0, B1, B2, A1 and A2 of one section by its A0, in that order,
    // and sets A0 to 1.
    static void NormaliseSection(double* t)
    {
        const double a0 = t[3];
        t[3] = 1.0;
        t[0] /= a0;
        t[1] /= a0;
        t[2] /= a0;
        t[4] /= a0;
        t[5] /= a0;
    }

    // Runs the sections on x and returns the cascade's output. With bTapped,
    // every section with an output element writes its output there.
    template <bool bTapped>
    double RunSections(double x)
    {
        const size_t n = m_iNumBiquads;
        const size_t nOutputs = m_dOutput.GetSize();
        const double* t = m_pTaps;
        double* d1 = m_pDelay1;
        double* d2 = m_pDelay2;
        for (size_t k = 0; k < n; ++k, t += 6) {
            const double w1 = d1[k];
            const double w2 = d2[k];
            const double w0 = (x - t[4] * w1) - t[5] * w2;
            const double y = (t[0] * w0 + t[1] * w1) + t[2] * w2;
            if (bTapped && nOutputs >= n - k)
                m_dOutput[n - 1 - k][0] = y;
            d2[k] = w1;
            d1[k] = w0;
            x = y;
        }
        return x;
    }

    // The step over m_pRunBlock: the same recursion, evaluated in the same
    // order, as RunSections; returns the cascade's output.
    double RunPackedSections(double x)
    {
        const size_t n = m_iRunSections;
        const double* c = m_pRunBlock;
        double* d1 = m_pRunBlock + 5 * n;
        double* d2 = d1 + n;
        // Unrolled: about 7 % off a receive network sample, whose filters
        // have one or seven sections.
#pragma GCC unroll 4
        for (size_t k = 0; k < n; ++k, c += 5) {
            const double w1 = d1[k];
            const double w2 = d2[k];
            const double w0 = (x - c[3] * w1) - c[4] * w2;
            const double y = (c[0] * w0 + c[1] * w1) + c[2] * w2;
            d2[k] = w1;
            d1[k] = w0;
            x = y;
        }
        return x;
    }

    // Run without a design: 0.0 on every output element, failure.
    bool RunWithoutDesign();

    // There is a design to run: sections, and the coefficient array that
    // holds them (a deriving class that owns the array may free it).
    bool HasDesign() const { return m_iNumBiquads != 0 && m_pTaps != nullptr; }
};

inline bool BiquadCascade::Run()
{
    if (!HasDesign())
        return RunWithoutDesign();
    const double x = m_dInput[0];
    if (m_dOutput.GetSize() == 1)
        m_dOutput[0][0] = RunSections<false>(x);
    else
        RunSections<true>(x);
    return true;
}

} // namespace QuarvelinModelBuilder

#endif
