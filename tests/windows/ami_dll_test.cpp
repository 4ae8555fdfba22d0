// Loads the two model libraries the way a channel simulator does (LoadLibrary /
// GetProcAddress on Windows, dlopen / dlsym on Linux) and drives them through
// AMI_Init, AMI_GetWave and AMI_Close.
//
// The same source builds for both platforms. On Linux it also writes the
// default-settings responses to a reference file; the Windows build, run under
// wine, compares its own responses with that file.
//
//   ami_dll_test --ornavel FILE --pessadin FILE [--write-reference FILE] [--reference FILE]
//
// It also runs itself as a host process that exits while its workers are
// inside a library (ami_dll_test --exit-in-flight FILE), as the same host
// without the library (--exit-in-flight-control) and, on Windows, as one
// that holds every free TLS index but N (--no-spare-tls FILE N) and as one
// whose threads all find no memory from before a fresh load's first calls
// (--refused-before-first-calls FILE) or from its load on
// (--refused-from-load FILE).
//
// Plain C++ with its own small checks: the Windows cross build has no test
// framework. The last line printed is "N passed, N failed".

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/wait.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "HostFloatMode.h"

namespace {

// The IBIS-AMI signatures: integer arguments and results are the platform's long.
using InitFn = long (*)(double*, long, long, double, double, char*, char**, void**, char**);
using GetWaveFn = long (*)(double*, long, double*, char**, void*);
using CloseFn = long (*)(void*);

#ifdef _WIN32
static_assert(sizeof(long) == 4, "long is 32 bits on Windows");
// The same entry points seen through 64-bit integer slots. On x64 Windows the
// integer arguments travel in 64-bit registers and the callee may only read the
// low 32 bits; a caller is free to leave anything in the upper half. Calling
// through these types lets the test put garbage there.
using InitFn64 = long (*)(double*, long long, long long, double, double, char*, char**, void**, char**);
using GetWaveFn64 = long (*)(double*, long long, double*, char**, void*);
#endif

// ---------------------------------------------------------------------------
// Checks

int g_passed = 0;
int g_failed = 0;
bool g_caseOk = true;

void Fail(const char* file, int line, const std::string& what) {
    std::printf("    %s:%d: %s\n", file, line, what.c_str());
    g_caseOk = false;
}

#define CHECK(cond)                                                    \
    do {                                                               \
        if (!(cond)) Fail(__FILE__, __LINE__, "check failed: " #cond); \
    } while (0)

#define CHECK_EQ_STR(actual, expected)                                                   \
    do {                                                                                 \
        const std::string a_ = (actual), e_ = (expected);                                \
        if (a_ != e_)                                                                    \
            Fail(__FILE__, __LINE__, "text differs\n      got:      [" + Escape(a_) + \
                                         "]\n      expected: [" + Escape(e_) + "]");     \
    } while (0)

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

void RunCase(const char* name, const std::function<void()>& body) {
    g_caseOk = true;
    body();
    if (g_caseOk) {
        ++g_passed;
        std::printf("[ OK ] %s\n", name);
    } else {
        ++g_failed;
        std::printf("[FAIL] %s\n", name);
    }
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------
// Library loading

struct Library {
    void* handle = nullptr;
    InitFn init = nullptr;
    GetWaveFn getWave = nullptr;
    CloseFn close = nullptr;
};

void* Symbol(void* handle, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

bool Load(const std::string& path, Library& lib) {
#ifdef _WIN32
    lib.handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
    lib.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    if (!lib.handle) return false;
    lib.init = reinterpret_cast<InitFn>(Symbol(lib.handle, "AMI_Init"));
    lib.getWave = reinterpret_cast<GetWaveFn>(Symbol(lib.handle, "AMI_GetWave"));
    lib.close = reinterpret_cast<CloseFn>(Symbol(lib.handle, "AMI_Close"));
    return lib.init && lib.getWave && lib.close;
}

void Unload(Library& lib) {
    if (!lib.handle) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(lib.handle));
#else
    dlclose(lib.handle);
#endif
    lib = Library();
}

// ---------------------------------------------------------------------------
// Simulation helpers

// Receive model defaults: 32 Gb/s, 16 samples per bit.
constexpr double kBitTime = 3.125e-11;
constexpr double kSampleInterval = kBitTime / 16.0;

const char* const kOrnavelMissingText =
    "The IBIS-AMI model, Ornavel, is unable to read parameter ";
const char* const kPessadinMissingText =
    "The IBIS-AMI model, Pessadin, is unable to read parameter ";
const char* const kNltvHeading = "Initializing Non-Linear Time Variant model ...\n";
const char* const kLtiHeading = "Initializing Linear Time Invariant model ...\n";

std::string OrnavelParamText(const char* cls, const char* param) {
    return std::string("The IBIS-AMI model, Ornavel, is unable to initialize the parameter ") + cls +
           "." + param + " from the AMI_Init arguments.  The model will use the default setting. ";
}

std::string AllOrnavelParamTexts(const char* cls) {
    std::string s;
    for (const char* p : {"corner", "eq_bst", "drv_sel_gain", "noise"}) s += OrnavelParamText(cls, p);
    return s;
}

std::string OrnavelParams(bool lti, bool nltv, const std::string& modelLeaves) {
    std::string s = "(Ornavel (Init_Returns_Impulse ";
    s += lti ? "True" : "False";
    s += ") (GetWave_Exists ";
    s += nltv ? "True" : "False";
    s += ")";
    if (!modelLeaves.empty()) {
        s += " (LTI_RX_Signal_Path " + modelLeaves + ")";
        s += " (NLTV_RX_Signal_Path " + modelLeaves + ")";
    }
    return s + ")";
}

const char* const kDefaultLeaves = "(corner 2) (eq_bst 0) (drv_sel_gain 5) (noise 0)";

// One call of AMI_Init with its outputs collected.
struct InitResult {
    long rc = -1;
    std::string msg;
    bool msgSet = false;
    void* handle = nullptr;
    bool paramsOutTouched = false;
};

InitResult Init(const Library& lib, std::vector<double>& impulse, long rowSize, long aggressors,
                const std::string& params, double sampleInterval = kSampleInterval,
                double bitTime = kBitTime) {
    InitResult r;
    std::vector<char> in(params.begin(), params.end());
    in.push_back('\0');
    char* paramsOut = nullptr;
    char* msg = nullptr;
    r.rc = lib.init(impulse.empty() ? nullptr : impulse.data(), rowSize, aggressors, sampleInterval,
                    bitTime, in.data(), &paramsOut, &r.handle, &msg);
    r.msgSet = msg != nullptr;
    if (msg) r.msg = msg;
    r.paramsOutTouched = paramsOut != nullptr;
    return r;
}

std::vector<double> Impulse(std::size_t rowSize) {
    std::vector<double> v(rowSize, 0.0);
    if (rowSize) v[0] = 1.0 / kSampleInterval;
    return v;
}

// A fixed +-0.5 bit pattern (16-bit LFSR), 16 samples per bit.
std::vector<double> BitPattern(std::size_t samples) {
    std::vector<double> v(samples);
    std::uint16_t lfsr = 0xACE1u;
    for (std::size_t i = 0; i < samples; ++i) {
        if (i % 16 == 0) {
            const unsigned bit = ((lfsr >> 0) ^ (lfsr >> 2) ^ (lfsr >> 3) ^ (lfsr >> 5)) & 1u;
            lfsr = static_cast<std::uint16_t>((lfsr >> 1) | (bit << 15));
        }
        v[i] = (lfsr & 1u) ? 0.5 : -0.5;
    }
    return v;
}

bool AllFinite(const std::vector<double>& v) {
    for (double x : v)
        if (!std::isfinite(x)) return false;
    return true;
}

// ---------------------------------------------------------------------------
// Transmit library

void PessadinBothFlows(const Library& lib) {
    const long rows = 300, aggressors = 2;
    std::vector<double> impulse(rows * (aggressors + 1));
    for (std::size_t i = 0; i < impulse.size(); ++i) impulse[i] = std::sin(0.01 * double(i)) + 0.25;
    // Subnormal samples come back as they are, even to a host that flushes them.
    impulse[1] = 1e-310;
    impulse[rows + 2] = -5e-324;
    impulse[2 * rows + 3] = 2.2e-308;
    const std::vector<double> original = impulse;

    InitResult r;
    AmiTest::ModeAfterCallIn(AmiTest::kFlushingHostMode, [&] {
        r = Init(lib, impulse, rows, aggressors,
                 "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))", 1e-12, 4e-12);
    });
    CHECK(r.rc == 1);
    CHECK_EQ_STR(r.msg, std::string(kNltvHeading) + kLtiHeading);
    CHECK(r.handle != nullptr);
    CHECK(!r.paramsOutTouched);
    CHECK(impulse == original);  // unity gain, bit for bit

    std::vector<double> wave = BitPattern(1000);
    wave[1] = 1e-310;
    wave[2] = -5e-324;
    const std::vector<double> waveIn = wave;
    std::vector<double> clocks(4, 7.0);
    char* paramsOut = nullptr;
    long rc = -1;
    AmiTest::ModeAfterCallIn(AmiTest::kFlushingHostMode, [&] {
        rc = lib.getWave(wave.data(), long(wave.size()), clocks.data(), &paramsOut, r.handle);
    });
    CHECK(rc == 1);
    CHECK(wave == waveIn);
    CHECK(clocks[0] == -1.0);
    CHECK(clocks[1] == 7.0);
    CHECK(paramsOut == nullptr);

    clocks.assign(4, 7.0);
    CHECK(lib.getWave(wave.data(), 0, clocks.data(), &paramsOut, r.handle) == 1);
    CHECK(clocks[0] == 7.0);  // empty block: clock times untouched

    CHECK(lib.close(r.handle) == 1);
}

// A parameter string whose flag cannot be read: AMI_Init returns 0 with the
// text naming the flag, hands out nothing and leaves the impulse alone.
struct UnreadableFlagCase {
    const char* params;
    const char* missing;
};

template <std::size_t N>
void ExpectUnreadableFlag(const Library& lib, const char* missingText,
                          const UnreadableFlagCase (&cases)[N]) {
    for (const UnreadableFlagCase& c : cases) {
        std::vector<double> impulse(16, 3.0);
        InitResult r = Init(lib, impulse, 16, 0, c.params);
        CHECK(r.rc == 0);
        CHECK_EQ_STR(r.msg, std::string(missingText) + c.missing);
        CHECK(r.handle == nullptr);
        CHECK(impulse == std::vector<double>(16, 3.0));
    }
}

void PessadinBadInput(const Library& lib) {
    const UnreadableFlagCase cases[] = {
        {"(Pessadin (Init_Returns_Impulse true) (GetWave_Exists True))", "Init_Returns_Impulse."},
        {"(Pessadin (Init_Returns_Impulse True))", "GetWave_Exists."},
        {"(Pessadin (Init_Returns_Impulse True) (GetWave_Exists 1))", "GetWave_Exists."},
        {"(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True))", "Init_Returns_Impulse."},
        {"(Pessadin (Reserved (Init_Returns_Impulse True) (GetWave_Exists True)))", "Init_Returns_Impulse."},
        {"", "Init_Returns_Impulse."},
        {"(Pessadin (Init_Returns_Impulse True", "Init_Returns_Impulse."},
        {")))(((\"", "Init_Returns_Impulse."},
    };
    ExpectUnreadableFlag(lib, kPessadinMissingText, cases);
    // A flow with no flags true leaves msg and handle alone.
    std::vector<double> impulse(8, 2.0);
    InitResult r = Init(lib, impulse, 8, 0, "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists False))");
    CHECK(r.rc == 1);
    CHECK(!r.msgSet);
    CHECK(r.handle == nullptr);
    CHECK(lib.close(nullptr) == 1);
}

// ---------------------------------------------------------------------------
// Receive library

void OrnavelBothFlows(const Library& lib) {
    const long rows = 1024;
    std::vector<double> impulse = Impulse(rows);
    InitResult r = Init(lib, impulse, rows, 0, OrnavelParams(true, true, kDefaultLeaves));
    CHECK(r.rc == 1);
    CHECK_EQ_STR(r.msg, std::string(kNltvHeading) + kLtiHeading);
    CHECK(r.handle != nullptr);
    CHECK(!r.paramsOutTouched);
    CHECK(AllFinite(impulse));
    CHECK(impulse != Impulse(rows));

    // Two blocks in a row continue the filter state: the same as one long block.
    const std::vector<double> pattern = BitPattern(2048);
    std::vector<double> split = pattern;
    std::vector<double> clocks(8, 7.0);
    char* paramsOut = nullptr;
    CHECK(lib.getWave(split.data(), 1000, clocks.data(), &paramsOut, r.handle) == 1);
    CHECK(clocks[0] == -1.0 && clocks[1] == 7.0);
    CHECK(lib.getWave(split.data() + 1000, 1048, clocks.data(), &paramsOut, r.handle) == 1);
    CHECK(lib.close(r.handle) == 1);
    CHECK(AllFinite(split));
    CHECK(split != pattern);

    InitResult r2 = Init(lib, impulse, 0, 0, OrnavelParams(false, true, kDefaultLeaves));
    CHECK(r2.rc == 1);
    CHECK(r2.handle != nullptr);
    std::vector<double> whole = pattern;
    CHECK(lib.getWave(whole.data(), long(whole.size()), clocks.data(), &paramsOut, r2.handle) == 1);
    CHECK(lib.close(r2.handle) == 1);
    CHECK(whole == split);
}

void OrnavelMessageTexts(const Library& lib) {
    // No model parameters: every one is reported, after its variant's heading.
    std::vector<double> impulse = Impulse(64);
    InitResult r = Init(lib, impulse, 64, 0, OrnavelParams(true, true, ""));
    CHECK(r.rc == 1);
    CHECK_EQ_STR(r.msg, kNltvHeading + AllOrnavelParamTexts("NLTV_RX_Signal_Path") + kLtiHeading +
                            AllOrnavelParamTexts("LTI_RX_Signal_Path"));
    CHECK(lib.close(r.handle) == 1);

    // Only the impulse flow: one heading, no handle.
    impulse = Impulse(64);
    r = Init(lib, impulse, 64, 0, OrnavelParams(true, false, kDefaultLeaves));
    CHECK(r.rc == 1);
    CHECK_EQ_STR(r.msg, kLtiHeading);
    CHECK(r.handle == nullptr);
    CHECK(lib.close(nullptr) == 1);

    // A quoted value is a string, not a number.
    impulse = Impulse(64);
    r = Init(lib, impulse, 64, 0,
             "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists False)"
             " (LTI_RX_Signal_Path (corner \"2\") (eq_bst 0) (drv_sel_gain 5) (noise 0)))");
    CHECK(r.rc == 1);
    CHECK_EQ_STR(r.msg, kLtiHeading + OrnavelParamText("LTI_RX_Signal_Path", "corner"));

    // Number forms read alike on every platform's C runtime: the same settings
    // written differently give the same, fully read response.
    std::vector<double> plain = Impulse(256), written = Impulse(256);
    r = Init(lib, plain, 256, 0, OrnavelParams(true, false, kDefaultLeaves));
    CHECK_EQ_STR(r.msg, kLtiHeading);
    r = Init(lib, written, 256, 0,
             OrnavelParams(true, false, "(corner 0x1p1) (eq_bst -0.0e+00) (drv_sel_gain 5.000) (noise +0)"));
    CHECK_EQ_STR(r.msg, kLtiHeading);
    CHECK(written == plain);
}

void OrnavelBadInput(const Library& lib) {
    const UnreadableFlagCase cases[] = {
        {"(Ornavel (Init_Returns_Impulse true) (GetWave_Exists True))", "Init_Returns_Impulse."},
        {"(Ornavel (Init_Returns_Impulse True))", "GetWave_Exists."},
        {"(Ornavel (Init_Returns_Impulse True) (GetWave_Exists \"True\"))", "GetWave_Exists."},
        {"(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))", "Init_Returns_Impulse."},
        {"", "Init_Returns_Impulse."},
        {"(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True)", "Init_Returns_Impulse."},
        {"(((((((((((((((((((((((((((((((", "Init_Returns_Impulse."},
        {"(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True) (\"unterminated", "Init_Returns_Impulse."},
    };
    ExpectUnreadableFlag(lib, kOrnavelMissingText, cases);

    // A corner outside 0..2 fails the network's Run: the impulse flow leaves the
    // column as it was, says so and fails AMI_Init, which hands out no instance.
    std::vector<double> impulse = Impulse(32);
    const std::string badCorner = "(corner 7) (eq_bst 0) (drv_sel_gain 5) (noise 0)";
    InitResult r = Init(lib, impulse, 32, 0, OrnavelParams(true, true, badCorner));
    CHECK(r.rc == 0);
    CHECK_EQ_STR(r.msg, std::string(kNltvHeading) + kLtiHeading +
                            "Error occurred in LTI_RX_Signal_Path::Run(). ");
    CHECK(impulse == Impulse(32));
    CHECK(r.handle == nullptr);
    // The waveform flow alone starts, and fails its block.
    r = Init(lib, impulse, 32, 0, OrnavelParams(false, true, badCorner));
    CHECK(r.rc == 1);
    CHECK(r.handle != nullptr);
    std::vector<double> wave(20, 0.25), clocks(4, 7.0);
    char* paramsOut = nullptr;
    CHECK(lib.getWave(wave.data(), long(wave.size()), clocks.data(), &paramsOut, r.handle) == 0);
    CHECK(wave == std::vector<double>(20, 0.25));
    CHECK(clocks[0] == -1.0);
    CHECK(lib.close(r.handle) == 1);
}

// Model parameters that are not finite numbers fail AMI_Init with a text
// naming them; a block holding a non-finite sample is refused whole and
// leaves the filter state as it was.
void OrnavelNonFinite(const Library& lib) {
    const std::string prefix = "The IBIS-AMI model, Ornavel, cannot use the parameter ";
    std::vector<double> impulse = Impulse(32);
    InitResult r = Init(lib, impulse, 32, 0,
                        OrnavelParams(true, true, "(corner 2) (eq_bst nan) (drv_sel_gain 5) (noise 1e308)"));
    CHECK(r.rc == 0);
    CHECK(r.handle == nullptr);
    CHECK(impulse == Impulse(32));
    std::string expected;
    for (const char* cls : {"NLTV_RX_Signal_Path", "LTI_RX_Signal_Path"}) {
        expected += cls[0] == 'N' ? kNltvHeading : kLtiHeading;
        expected += prefix + cls + ".eq_bst: its value nan is not a finite number. ";
        expected += prefix + cls + ".noise: its noise gain, 2.7 times 1e+308, is not a finite number. ";
    }
    CHECK_EQ_STR(r.msg, expected);

    const std::vector<double> pattern = BitPattern(256);
    std::vector<double> none, clocks(4, 7.0);
    char* paramsOut = nullptr;
    InitResult clean = Init(lib, none, 0, 0, OrnavelParams(false, true, kDefaultLeaves));
    InitResult dirty = Init(lib, none, 0, 0, OrnavelParams(false, true, kDefaultLeaves));
    CHECK(clean.handle != nullptr && dirty.handle != nullptr);
    if (!clean.handle || !dirty.handle) return;
    std::vector<double> a = pattern, b = pattern;
    CHECK(lib.getWave(a.data(), 256, clocks.data(), &paramsOut, clean.handle) == 1);
    CHECK(lib.getWave(b.data(), 128, clocks.data(), &paramsOut, dirty.handle) == 1);
    std::vector<double> bad(16, 0.5);
    bad[7] = std::numeric_limits<double>::quiet_NaN();
    bad[9] = std::numeric_limits<double>::infinity();
    clocks.assign(4, 7.0);
    CHECK(lib.getWave(bad.data(), 16, clocks.data(), &paramsOut, dirty.handle) == 0);
    CHECK(bad[0] == 0.5 && std::isnan(bad[7]) && std::isinf(bad[9]));
    CHECK(clocks[0] == -1.0 && clocks[1] == 7.0);
    CHECK(lib.getWave(b.data() + 128, 128, clocks.data(), &paramsOut, dirty.handle) == 1);
    CHECK(a == b);
    CHECK(lib.close(clean.handle) == 1);
    CHECK(lib.close(dirty.handle) == 1);
}

// ---------------------------------------------------------------------------
// Integer arguments: column offsets and negative sizes

// Each column of a multi-column impulse matrix must come back exactly as that
// column filtered on its own.
void ColumnOffsets(const Library& lib, bool receive) {
    const long rows = receive ? 700 : 5000;
    const long aggressors = 3;
    std::vector<double> matrix(std::size_t(rows) * (aggressors + 1));
    for (long c = 0; c <= aggressors; ++c)
        for (long i = 0; i < rows; ++i)
            matrix[std::size_t(c * rows + i)] = (i == 3 * c) ? (c + 1) / kSampleInterval : 0.01 * double(c);
    const std::vector<double> input = matrix;
    const std::string params =
        receive ? OrnavelParams(true, false, kDefaultLeaves)
                : "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))";

    InitResult r = Init(lib, matrix, rows, aggressors, params);
    CHECK(r.rc == 1);
    for (long c = 0; c <= aggressors; ++c) {
        std::vector<double> column(input.begin() + c * rows, input.begin() + (c + 1) * rows);
        Init(lib, column, rows, 0, params);
        CHECK(std::equal(column.begin(), column.end(), matrix.begin() + c * rows));
    }
    if (receive) CHECK(matrix != input);
}

// Negative row_size and aggressors select no sample: AMI_Init succeeds and
// touches nothing. A negative wave_size is refused without a crash.
void NegativeSizes(const Library& lib, const std::string& params) {
    for (long rows : {-1L, -5L, -2147483647L - 1}) {
        std::vector<double> impulse(16, 1.5);
        InitResult r = Init(lib, impulse, rows, 0, params);
        CHECK(r.rc == 1);
        CHECK(impulse == std::vector<double>(16, 1.5));
        if (r.handle) CHECK(lib.close(r.handle) == 1);
    }
    for (long aggressors : {-1L, -3L, -2147483647L - 1}) {
        std::vector<double> impulse(16, 1.5);
        InitResult r = Init(lib, impulse, 16, aggressors, params);
        CHECK(r.rc == 1);
        CHECK(impulse == std::vector<double>(16, 1.5));
        if (r.handle) CHECK(lib.close(r.handle) == 1);
    }
    std::vector<double> impulse;
    InitResult r = Init(lib, impulse, 0, 0, params);
    CHECK(r.handle != nullptr);
    for (long size : {-1L, -100L, -2147483647L - 1}) {
        std::vector<double> wave(16, 0.75), clocks(4, 7.0);
        char* paramsOut = nullptr;
        lib.getWave(wave.data(), size, clocks.data(), &paramsOut, r.handle);
        CHECK(wave == std::vector<double>(16, 0.75));
        CHECK(clocks[1] == 7.0);
    }
    CHECK(lib.close(r.handle) == 1);
}

// ---------------------------------------------------------------------------
// Handles, messages and threads

// A closed handle is never handed out again: every stale one stays refused.
void HandlesNeverReused(const Library& lib, const std::string& params) {
    std::set<void*> closed;
    std::vector<double> none, wave(4, 0.25), clocks(5, 7.0);
    char* paramsOut = nullptr;
    for (int k = 0; k < 300; ++k) {
        InitResult r = Init(lib, none, 0, 0, params);
        CHECK(r.rc == 1 && r.handle != nullptr);
        CHECK(closed.count(r.handle) == 0);
        CHECK(lib.close(r.handle) == 1);
        closed.insert(r.handle);
    }
    CHECK(closed.size() == 300);
    for (void* stale : closed) {
        if (lib.getWave(wave.data(), 4, clocks.data(), &paramsOut, stale) != 0 || lib.close(stale) != 0) {
            CHECK(!"a stale handle was accepted");
            break;
        }
    }
    CHECK(wave == std::vector<double>(4, 0.25));
}

// Threads, each with its own handles, run whole simulations of both
// libraries at once; every result, message and waveform is what one thread
// alone gets, and each message reads as empty after its instance's close.
void ParallelSimulations(const Library& ornavel, const Library& pessadin) {
    const std::string rxParams = OrnavelParams(false, true, kDefaultLeaves);
    std::string txParams = "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))";
    const std::vector<double> pattern = BitPattern(48);
    std::vector<double> none, reference = pattern, clocks(4);
    char* paramsOut = nullptr;
    InitResult r = Init(ornavel, none, 0, 0, rxParams);
    CHECK(r.rc == 1);
    if (!r.handle) return;
    CHECK(ornavel.getWave(reference.data(), 48, clocks.data(), &paramsOut, r.handle) == 1);
    CHECK(ornavel.close(r.handle) == 1);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::string rx = rxParams, tx = txParams;
            std::vector<double> impulse(16, 0.5), wave, threadClocks(49);
            char* out = nullptr;
            for (int k = 0; k < 30; ++k) {
                const bool receive = (k + t) % 2 == 0;
                const Library& lib = receive ? ornavel : pessadin;
                char* msg = nullptr;
                void* handle = nullptr;
                const long rc = lib.init(impulse.data(), 8, 1, kSampleInterval, kBitTime,
                                         receive ? &rx[0] : &tx[0], &out, &handle, &msg);
                const std::string expected =
                    receive ? std::string(kNltvHeading) : std::string(kNltvHeading) + kLtiHeading;
                bool ok = rc == 1 && handle != nullptr && msg != nullptr && expected == msg;
                wave = pattern;
                ok = ok && lib.getWave(wave.data(), 48, threadClocks.data(), &out, handle) == 1;
                ok = ok && wave == (receive ? reference : pattern);
                ok = ok && lib.close(handle) == 1 && std::string(msg).empty();
                if (!ok) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    CHECK(failures == 0);
}

// Whether the library at path is loaded in this process.
bool IsLoaded(const std::string& path) {
#ifdef _WIN32
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

// Load, simulations never closed (on this thread, on a thread that has
// ended and on one that outlives the library), unload: the library leaves
// the process every time, and the thread that outlives it ends safely.
void UnloadWithThreads(const std::string& path, const std::string& params) {
    for (int cycle = 0; cycle < 4; ++cycle) {
        Library lib;
        CHECK(Load(path, lib));
        if (!lib.init) return;
        std::vector<double> impulse = Impulse(64);
        std::mutex lock;
        std::condition_variable changed;
        bool called = false, released = false;
        std::thread outliving([&] {
            std::vector<double> own = Impulse(64);
            CHECK(Init(lib, own, 64, 0, params).rc == 1);
            std::unique_lock<std::mutex> guard(lock);
            called = true;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
        });
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return called; });
        }
        std::thread([&] {
            std::vector<double> own = Impulse(64);
            CHECK(Init(lib, own, 64, 0, params).rc == 1);
        }).join();
        CHECK(Init(lib, impulse, 64, 0, params).rc == 1);
        Unload(lib);
        CHECK(!IsLoaded(path));
        {
            std::lock_guard<std::mutex> guard(lock);
            released = true;
        }
        changed.notify_all();
        outliving.join();
    }
}

#ifdef _WIN32
// Free TLS indexes of the process: all taken until none is left, then freed.
int FreeTlsIndexes() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return static_cast<int>(taken.size());
}

// Open handles of the process. Wine's GetProcessHandleCount answers 0, so
// the handle values the system accepts are counted instead.
int OpenHandles() {
    int count = 0;
    DWORD flags;
    for (std::uintptr_t value = 4; value < 0x10000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

// Bytes in use in all the heaps of the process.
std::size_t BusyHeapBytes() {
    HANDLE heaps[64];
    const DWORD count = std::min<DWORD>(GetProcessHeaps(64, heaps), 64);
    std::size_t busy = 0;
    for (DWORD k = 0; k < count; ++k) {
        if (!HeapLock(heaps[k])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[k], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
        HeapUnlock(heaps[k]);
    }
    return busy;
}

// What a process holds that a library could keep after its unload.
struct ProcessHoldings {
    int freeTlsIndexes = FreeTlsIndexes();
    int handles = OpenHandles();
    std::size_t heapBytes = BusyHeapBytes();
};
#endif

// A host that loads both libraries for each simulation and unloads them in
// the order it loaded them, cycle after cycle, with no call or with both
// flows on the loading thread and on a new one: every load succeeds, and on
// Windows the process keeps as many free TLS indexes, open handles and busy
// heap bytes as it had.
void LoadOrderCycles(const std::string (&paths)[2], const std::string (&bothFlows)[2]) {
    // The host's own thread runtime takes its index and its thread records
    // at its first threads.
    std::thread([] {}).join();
    for (const bool simulate : {false, true}) {
#ifdef _WIN32
        const ProcessHoldings before;
#endif
        for (int cycle = 0; cycle < 40; ++cycle) {
            Library libs[2];
            for (int k = 0; k < 2; ++k) CHECK(Load(paths[k], libs[k]));
            if (!libs[0].init || !libs[1].init) return;
            for (int k = 0; simulate && k < 2; ++k) {
                const auto flows = [&] {
                    std::vector<double> impulse = Impulse(16), wave = BitPattern(64), clocks(72);
                    const InitResult r = Init(libs[k], impulse, 16, 0, bothFlows[k]);
                    CHECK(r.rc == 1);
                    CHECK(libs[k].getWave(wave.data(), 64, clocks.data(), nullptr, r.handle) == 1);
                    CHECK(libs[k].close(r.handle) == 1);
                };
                flows();
                std::thread(flows).join();
            }
            Unload(libs[0]);
            Unload(libs[1]);
        }
#ifdef _WIN32
        const ProcessHoldings after;
        std::printf("    %s first, %s, 40 cycles: free TLS indexes %d -> %d, handles %d -> %d,"
                    " busy heap bytes %zu -> %zu\n",
                    paths[0].c_str(), simulate ? "both flows" : "no call", before.freeTlsIndexes,
                    after.freeTlsIndexes, before.handles, after.handles, before.heapBytes,
                    after.heapBytes);
        CHECK(after.freeTlsIndexes == before.freeTlsIndexes);
        CHECK(after.handles == before.handles);
        CHECK(after.heapBytes == before.heapBytes);
#endif
    }
}

// A worker's instance closed by the host after the worker has ended: the
// text the worker's AMI_Init handed out reads as empty, still readable.
// Then a pool's workers make their last calls and end while the host
// unloads the library: thread ends and the unload must not meet inside it.
void WorkersEndWhileUnloading(const std::string& path, const std::string& bothFlows,
                              const std::string& noFlow) {
    {
        Library lib;
        CHECK(Load(path, lib));
        if (!lib.init) return;
        char* msg = nullptr;
        void* handle = nullptr;
        std::thread([&] {
            std::vector<double> own = Impulse(64);
            std::vector<char> in(bothFlows.begin(), bothFlows.end());
            in.push_back('\0');
            CHECK(lib.init(own.data(), 64, 0, kSampleInterval, kBitTime, in.data(), nullptr, &handle,
                           &msg) == 1);
        }).join();
        CHECK(msg != nullptr && handle != nullptr);
        CHECK(lib.close(handle) == 1);
        if (msg) CHECK(std::string(msg).empty());
        Unload(lib);
    }
    const int kWorkers = 4;
    for (int round = 0; round < 60; ++round) {
        Library lib;
        CHECK(Load(path, lib));
        if (!lib.init) return;
        std::atomic<int> done{0}, failed{0};
        std::vector<std::thread> workers;
        for (int k = 0; k < kWorkers; ++k)
            workers.emplace_back([&, k] {
                std::vector<double> none;
                if (Init(lib, none, 0, 0, noFlow).rc != 1) ++failed;
                ++done;
                // The workers' ends spread over the unload.
                const auto end = std::chrono::steady_clock::now() +
                                 std::chrono::microseconds((round * 7 + k * 13) % 64);
                while (std::chrono::steady_clock::now() < end) {
                }
            });
        while (done.load() < kWorkers) std::this_thread::yield();
        Unload(lib);
        for (std::thread& worker : workers) worker.join();
        CHECK(failed.load() == 0);
        CHECK(!IsLoaded(path));
    }
}

// A worker's text read after the host has joined it: the AMI_Init of a
// thread older than the worker (the host's own) leaves it as it was, even
// once the host has used the heap again.
void JoinedWorkerText(const Library& lib, const std::string& impulseOnly) {
    std::vector<double> impulse = Impulse(64);
    CHECK(Init(lib, impulse, 64, 0, impulseOnly).rc == 1);
    for (int round = 0; round < 7; ++round) {
        char* msg = nullptr;
        std::thread([&] {
            std::vector<double> own = Impulse(64);
            std::vector<char> in(impulseOnly.begin(), impulseOnly.end());
            in.push_back('\0');
            CHECK(lib.init(own.data(), 64, 0, kSampleInterval, kBitTime, in.data(), nullptr, nullptr,
                           &msg) == 1);
        }).join();
        impulse = Impulse(64);
        CHECK(Init(lib, impulse, 64, 0, impulseOnly).rc == 1);
        std::vector<std::string> reuse;
        for (int k = 0; k < 64; ++k) reuse.emplace_back(std::size_t(16 + 4 * k), 'x');
        CHECK(msg != nullptr);
        if (msg) CHECK_EQ_STR(msg, kLtiHeading);
    }
}

#ifdef _WIN32
// The library must read row_size, aggressors and wave_size as 32-bit values:
// with garbage in the upper half of each register, the results must match a
// clean call, and a 32-bit negative must stay negative.
void Garbage32BitLongs(const Library& lib, const std::string& params) {
    using AnyFn = void (*)();
    const auto init64 = reinterpret_cast<InitFn64>(reinterpret_cast<AnyFn>(lib.init));
    const auto getWave64 = reinterpret_cast<GetWaveFn64>(reinterpret_cast<AnyFn>(lib.getWave));
    const long long junk = 0x5A5A5A5A00000000LL;
    const auto dirty = [&](long v) { return junk | (static_cast<long long>(v) & 0xFFFFFFFFLL); };

    const long rows = 200, aggressors = 1;
    std::vector<double> clean(std::size_t(rows) * (aggressors + 1));
    for (std::size_t i = 0; i < clean.size(); ++i) clean[i] = (i % rows == 0) ? 1.0 / kSampleInterval : 0.0;
    std::vector<double> viaJunk = clean;
    Init(lib, clean, rows, aggressors, params);

    std::string in = params;
    char* paramsOut = nullptr;
    char* msg = nullptr;
    void* handle = nullptr;
    CHECK(init64(viaJunk.data(), dirty(rows), dirty(aggressors), kSampleInterval, kBitTime, &in[0],
                 &paramsOut, &handle, &msg) == 1);
    CHECK(viaJunk == clean);
    if (handle) lib.close(handle);

    std::vector<double> untouched(16, 1.5);
    handle = nullptr;
    init64(untouched.data(), dirty(-5), dirty(0), kSampleInterval, kBitTime, &in[0], &paramsOut,
           &handle, &msg);
    if (handle) lib.close(handle);
    handle = nullptr;
    init64(untouched.data(), dirty(16), dirty(-2), kSampleInterval, kBitTime, &in[0], &paramsOut,
           &handle, &msg);
    if (handle) lib.close(handle);
    CHECK(untouched == std::vector<double>(16, 1.5));

    // Waveform flow: one clean 64-sample block against one with junk in wave_size.
    std::string both = in;
    const std::string from = "(GetWave_Exists False)";
    const std::size_t at = both.find(from);
    if (at != std::string::npos) both.replace(at, from.size(), "(GetWave_Exists True)");
    std::vector<double> none;
    InitResult a = Init(lib, none, 0, 0, both);
    InitResult b = Init(lib, none, 0, 0, both);
    CHECK(a.handle != nullptr && b.handle != nullptr);
    if (!a.handle || !b.handle) return;
    std::vector<double> waveA = BitPattern(64), waveB = waveA, clocks(4, 7.0);
    CHECK(lib.getWave(waveA.data(), 64, clocks.data(), &paramsOut, a.handle) == 1);
    CHECK(getWave64(waveB.data(), dirty(64), clocks.data(), &paramsOut, b.handle) == 1);
    CHECK(waveA == waveB);
    std::vector<double> still(16, 0.75);
    getWave64(still.data(), dirty(-3), clocks.data(), &paramsOut, b.handle);
    CHECK(still == std::vector<double>(16, 0.75));
    lib.close(a.handle);
    lib.close(b.handle);
}
#endif

// ---------------------------------------------------------------------------
// Floating-point mode: every entry point, succeeding or refusing, hands the
// host its mode back (control bits and x87 control word as they were, its
// exception flags still raised), whether or not the host flushes subnormal
// numbers.

void KeepsHostFloatMode(const Library& lib, const std::string& params) {
    std::vector<double> impulse = Impulse(256), wave = BitPattern(512), clocks(513);
    std::vector<char> in(params.begin(), params.end());
    in.push_back('\0');
    char unreadable[] = "(NoSuchModel (Init_Returns_Impulse True))";
    char* paramsOut = nullptr;
    char* msg = nullptr;
    void* handle = nullptr;
    const std::function<long()> calls[] = {
        [&] { return lib.init(impulse.data(), 256, 0, kSampleInterval, kBitTime, in.data(), &paramsOut, &handle, &msg); },
        [&] { return lib.getWave(wave.data(), 512, clocks.data(), &paramsOut, handle); },
        [&] { return lib.getWave(wave.data(), 512, clocks.data(), &paramsOut, nullptr); },
        [&] { return lib.init(impulse.data(), 256, 0, kSampleInterval, kBitTime, unreadable, &paramsOut, &handle, &msg); },
        [&] { return lib.close(handle); },
    };
    const long expected[] = {1, 1, 0, 0, 1};
    for (const AmiTest::FloatMode& host : {AmiTest::kUnusualHostMode, AmiTest::kFlushingHostMode}) {
        for (std::size_t k = 0; k < sizeof expected / sizeof expected[0]; ++k) {
            long rc = -1;
            const AmiTest::FloatMode after = AmiTest::ModeAfterCallIn(host, [&] { rc = calls[k](); });
            CHECK(rc == expected[k]);
            CHECK(AmiTest::KeepsHostMode(host, after));
        }
    }
}

// ---------------------------------------------------------------------------
// Default-settings responses, written on one platform and compared on the other

constexpr long kReferenceRows = 2048;
constexpr std::size_t kReferenceWave = 2048;

struct Responses {
    std::vector<double> impulse;
    std::vector<double> wave;
};

Responses DefaultResponses(const Library& lib) {
    Responses out;
    out.impulse = Impulse(kReferenceRows);
    InitResult r = Init(lib, out.impulse, kReferenceRows, 0, OrnavelParams(true, true, ""));
    CHECK(r.rc == 1);
    CHECK(r.handle != nullptr);
    out.wave = BitPattern(kReferenceWave);
    std::vector<double> clocks(2);
    char* paramsOut = nullptr;
    if (r.handle) {
        CHECK(lib.getWave(out.wave.data(), long(out.wave.size()), clocks.data(), &paramsOut, r.handle) == 1);
        CHECK(lib.close(r.handle) == 1);
    }
    return out;
}

// One value a line: name, index, the exact bit pattern in hex, and a readable form.
bool WriteReference(const std::string& path, const Responses& resp) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const auto put = [f](const char* name, const std::vector<double>& v) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            std::uint64_t bits;
            std::memcpy(&bits, &v[i], sizeof bits);
            std::fprintf(f, "%s %u %016" PRIx64 " %.6e\n", name, unsigned(i), bits, v[i]);
        }
    };
    put("impulse", resp.impulse);
    put("wave", resp.wave);
    return std::fclose(f) == 0;
}

bool ReadReference(const std::string& path, Responses& resp) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char name[32];
    unsigned index;
    std::uint64_t bits;
    double shown;
    while (std::fscanf(f, "%31s %u %" SCNx64 " %lf", name, &index, &bits, &shown) == 4) {
        double v;
        std::memcpy(&v, &bits, sizeof v);
        std::vector<double>& dst = std::strcmp(name, "impulse") == 0 ? resp.impulse : resp.wave;
        if (index != dst.size()) break;
        dst.push_back(v);
    }
    std::fclose(f);
    return resp.impulse.size() == std::size_t(kReferenceRows) && resp.wave.size() == kReferenceWave;
}

// Largest difference relative to the largest magnitude of the reference.
double RelativeDifference(const std::vector<double>& got, const std::vector<double>& ref) {
    if (got.size() != ref.size()) return INFINITY;
    double peak = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
        peak = std::fmax(peak, std::fabs(ref[i]));
        diff = std::fmax(diff, std::fabs(got[i] - ref[i]));
        if (std::isnan(got[i]) != std::isnan(ref[i])) return INFINITY;
    }
    return peak > 0.0 ? diff / peak : diff;
}

void CompareWithReference(const Library& lib, const std::string& path) {
    Responses ref;
    CHECK(ReadReference(path, ref));
    const Responses got = DefaultResponses(lib);
    const double impulseDiff = RelativeDifference(got.impulse, ref.impulse);
    const double waveDiff = RelativeDifference(got.wave, ref.wave);
    std::printf("    impulse response: largest difference %.3e of peak\n", impulseDiff);
    std::printf("    waveform:         largest difference %.3e of peak\n", waveDiff);
    CHECK(impulseDiff <= 1e-12);
    CHECK(waveDiff <= 1e-12);
}

// ---------------------------------------------------------------------------
// Exit with calls in flight

const char kExitMarker[] = "output written at exit";

std::string BothFlows(const std::string& path) {
    return path.find("Ornavel") != std::string::npos
               ? OrnavelParams(true, true, kDefaultLeaves)
               : "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))";
}

// The host process of one run: workers simulate without end on the library,
// which is never unloaded, and the main thread exits while they are inside
// it. Its last line reaches the pipe only when exit flushes the output.
int ExitWithCallsInFlight(const std::string& path) {
    static Library lib;
    if (!Load(path, lib)) return 3;
    static const std::string params = BothFlows(path);
    static std::atomic<int> simulations{0};
    for (int k = 0; k < 4; ++k)
        std::thread([] {
            for (;;) {
                std::vector<double> impulse = Impulse(16), wave = BitPattern(64), clocks(72);
                const InitResult r = Init(lib, impulse, 16, 0, params);
                lib.getWave(wave.data(), 64, clocks.data(), nullptr, r.handle);
                lib.close(r.handle);
                ++simulations;
            }
        }).detach();
    while (simulations.load() < 8) std::this_thread::yield();
    std::printf("%s\n", kExitMarker);
    std::exit(0);
}

// The control of a run: the same host without the library. Its workers make
// and free the host's own buffers of each simulation, without end, in the
// host's own code, and the main thread exits while they are busy.
int ExitWithBusyThreads() {
    static std::atomic<int> rounds{0};
    for (int k = 0; k < 4; ++k)
        std::thread([] {
            for (;;) {
                std::vector<double> impulse = Impulse(16), wave = BitPattern(64), clocks(72);
                if (!AllFinite(impulse) || !AllFinite(wave)) std::abort();
                ++rounds;
            }
        }).detach();
    while (rounds.load() < 8) std::this_thread::yield();
    std::printf("%s\n", kExitMarker);
    std::exit(0);
}

// Runs this program as another host process with the given arguments.
// False when it has not ended within a minute (it is then ended); status is
// its exit code, output what it wrote.
bool RunHost(const std::string& self, const std::string& arguments, int& status,
             std::string& output) {
    const std::string command = "\"" + self + "\" " + arguments;
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherited, 0)) return status = -1, true;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    // Under wine a process can now and then not be started right after one
    // that hung was ended: a few tries, a second apart.
    bool started = false;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(1000);
        started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                 &startup, &process);
        if (!started) error = GetLastError();
    }
    CloseHandle(writeEnd);
    if (!started) output = "not started: error " + std::to_string(error);
    bool ended = true;
    status = -1;
    if (started) {
        ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
        if (!ended) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    char buffer[256];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) output.append(buffer, got);
    CloseHandle(readEnd);
    return ended;
#else
    // timeout ends a run that hangs after a minute, and then exits with 124.
    std::FILE* pipe = popen(("timeout 60 " + command).c_str(), "r");
    if (!pipe) return status = -1, true;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    status = pclose(pipe);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 124);
#endif
}

// Whether the host without the library (ExitWithBusyThreads) hangs too, in
// at most kControlRuns runs, stopping at the first that hangs; controlRuns
// counts the runs made.
constexpr int kControlRuns = 150;

bool ControlHangs(const std::string& self, int& controlRuns) {
    for (int k = 0; k < kControlRuns; ++k) {
        int status = 0;
        std::string output;
        ++controlRuns;
        if (!RunHost(self, "--exit-in-flight-control", status, output)) return true;
    }
    return false;
}

// Runs the host above 20 times: each run ends with exit code 0 and its
// output written, within a minute. A run that does not end by then hangs,
// and fails the case unless the same host without the library, run right
// then, hangs too: under wine a host that exits while its threads are busy
// allocating (in the library or in its own code) now and then hangs in its
// own exit, in the system's code, whose locks the ended threads may hold.
// Such hangs come in a few runs in a hundred, with or without the library,
// but in spells: a freshly made wine prefix once hung 4 of 6 runs in a row.
// So the control runs until one of them hangs, at most kControlRuns times
// (each normally ends in well under a second). A library that hangs in
// more than kMostHung runs fails without more control runs: one that hangs
// at every exit is told in 7 runs. None may crash.
void ExitWhileCallsInFlight(const std::string& self, const std::string& path) {
    constexpr int kRuns = 20, kMostHung = 6;
    int runs = 0, crashed = 0, hung = 0, matched = 0, controlRuns = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; runs < kRuns && hung <= kMostHung; ++runs) {
        int status = 0;
        std::string output;
        if (!RunHost(self, "--exit-in-flight \"" + path + "\"", status, output)) {
            if (++hung <= kMostHung && ControlHangs(self, controlRuns)) ++matched;
        } else if (status != 0 || output.find(kExitMarker) == std::string::npos) {
            if (crashed++ == 0)
                std::printf("    run %d: status %d, output \"%s\"\n", runs, status, output.c_str());
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("    %s: %d runs in %.1f s, %d crashed, %d hung", path.c_str(), runs, seconds,
                crashed, hung);
    if (hung > 0)
        std::printf(" (%d matched by a control run without the library that hung too, in %d control runs)",
                    matched, controlRuns);
    std::printf("\n");
    CHECK(crashed == 0);
    CHECK(hung <= kMostHung);
    CHECK(matched == hung);
}

#ifdef _WIN32
// ---------------------------------------------------------------------------
// Memory and TLS indexes that run out

// The libraries' imports of malloc, calloc and realloc, pointed here: on the
// armed thread every allocation from the refuseFrom-th on fails; with
// refuseAll, every allocation on every thread fails, and a thread that is
// in step waits kStepMilliseconds at each refusal first, so that threads
// released together go through their calls' refusals together.
std::atomic<DWORD> g_armedThread{0};
long g_allocations = 0;
long g_refuseFrom = 0;
std::atomic<bool> g_refuseAll{false};
thread_local bool t_inStep = false;
constexpr DWORD kStepMilliseconds = 20;

bool Refused() {
    if (g_refuseAll.load()) {
        if (t_inStep) Sleep(kStepMilliseconds);
        return true;
    }
    return GetCurrentThreadId() == g_armedThread.load() && g_allocations++ >= g_refuseFrom;
}
void* __cdecl RefusingMalloc(std::size_t size) { return Refused() ? nullptr : std::malloc(size); }
void* __cdecl RefusingCalloc(std::size_t count, std::size_t size) {
    return Refused() ? nullptr : std::calloc(count, size);
}
void* __cdecl RefusingRealloc(void* block, std::size_t size) {
    return Refused() ? nullptr : std::realloc(block, size);
}

// Patches the library's import table; the number of imports patched.
int PatchAllocatorImports(void* module) {
    auto* const base = static_cast<unsigned char*>(module);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int patched = 0;
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         dll->Name != 0; ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "msvcrt.dll") != 0) continue;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slot = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++slot) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const char* function =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData)->Name;
            const ULONG_PTR hook =
                std::strcmp(function, "malloc") == 0    ? reinterpret_cast<ULONG_PTR>(&RefusingMalloc)
                : std::strcmp(function, "calloc") == 0  ? reinterpret_cast<ULONG_PTR>(&RefusingCalloc)
                : std::strcmp(function, "realloc") == 0 ? reinterpret_cast<ULONG_PTR>(&RefusingRealloc)
                                                        : 0;
            DWORD protection;
            if (hook == 0 || !VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) continue;
            slot->u1.Function = hook;
            VirtualProtect(slot, sizeof *slot, protection, &protection);
            ++patched;
        }
    }
    return patched;
}

// The loader binds a library's imports through the export table of the DLL
// that exports them: with msvcrt.dll's exports of malloc, calloc and realloc
// pointed at the refusing functions for the length of a LoadLibrary, the
// library has those from its first instruction on, its load-time
// initialisers included. Null when the library does not load.
HMODULE LoadWithRefusingAllocators(const std::string& path) {
    auto* const base = reinterpret_cast<unsigned char*>(GetModuleHandleA("msvcrt.dll"));
    if (!base) return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(
        base + nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT].VirtualAddress);
    auto* const functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    // An export is an offset from the DLL: the jumps to the refusing
    // functions go in a page above it, within reach.
    static unsigned char* thunks = nullptr;
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(base) +
                                  nt->OptionalHeader.SizeOfImage + 0xFFFF) & ~std::uintptr_t(0xFFFF);
    for (std::uintptr_t at = first; !thunks && at < first + 0x40000000; at += 0x10000) {
        MEMORY_BASIC_INFORMATION region;
        if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) && region.State == MEM_FREE)
            thunks = static_cast<unsigned char*>(VirtualAlloc(reinterpret_cast<void*>(at), 4096,
                                                              MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    }
    if (!thunks) return nullptr;
    const char* const hooked[] = {"malloc", "calloc", "realloc"};
    const void* const hooks[] = {reinterpret_cast<const void*>(&RefusingMalloc),
                                 reinterpret_cast<const void*>(&RefusingCalloc),
                                 reinterpret_cast<const void*>(&RefusingRealloc)};
    DWORD* slots[3] = {};
    DWORD saved[3] = {};
    for (int k = 0; k < 3; ++k) {
        unsigned char* thunk = thunks + 16 * k;  // jmp [rip+0], then the address
        const unsigned char jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(thunk, jump, sizeof jump);
        std::memcpy(thunk + 6, &hooks[k], sizeof hooks[k]);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i)
            if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), hooked[k]) == 0)
                slots[k] = &functions[ordinals[i]];
        if (!slots[k]) return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), thunks, 48);
    const auto point = [&](bool atHooks) {
        for (int k = 0; k < 3; ++k) {
            DWORD protection;
            VirtualProtect(slots[k], sizeof(DWORD), PAGE_READWRITE, &protection);
            if (atHooks) {
                saved[k] = *slots[k];
                *slots[k] = static_cast<DWORD>(thunks + 16 * k - base);
            } else {
                *slots[k] = saved[k];
            }
            VirtualProtect(slots[k], sizeof(DWORD), protection, &protection);
        }
    };
    point(true);
    const HMODULE module = LoadLibraryA(path.c_str());
    point(false);
    return module;
}

// One simulation of both flows: what each call returned and handed back.
struct Simulation {
    InitResult init;
    std::vector<double> impulse = Impulse(32), wave = BitPattern(64);
    long waveRc = -1, closeRc = -1;
};

Simulation Simulate(const Library& lib, const std::string& bothFlows) {
    Simulation s;
    std::vector<double> clocks(65);
    s.init = Init(lib, s.impulse, 32, 0, bothFlows);
    s.waveRc = lib.getWave(s.wave.data(), 64, clocks.data(), nullptr, s.init.handle);
    s.closeRc = lib.close(s.init.handle);
    return s;
}

// On the loading thread of a fresh load, from its first call on: for each N,
// a simulation with every allocation of the library from the Nth on refused,
// then one with memory back. Each refused call returns 0 or does all its
// work, and each simulation with memory back is bit for bit the one of a
// thread that never lacked memory.
void RefusedFromEachPoint(const std::string& path, const std::string& bothFlows) {
    Library lib;
    CHECK(Load(path, lib));
    if (!lib.init) return;
    CHECK(PatchAllocatorImports(lib.handle) == 3);
    Simulation reference;
    std::thread([&] { reference = Simulate(lib, bothFlows); }).join();
    CHECK(reference.init.rc == 1 && reference.waveRc == 1 && reference.closeRc == 1);
    long points = 0;
    for (bool refusing = true; refusing && g_caseOk; ++points) {
        g_allocations = 0;
        g_refuseFrom = points;
        g_armedThread = GetCurrentThreadId();
        const Simulation refused = Simulate(lib, bothFlows);
        g_armedThread = 0;
        refusing = g_allocations > points;
        CHECK(refused.init.rc == 0 || refused.init.rc == 1);
        if (refused.init.rc == 1) {
            CHECK(refused.impulse == reference.impulse);
            CHECK_EQ_STR(refused.init.msg, reference.init.msg);
        }
        CHECK(refused.waveRc == 0 || (refused.waveRc == 1 && refused.wave == reference.wave));
        CHECK(refused.closeRc == 0 || refused.closeRc == 1);
        const Simulation after = Simulate(lib, bothFlows);
        CHECK(after.init.rc == 1 && after.waveRc == 1 && after.closeRc == 1);
        CHECK(after.impulse == reference.impulse && after.wave == reference.wave);
        CHECK_EQ_STR(after.init.msg, reference.init.msg);
        if (!g_caseOk) std::printf("    %s: allocations refused from the %ld-th on\n", path.c_str(), points);
    }
    std::printf("    %s: %ld allocation points of a simulation\n", path.c_str(), points - 1);
    Unload(lib);
}

const char kHostEnded[] = "host ended normally";

// The threads of RefusedBeforeFirstCalls, more than the library has seats
// for calls in flight (256), and how long they have for their calls.
constexpr int kRefusedThreads = 320;
constexpr int kRefusedCalls = 4;
constexpr int kRefusedSeconds = 30;

std::string NoFlow(const std::string& path) {
    return path.find("Ornavel") != std::string::npos
               ? OrnavelParams(false, false, kDefaultLeaves)
               : "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists False))";
}

std::string InternalErrorText(const std::string& path) {
    return std::string("The IBIS-AMI model, ") +
           (path.find("Ornavel") != std::string::npos ? "Ornavel" : "Pessadin") +
           ", stopped on an internal error (out of memory?).";
}

// The host process of one run: a fresh load of the library, whose every
// allocation, on every thread, is refused before its first call, or already
// from its load on (fromLoad: none of the locks it makes ready at load
// then is, and each fails at its first use in a call). Then
// kRefusedThreads threads, released together, each call AMI_Close(NULL) and
// AMI_GetWave on a handle never handed out (in step), then AMI_Init with both
// flows and with none; every AMI_Init needs memory for the thread's text
// and so returns 0. It prints how many calls returned within
// kRefusedSeconds and how many returned something else than a call without
// memory returns; calls that have not returned by then leave the process to
// be ended. Then, with memory back, a simulation on this thread and one on a
// new thread, each compared with one of a fresh load.
int RefusedBeforeFirstCalls(const std::string& path, bool fromLoad) {
    Library lib;
    if (fromLoad) {
        g_refuseAll = true;
        lib.handle = LoadWithRefusingAllocators(path);
        lib.init = reinterpret_cast<InitFn>(Symbol(lib.handle, "AMI_Init"));
        lib.getWave = reinterpret_cast<GetWaveFn>(Symbol(lib.handle, "AMI_GetWave"));
        lib.close = reinterpret_cast<CloseFn>(Symbol(lib.handle, "AMI_Close"));
        g_refuseAll = false;
    }
    if (fromLoad ? !lib.init || !lib.getWave || !lib.close
                 : !Load(path, lib) || PatchAllocatorImports(lib.handle) != 3) {
        std::printf("load refused\n");
        return 3;
    }
    const std::string bothFlows = BothFlows(path), noFlow = NoFlow(path);
    const std::string internalError = InternalErrorText(path);
    HANDLE gate = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> returned{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < kRefusedThreads; ++k)
        threads.emplace_back([&] {
            WaitForSingleObject(gate, INFINITE);
            t_inStep = true;
            const long closeRc = lib.close(nullptr);
            ++returned;
            std::vector<double> wave(8, 0.25), clocks(8, 7.0);
            const long waveRc = lib.getWave(wave.data(), 8, clocks.data(), nullptr,
                                            reinterpret_cast<void*>(std::uintptr_t(0x5A5A0001)));
            ++returned;
            t_inStep = false;
            std::vector<double> impulse = Impulse(16);
            const InitResult both = Init(lib, impulse, 16, 0, bothFlows);
            ++returned;
            const InitResult none = Init(lib, impulse, 16, 0, noFlow);
            ++returned;
            const bool right = (closeRc == 0 || closeRc == 1) && waveRc == 0 &&
                               wave == std::vector<double>(8, 0.25) && clocks[0] == 7.0 &&
                               both.rc == 0 && both.msg == internalError && both.handle == nullptr &&
                               none.rc == 0 && none.msg == internalError &&
                               impulse == Impulse(16);
            if (!right) ++wrong;
        });
    g_refuseAll = true;
    const auto start = std::chrono::steady_clock::now();
    SetEvent(gate);
    const int calls = kRefusedThreads * kRefusedCalls;
    double seconds = 0.0;
    while (returned.load() < calls && seconds < kRefusedSeconds) {
        Sleep(10);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::printf("calls returned: %d of %d in %.1f s, %d threads with a result other than refused\n",
                returned.load(), calls, seconds, wrong.load());
    std::fflush(stdout);
    if (returned.load() < calls) TerminateProcess(GetCurrentProcess(), 1);
    for (std::thread& thread : threads) thread.join();
    CloseHandle(gate);
    g_refuseAll = false;

    const Simulation here = Simulate(lib, bothFlows);
    Simulation there;
    std::thread([&] { there = Simulate(lib, bothFlows); }).join();
    Unload(lib);
    Simulation fresh;
    if (!IsLoaded(path) && Load(path, lib)) {
        fresh = Simulate(lib, bothFlows);
        Unload(lib);
    }
    for (const Simulation* s : {&here, static_cast<const Simulation*>(&there)}) {
        const bool same = s->init.rc == 1 && s->waveRc == 1 && s->closeRc == 1 &&
                          fresh.init.rc == 1 && s->init.msg == fresh.init.msg &&
                          s->impulse == fresh.impulse && s->wave == fresh.wave;
        std::printf("with memory back, a simulation on %s: AMI_Init %ld, AMI_GetWave %ld, AMI_Close %ld, %s\n",
                    s == &here ? "this thread" : "a new thread", s->init.rc, s->waveRc, s->closeRc,
                    same ? "as on a fresh load" : "NOT as on a fresh load");
    }
    std::printf("%s\n", kHostEnded);
    return 0;
}

// No number of threads whose calls find no memory from their first on can
// keep each other waiting, nor when memory was already gone at load: every
// call returns, and the library then works as on a fresh load. Each run in
// a host process of its own.
void RefusedBeforeFirstCallsCase(const std::string& self, const std::string& path, bool fromLoad) {
    int status = 0;
    std::string output;
    const bool ended = RunHost(self,
                               std::string(fromLoad ? "--refused-from-load" : "--refused-before-first-calls") +
                                   " \"" + path + "\"",
                               status, output);
    std::printf("    %s, memory gone from %s on%s:\n", path.c_str(),
                fromLoad ? "its load" : "before its first calls", ended ? "" : " (ended after a minute)");
    for (std::size_t at = 0, end; at < output.size(); at = end + 1) {
        end = std::min(output.find('\n', at), output.size());
        std::string line = output.substr(at, end - at);
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        std::printf("      %s\n", line.c_str());
    }
    const std::string calls = std::to_string(kRefusedThreads * kRefusedCalls);
    CHECK(ended && status == 0);
    CHECK(output.find("calls returned: " + calls + " of " + calls + " in ") != std::string::npos);
    CHECK(output.find(", 0 threads with a result other than refused") != std::string::npos);
    CHECK(output.find("this thread: AMI_Init 1, AMI_GetWave 1, AMI_Close 1, as on a fresh load") !=
          std::string::npos);
    CHECK(output.find("a new thread: AMI_Init 1, AMI_GetWave 1, AMI_Close 1, as on a fresh load") !=
          std::string::npos);
    CHECK(output.find(kHostEnded) != std::string::npos);
}

// The host process of one run: it holds every free TLS index but `spare`,
// then loads the library and simulates.
int NoSpareTlsIndexes(const std::string& path, int spare) {
    std::vector<DWORD> taken;
    taken.reserve(2048);
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (int k = 0; k < spare && !taken.empty(); ++k, taken.pop_back()) TlsFree(taken.back());
    Library lib;
    if (!Load(path, lib)) {
        std::printf("load refused\n");
    } else {
        const Simulation s = Simulate(lib, BothFlows(path));
        std::printf("AMI_Init %ld, AMI_GetWave %ld, AMI_Close %ld\n", s.init.rc, s.waveRc, s.closeRc);
        Unload(lib);
    }
    std::printf("%s\n", kHostEnded);
    return 0;
}

// With no TLS index or only one to spare, the library loads and works, and
// the host goes on.
void NoSpareTlsIndex(const std::string& self, const std::string& path) {
    for (const int spare : {0, 1}) {
        int status = 0;
        std::string output;
        const bool ended =
            RunHost(self, "--no-spare-tls \"" + path + "\" " + std::to_string(spare), status, output);
        std::printf("    %s, %d spare: status %d, %s", path.c_str(), spare, status,
                    output.empty() ? "no output\n" : output.substr(0, output.find('\n') + 1).c_str());
        CHECK(ended && status == 0);
        CHECK(output.find("AMI_Init 1, AMI_GetWave 1, AMI_Close 1") != std::string::npos);
        CHECK(output.find(kHostEnded) != std::string::npos);
    }
}
#endif

// ---------------------------------------------------------------------------

struct Options {
    std::string ornavel, pessadin, writeReference, reference;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--ornavel")
            o.ornavel = value;
        else if (key == "--pessadin")
            o.pessadin = value;
        else if (key == "--write-reference")
            o.writeReference = value;
        else if (key == "--reference")
            o.reference = value;
        else
            return false;
    }
    return argc % 2 == 1 && !o.ornavel.empty() && !o.pessadin.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--exit-in-flight") return ExitWithCallsInFlight(argv[2]);
    if (argc == 2 && std::string(argv[1]) == "--exit-in-flight-control") return ExitWithBusyThreads();
#ifdef _WIN32
    if (argc == 4 && std::string(argv[1]) == "--no-spare-tls") return NoSpareTlsIndexes(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--refused-before-first-calls") return RefusedBeforeFirstCalls(argv[2], false);
    if (argc == 3 && std::string(argv[1]) == "--refused-from-load") return RefusedBeforeFirstCalls(argv[2], true);
#endif
    Options opt;
    if (!ParseOptions(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: %s --ornavel FILE --pessadin FILE [--write-reference FILE] [--reference FILE]\n",
                     argv[0]);
        return 2;
    }

    Library ornavel, pessadin;
    RunCase("load libraries and resolve AMI_Init, AMI_GetWave, AMI_Close", [&] {
        CHECK(Load(opt.ornavel, ornavel));
        CHECK(Load(opt.pessadin, pessadin));
    });
    if (!ornavel.handle || !ornavel.close || !pessadin.handle || !pessadin.close) {
        std::printf("%d passed, %d failed\n", g_passed, g_failed);
        return 1;
    }

    const std::string ornavelImpulseOnly = OrnavelParams(true, false, kDefaultLeaves);
    const std::string pessadinImpulseOnly = "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists False))";

    RunCase("transmit library: both flows", [&] { PessadinBothFlows(pessadin); });
    RunCase("transmit library: unreadable flags", [&] { PessadinBadInput(pessadin); });
    RunCase("transmit library: column offsets", [&] { ColumnOffsets(pessadin, false); });
    RunCase("transmit library: negative sizes", [&] {
        NegativeSizes(pessadin, "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))");
    });
    RunCase("receive library: both flows", [&] { OrnavelBothFlows(ornavel); });
    RunCase("receive library: message texts", [&] { OrnavelMessageTexts(ornavel); });
    RunCase("receive library: bad input", [&] { OrnavelBadInput(ornavel); });
    RunCase("receive library: non-finite parameters and samples", [&] { OrnavelNonFinite(ornavel); });
    RunCase("receive library: column offsets", [&] { ColumnOffsets(ornavel, true); });
    RunCase("receive library: negative sizes",
            [&] { NegativeSizes(ornavel, OrnavelParams(true, true, kDefaultLeaves)); });
    RunCase("transmit library: closed handles are never reused", [&] {
        HandlesNeverReused(pessadin, "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists True))");
    });
    RunCase("receive library: closed handles are never reused",
            [&] { HandlesNeverReused(ornavel, OrnavelParams(false, true, kDefaultLeaves)); });
    RunCase("both libraries: simulations in parallel threads",
            [&] { ParallelSimulations(ornavel, pessadin); });
    RunCase("both libraries: a joined worker's text outlives an older thread's AMI_Init", [&] {
        JoinedWorkerText(ornavel, ornavelImpulseOnly);
        JoinedWorkerText(pessadin, pessadinImpulseOnly);
    });
    RunCase("transmit library: host floating-point mode kept", [&] {
        KeepsHostFloatMode(pessadin, "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))");
    });
    RunCase("receive library: host floating-point mode kept",
            [&] { KeepsHostFloatMode(ornavel, OrnavelParams(true, true, kDefaultLeaves)); });
    RunCase("receive library: responses do not depend on the host's floating-point mode", [&] {
        const Responses usual = DefaultResponses(ornavel);
        Responses unusual;
        AmiTest::ModeAfterCallInUnusualMode([&] { unusual = DefaultResponses(ornavel); });
        CHECK(unusual.impulse == usual.impulse);
        CHECK(unusual.wave == usual.wave);
    });
#ifdef _WIN32
    RunCase("transmit library: 32-bit long arguments", [&] { Garbage32BitLongs(pessadin, pessadinImpulseOnly); });
    RunCase("receive library: 32-bit long arguments", [&] { Garbage32BitLongs(ornavel, ornavelImpulseOnly); });
#endif
    const std::string ornavelBoth = OrnavelParams(true, true, kDefaultLeaves);
    const std::string pessadinBoth = "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))";
    RunCase("unload and load again", [&] {
        Unload(ornavel);
        Unload(pessadin);
        UnloadWithThreads(opt.ornavel, OrnavelParams(true, true, kDefaultLeaves));
        UnloadWithThreads(opt.pessadin, "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))");
        WorkersEndWhileUnloading(opt.ornavel, OrnavelParams(true, true, kDefaultLeaves),
                                 OrnavelParams(false, false, kDefaultLeaves));
        WorkersEndWhileUnloading(opt.pessadin,
                                 "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))",
                                 "(Pessadin (Init_Returns_Impulse False) (GetWave_Exists False))");
        LoadOrderCycles({opt.ornavel, opt.pessadin}, {ornavelBoth, pessadinBoth});
        LoadOrderCycles({opt.pessadin, opt.ornavel}, {pessadinBoth, ornavelBoth});
        CHECK(Load(opt.ornavel, ornavel));
        CHECK(Load(opt.pessadin, pessadin));
        if (!ornavel.init || !pessadin.init) return;
        std::vector<double> impulse = Impulse(64);
        CHECK(Init(ornavel, impulse, 64, 0, ornavelImpulseOnly).rc == 1);
        CHECK(Init(pessadin, impulse, 64, 0, pessadinImpulseOnly).rc == 1);
    });
#ifdef _WIN32
    RunCase("both libraries: every allocation refused from each point of a simulation on", [&] {
        Unload(ornavel);
        Unload(pessadin);
        RefusedFromEachPoint(opt.ornavel, ornavelBoth);
        RefusedFromEachPoint(opt.pessadin, pessadinBoth);
        CHECK(Load(opt.ornavel, ornavel));
        CHECK(Load(opt.pessadin, pessadin));
    });
    RunCase("both libraries: 320 threads whose every allocation is refused from a fresh load or its first calls on", [&] {
        for (const bool fromLoad : {false, true}) {
            RefusedBeforeFirstCallsCase(argv[0], opt.ornavel, fromLoad);
            RefusedBeforeFirstCallsCase(argv[0], opt.pessadin, fromLoad);
        }
    });
    RunCase("both libraries: a process with no TLS index to spare", [&] {
        NoSpareTlsIndex(argv[0], opt.ornavel);
        NoSpareTlsIndex(argv[0], opt.pessadin);
    });
#endif
    // Not in the sanitizer builds: their own exit checks wait for the busy workers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool exitCase = false;
#else
    const bool exitCase = true;
#endif
    if (exitCase)
        RunCase("exit with calls in flight", [&] {
            ExitWhileCallsInFlight(argv[0], opt.ornavel);
            ExitWhileCallsInFlight(argv[0], opt.pessadin);
        });
    if (!opt.writeReference.empty())
        RunCase("write default-settings responses", [&] {
            const Responses resp = DefaultResponses(ornavel);
            CHECK(AllFinite(resp.impulse) && AllFinite(resp.wave));
            CHECK(WriteReference(opt.writeReference, resp));
        });
    if (!opt.reference.empty())
        RunCase("default-settings responses match the reference",
                [&] { CompareWithReference(ornavel, opt.reference); });

    Unload(ornavel);
    Unload(pessadin);
    std::printf("%d passed, %d failed\n", g_passed, g_failed);
    return g_failed == 0 ? 0 : 1;
}
