// Stage classes of the receive network, shared by the linear and the
// time-domain variant and, where the chains agree, by all three corner chains.
//
// A stage is a plain class holding its blocks by value; its Setup writes the
// block settings and sizes the buses. The network object owns every
// connection and drives Initialize, Run and Finalize of every block itself.
// The bool template parameter NL selects the time-domain variant, which adds
// one tanh block to the gain stage (T8) and one to the correction stage (T1).
#ifndef ORNAVEL_RX_STAGES_H
#define ORNAVEL_RX_STAGES_H

#include <cstddef>
#include <type_traits>

#include "Quarvelin/CircularBuffer.h"
#include "Quarvelin/DFEnumerations.h"
#include "Quarvelin/DFModel.h"
#include "Quarvelin/Models/AMI/SDomainIIR.h"
#include "Quarvelin/Models/Add.h"
#include "Quarvelin/Models/ConstUnTimed.h"
#include "Quarvelin/Models/Fork.h"
#include "Quarvelin/Models/Gain.h"
#include "Quarvelin/Models/IID_Gaussian.h"
#include "Quarvelin/Models/Limit.h"
#include "Quarvelin/Models/MathModel.h"
#include "Quarvelin/Models/Mux.h"
#include "Quarvelin/Models/Sub.h"
#include "Quarvelin/Models/Trig.h"
#include "Quarvelin/Models/TypeConverter.h"
#include "RX_FilterTables.h"

namespace OrnavelRX {

namespace QB = QuarvelinModelBuilder;

using Filter = QB::SDomainIIR;
using Gain = QB::Gain<double>;
using Add = QB::Add<double>;
using Sub = QB::Sub<double>;
using Fork = QB::Fork<QB::CircularBuffer<double>>;
using Mux = QB::Mux<QB::CircularBuffer<double>>;
using Const = QB::ConstUnTimed<double>;
using Round = QB::ScalarToScalar<QB::CircularBuffer<double>, QB::CircularBuffer<int>,
                                 QB::TypeConverterRound, QB::DFModel>;
using Control = QB::CircularBuffer<int>;
using Limit = QB::Limit;
using Sign = QB::MathSgn;
using Tanh = QB::TrigTanh;
using Noise = QB::IID_Gaussian<QB::SimpleSourceControl<unsigned long long>, QB::IID_Gaussian_Gen,
                               QB::CircularBuffer<double>, QB::DFModel, false>;

// Sizes of a network's wiring description (chain 0 is the top level).
struct NetlistCensus {
    // Every count starts at zero, so a census that nothing has filled reads as an empty netlist.
    std::size_t blocks = 0;
    std::size_t connections = 0;
    std::size_t intConnections = 0;
    std::size_t bindings = 0;
    std::size_t busBindings = 0;  // bindings of an element of a bus port
    // One count per chain: index 0 is the top level, and the other three match the three corner
    // chains Corner1 to Corner3.
    std::size_t chainConnections[4] = {0, 0, 0, 0};
};

// Placeholder for a block the linear variant does not have; never stepped.
struct Absent {
};
// For NL true the member is a real Tanh block; otherwise it is an empty Absent. Every stage guards
// its use with if constexpr (NL), since Absent has no Setup for SetupBlock to call.
template <bool NL>
using TanhSlot = std::conditional_t<NL, Tanh, Absent>;

// The steps of a block, called as the block's own class defines them (a
// qualified call: no virtual dispatch).
template <class B>
inline bool SetupBlock(B& b)
{
    // B is deduced from the argument's static type, so the qualified call runs that class's own
    // Setup even if the function is virtual and overridden further down.
    return b.B::Setup();
}
template <class B>
inline bool InitializeBlock(B& b)
{
    return b.B::Initialize();
}
template <class B>
inline bool RunBlock(B& b)
{
    return b.B::Run();
}
template <class B>
inline bool FinalizeBlock(B& b)
{
    return b.B::Finalize();
}

// The initial delay and value are written before the block's Setup, the same order every helper
// below keeps: settings first, then Setup.
inline bool SetupConst(Const& c, double dValue)
{
    c.m_iInitialDelay = 0;
    c.Value = dValue;
    return SetupBlock(c);
}
inline bool SetupGain(Gain& g, double dGain)
{
    g.m_Gain = dGain;
    return SetupBlock(g);
}
// BlockSize is fixed at 1 and the input bus gets one slot per choice. Callers use 2, 3, 8 or 20,
// matching the fork that feeds the multiplexer.
inline bool SetupMux(Mux& m, std::size_t nInputs)
{
    m.BlockSize = 1;
    m.input.Initialize(nInputs);
    return SetupBlock(m);
}
// Sizes the output bus before Setup. For example, input_output gets 2 outputs in the gain stage
// and 3 in the bandwidth stage.
inline bool SetupFork(Fork& f, std::size_t nOutputs)
{
    f.output.Initialize(nOutputs);
    return SetupBlock(f);
}
inline bool SetupAdd(Add& a, std::size_t nInputs)
{
    a.input.Initialize(nInputs);
    return SetupBlock(a);
}
// The threshold limiter: 10000 x sign limited to [0, 1].
inline bool SetupThresholdLimit(Limit& l)
{
    l.K = 10000.0;
    l.Bottom = 0.0;
    l.Top = 1.0;
    // Following the rule stated above: a sign of +1 gives 10000, clamped to 1, while 0 or -1 gives
    // 0 or -10000, clamped to 0. So the output is 0 or 1, which the Round block turns into a
    // multiplexer choice.
    l.LimiterMode = QB::LimitBase::linear;
    return SetupBlock(l);
}
// LoadFilter sets the sample rate and gain, loads the four pole and zero tables, and runs the
// block's DFModel Setup, returning its result.
inline bool SetupFilter(Filter& f, const RX_Tables::FilterTable& t, double dSampleRate)
{
    return RX_Tables::LoadFilter(f, t, dSampleRate);
}

// Threshold selector and gain stage: 1.1765 x 0.85 x, with a tanh between the
// two gains in the time-domain variant.
template <bool NL>
class GainStage {
public:
    Limit L1;
    Round Dbl_to_Int_at_L1_output;
    Const C1;
    Const C3;
    Gain G22;
    Gain G23;
    Gain G7;
    Gain G9;
    Mux M1;
    Control M1_control_CircularBuffer;
    Sign M3;
    Sub S1;
    TanhSlot<NL> T8;
    Fork input_output;
    // With the defaults of 3.125e-11 s per bit and 16 samples per bit, RunEquations gives 16 /
    // 3.125e-11 = 5.12e11 samples per second.
    double BitTime = 3.125e-11;
    double SamplesPerBit = 16.0;
    // Read only in Setup, where it becomes C1's value, so it must be set before Setup runs.
    double eq_bst = 0.0;

    bool RunEquations()
    {
        SampleRate = SamplesPerBit / BitTime;
        return true;
    }
    bool Setup()
    {
        RunEquations();
        // Uses &= rather than &&, so every remaining block is still set up after a failure; the
        // result is false if any block failed.
        bool ok = SetupThresholdLimit(L1);
        ok &= SetupBlock(Dbl_to_Int_at_L1_output);
        ok &= SetupConst(C1, eq_bst);
        ok &= SetupConst(C3, 14.5);
        ok &= SetupGain(G22, 0.85);
        ok &= SetupGain(G23, 1.1765);
        ok &= SetupGain(G7, 1.0);
        ok &= SetupGain(G9, 1.0);
        ok &= SetupMux(M1, 2);
        ok &= SetupBlock(M3);
        // The subtractor's neg bus is sized to one input before its Setup.
        S1.neg.Initialize(1);
        ok &= SetupBlock(S1);
        // Compiled only for the time-domain variant; in the linear variant T8 is Absent and is
        // never stepped.
        if constexpr (NL)
            ok &= SetupBlock(T8);
        ok &= SetupFork(input_output, 2);
        return ok;
    }

private:
    // Private and written only by RunEquations.
    double SampleRate = 0.0;
};

// High-frequency correction stage: x - (m + (-0.99 x 1.01 m)) with m the
// band-passed input times the gain that eq_bst1 selects; the time-domain
// variant puts a tanh between G2 and G3.
template <bool NL, const RX_Tables::FilterTable& TS1>
class CorrectionStage {
public:
    // Band-pass filter loaded from the TS1 table given as a template argument, so each corner
    // chain can bind its own table at compile time.
    Filter S1;
    Round Dbl_to_Int_at_C9_output;
    Add A1;
    Add A2;
    Const C9;
    // Twenty-three gains, set in Setup from one parallel value table.
    Gain G0_1, G10, G11, G12, G13, G14, G15, G16, G17, G18, G19, G1_1, G2, G2_1, G3, G3_1, G4, G5,
        G5_1, G6, G7, G8, G9;
    Mux M1;
    Control M1_control_CircularBuffer;
    Fork M1_output;
    Fork S1_output;
    TanhSlot<NL> T1;
    Fork input_output;
    double BitTime = 3.125e-11;
    double SamplesPerBit = 16.0;
    double eq_bst1 = 0.0;

    bool RunEquations()
    {
        SamplesRate = SamplesPerBit / BitTime;
        return true;
    }
    bool Setup()
    {
        RunEquations();
        // RunEquations must run first: the filter is loaded with SamplesRate, which would
        // otherwise still be 0.0.
        bool ok = SetupFilter(S1, TS1, SamplesRate);
        ok &= SetupBlock(Dbl_to_Int_at_C9_output);
        ok &= SetupAdd(A1, 2);
        ok &= SetupAdd(A2, 2);
        ok &= SetupConst(C9, eq_bst1);
        // The pointers and values are matched by index, and the loop bound comes from values, so
        // both arrays must keep the same length and order. For example, index 12 gives G2 1.01,
        // index 14 gives G3 -0.99, and index 17 gives G5 -1.0.
        Gain* const gains[] = {&G0_1, &G10, &G11, &G12, &G13, &G14, &G15, &G16,
                               &G17,  &G18, &G19, &G1_1, &G2,  &G2_1, &G3,  &G3_1,
                               &G4,   &G5,  &G5_1, &G6,  &G7,  &G8,   &G9};
        const double values[] = {1.15, 1.4, 1.4,  1.4,  1.4, 1.4, 1.5,  1.4, 1.4, 1.4, 1.4, 1.25,
                                 1.01, 1.25, -0.99, 1.25, 1.35, -1.0, 1.25, 1.25, 1.4, 1.4, 1.4};
        for (std::size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
            ok &= SetupGain(*gains[i], values[i]);
        // A twenty-way multiplexer, as wide as the twenty-way fork of S1's output; C9, holding
        // eq_bst1, supplies its selection after rounding.
        ok &= SetupMux(M1, 20);
        ok &= SetupFork(M1_output, 2);
        ok &= SetupFork(S1_output, 20);
        if constexpr (NL)
            ok &= SetupBlock(T1);
        ok &= SetupFork(input_output, 2);
        return ok;
    }

private:
    // Private and written by RunEquations before S1 is loaded.
    double SamplesRate = 0.0;
};

// Output stage: passes its input, the S17-filtered input or 1.08 x input,
// chosen by output_hpf (0 as built).
template <const RX_Tables::FilterTable& TS17>
class OutputStage {
public:
    // Filter loaded from the TS17 table at SamplesRate.
    Filter S17;
    Round Dbl_to_Int_at_C1_output;
    Const C1;
    Gain G1;
    Gain G4;
    Fork G4_output;
    Mux M1;
    Control M1_control_CircularBuffer;
    double BitTime = 3.125e-11;
    double SamplesPerBit = 16.0;
    // Becomes C1's value and selects among the multiplexer's three inputs; with the default 0.0
    // the first input is chosen.
    double output_hpf = 0.0;

    bool RunEquations()
    {
        SamplesRate = SamplesPerBit / BitTime;
        return true;
    }
    bool Setup()
    {
        RunEquations();
        bool ok = SetupFilter(S17, TS17, SamplesRate);
        ok &= SetupBlock(Dbl_to_Int_at_C1_output);
        ok &= SetupConst(C1, output_hpf);
        ok &= SetupGain(G1, 1.08);
        ok &= SetupGain(G4, 1.0);
        // Three outputs from G4's fork and three multiplexer inputs match the three choices in the
        // comment above: plain, filtered and scaled.
        ok &= SetupFork(G4_output, 3);
        ok &= SetupMux(M1, 3);
        return ok;
    }

private:
    double SamplesRate = 0.0;
};

// Bandwidth stage: the wider low-pass S2 when eq_bst > 14.5, else S3; the
// bypass selector sel_cross (0 as built) can pass the input instead.
template <const RX_Tables::FilterTable& TS2, const RX_Tables::FilterTable& TS3>
class BandwidthStage {
public:
    // Threshold limiter comparing eq_bst (C1) with 14.5 (C3) through S1 and M3, as in the gain
    // stage.
    Limit L1;
    Filter S2;
    Filter S3;
    Round Dbl_to_Int_at_C2_output;
    Round Dbl_to_Int_at_L1_output;
    Const C1;
    Const C2;
    Const C3;
    Mux M1;
    Control M1_control_CircularBuffer;
    Mux M2;
    Control M2_control_CircularBuffer;
    Sign M3;
    Sub S1;
    Fork input_output;
    double BitTime = 3.125e-11;
    double SamplesPerBit = 16.0;
    double eq_bst = 0.0;
    // Becomes C2's value, the bypass selection; it must be set before Setup.
    double sel_cross = 0.0;

    bool RunEquations()
    {
        SamplesRate = SamplesPerBit / BitTime;
        // With the defaults, FFTSize is 8 x 16 = 128 and NumTaps is 16 + 16 = 32; both are private
        // and not read by Setup.
        FFTSize = 8.0 * SamplesPerBit;
        NumTaps = SamplesPerBit + SamplesPerBit;
        return true;
    }
    bool Setup()
    {
        RunEquations();
        bool ok = SetupThresholdLimit(L1);
        // Both low-pass filters are loaded at the same rate whatever eq_bst is; the choice between
        // them is made only by the multiplexer.
        ok &= SetupFilter(S2, TS2, SamplesRate);
        ok &= SetupFilter(S3, TS3, SamplesRate);
        ok &= SetupBlock(Dbl_to_Int_at_C2_output);
        ok &= SetupBlock(Dbl_to_Int_at_L1_output);
        ok &= SetupConst(C1, eq_bst);
        ok &= SetupConst(C2, sel_cross);
        ok &= SetupConst(C3, 14.5);
        ok &= SetupMux(M1, 2);
        ok &= SetupMux(M2, 2);
        ok &= SetupBlock(M3);
        S1.neg.Initialize(1);
        ok &= SetupBlock(S1);
        // Three outputs: one to each filter and one for the bypass path that sel_cross can select.
        ok &= SetupFork(input_output, 3);
        return ok;
    }

private:
    double SamplesRate = 0.0;
    double FFTSize = 0.0;
    double NumTaps = 0.0;
};

// The filter banks differ per chain only in their filter members, listed in
// RX_Banks.inc; each filter loads the table of the same name of its owner.
#define ORNAVEL_DECLARE_FILTER(Owner, name) Filter name;
// Needs a local ok and a SamplesRate member in scope where it expands. The leading :: names the
// global RX_Tables namespace, so each filter loads the table of the same name under its owner's
// namespace there.
#define ORNAVEL_LOAD_FILTER(Owner, name) ok &= SetupFilter(name, ::RX_Tables::Owner::name, SamplesRate);

// Equaliser bank (A or B): twenty chains behind a twenty-way multiplexer
// selected by eq_bst1.
#define ORNAVEL_EQ_BANK(Owner)                                                                     \
    class Owner {                                                                                  \
    public:                                                                                        \
        ORNAVEL_BANK_FILTERS_##Owner(ORNAVEL_DECLARE_FILTER)                                       \
        Round Dbl_to_Int_at_C9_output;                                                             \
        Const C9;                                                                                  \
        Mux M9;                                                                                    \
        Control M9_control_CircularBuffer;                                                         \
        Fork input_output;                                                                         \
        double BitTime = 3.125e-11;                                                                \
        double SamplesPerBit = 16.0;                                                               \
        double eq_bst1 = 0.0;                                                                      \
        bool RunEquations()                                                                        \
        {                                                                                          \
            SamplesRate = SamplesPerBit / BitTime;                                                 \
            return true;                                                                           \
        }                                                                                          \
        bool Setup()                                                                               \
        {                                                                                          \
            RunEquations();                                                                        \
            bool ok = true;                                                                        \
            ORNAVEL_BANK_FILTERS_##Owner(ORNAVEL_LOAD_FILTER)                                      \
            ok &= SetupBlock(Dbl_to_Int_at_C9_output);                                             \
            ok &= SetupConst(C9, eq_bst1);                                                         \
            ok &= SetupMux(M9, 20);                                                                \
            ok &= SetupFork(input_output, 20);                                                     \
            return ok;                                                                             \
        }                                                                                          \
                                                                                                   \
    private:                                                                                       \
        double SamplesRate = 0.0;                                                                  \
    };

// Driver-gain bank: eight chains behind an eight-way multiplexer selected by
// driver_control.
#define ORNAVEL_DRIVER_BANK(Owner)                                                                 \
    class Owner {                                                                                  \
    public:                                                                                        \
        ORNAVEL_BANK_FILTERS_##Owner(ORNAVEL_DECLARE_FILTER)                                       \
        Round Dbl_to_Int_at_C2_output;                                                             \
        Const C2;                                                                                  \
        Mux M1;                                                                                    \
        Control M1_control_CircularBuffer;                                                         \
        Fork input_output;                                                                         \
        double BitTime = 3.125e-11;                                                                \
        double SamplesPerBit = 16.0;                                                               \
        double driver_control = 5.0;                                                               \
        bool RunEquations()                                                                        \
        {                                                                                          \
            SamplesRate = SamplesPerBit / BitTime;                                                 \
            FFTSize = 8.0 * SamplesPerBit;                                                         \
            NumTaps = SamplesPerBit + SamplesPerBit;                                               \
            return true;                                                                           \
        }                                                                                          \
        bool Setup()                                                                               \
        {                                                                                          \
            RunEquations();                                                                        \
            bool ok = true;                                                                        \
            ORNAVEL_BANK_FILTERS_##Owner(ORNAVEL_LOAD_FILTER)                                      \
            ok &= SetupBlock(Dbl_to_Int_at_C2_output);                                             \
            ok &= SetupConst(C2, driver_control);                                                  \
            ok &= SetupMux(M1, 8);                                                                 \
            ok &= SetupFork(input_output, 8);                                                      \
            return ok;                                                                             \
        }                                                                                          \
                                                                                                   \
    private:                                                                                       \
        double SamplesRate = 0.0;                                                                  \
        double FFTSize = 0.0;                                                                      \
        double NumTaps = 0.0;                                                                      \
    };

#include "RX_Banks.inc"

// Nine banks are stamped out here: six equaliser banks and three driver banks. Each takes its
// filter list from the ORNAVEL_BANK_FILTERS_<Owner> macro that RX_Banks.inc supplies above; a bank
// without such a macro will not compile.
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork1_Subnetwork1)
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork2_Subnetwork1)
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork3_Subnetwork1)
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork1_Subnetwork2)
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork2_Subnetwork2)
ORNAVEL_EQ_BANK(Subnetwork_Subnetwork3_Subnetwork2)
ORNAVEL_DRIVER_BANK(Subnetwork_Subnetwork1_Subnetwork7)
ORNAVEL_DRIVER_BANK(Subnetwork_Subnetwork2_Subnetwork7)
ORNAVEL_DRIVER_BANK(Subnetwork_Subnetwork3_Subnetwork7)

#undef ORNAVEL_EQ_BANK
#undef ORNAVEL_DRIVER_BANK
#undef ORNAVEL_DECLARE_FILTER
#undef ORNAVEL_LOAD_FILTER

// The corner chain classes Corner1, Corner2 and Corner3.
#define ORNAVEL_CORNER_N 1
#include "RX_Corner.inc"
#undef ORNAVEL_CORNER_N
#define ORNAVEL_CORNER_N 2
#include "RX_Corner.inc"
#undef ORNAVEL_CORNER_N
#define ORNAVEL_CORNER_N 3
#include "RX_Corner.inc"
#undef ORNAVEL_CORNER_N

} // namespace OrnavelRX

#endif
