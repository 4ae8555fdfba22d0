// Example IBIS-AMI host: loads a model library, runs one simulation through
// AMI_Init, AMI_GetWave and AMI_Close, and reports what came back.
//
//   ami_host LIBRARY [options]     (ami_host --help lists the options)
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "AmiLibrary.h"

namespace {

struct Options {
    std::string sLibrary;
    std::string sParams;
    std::string sImpulseFile;
    std::string sCsvPrefix;
    double dBitTime = 3.125e-11;
    long iSamplesPerBit = 16;
    long iBits = 8192;
    long iBlock = 1024;
};

void Usage(std::FILE* f)
{
    std::fprintf(f,
                 "usage: ami_host LIBRARY [--params TEXT | --params-file FILE] [--impulse FILE]\n"
                 "                [--bit-time S] [--samples-per-bit N] [--bits N] [--block N]\n"
                 "                [--csv PREFIX]\n"
                 "       ami_host --help\n");
}

void Help()
{
    Usage(stdout);
    std::printf(
        "\n"
        "Loads LIBRARY, runs one simulation through AMI_Init, AMI_GetWave and AMI_Close,\n"
        "and reports what came back.\n"
        "\n"
        "  --params TEXT        parameter string (default: both flows, model defaults)\n"
        "  --params-file FILE   read the parameter string from FILE\n"
        "  --impulse FILE       channel impulse response: numbers separated by white\n"
        "                       space, usually one sample per line; no commas, no\n"
        "                       header (default: a built-in lossy-channel pulse)\n"
        "  --bit-time SECONDS   unit interval (default 3.125e-11)\n"
        "  --samples-per-bit N  samples per unit interval (default 16)\n"
        "  --bits N             length of the bit pattern (default 8192)\n"
        "  --block N            samples per AMI_GetWave call (default 1024)\n"
        "  --csv PREFIX         write PREFIX_impulse.csv and PREFIX_wave.csv\n"
        "  -h, --help           this text\n");
}

// The parameter tree's root is named after the model: taken from the file name.
std::string DefaultParams(const std::string& sLibrary)
{
    const std::string sBase = sLibrary.substr(sLibrary.find_last_of("/\\") + 1);
    if (sBase.find("Pessadin") != std::string::npos)
        return "(Pessadin (Init_Returns_Impulse True) (GetWave_Exists True))";
    return "(Ornavel (Init_Returns_Impulse True) (GetWave_Exists True)"
           " (LTI_RX_Signal_Path (corner 2) (eq_bst 0) (drv_sel_gain 5) (noise 0))"
           " (NLTV_RX_Signal_Path (corner 2) (eq_bst 0) (drv_sel_gain 5) (noise 0)))";
}

// The most samples the host holds in one vector and passes to a library as a
// long: the bound on each count, and on what they add up to.
long MaxCount()
{
    return static_cast<long>(std::min<unsigned long long>(std::numeric_limits<long>::max(),
                                                          std::vector<double>().max_size()));
}

// The built-in impulse response is this many bits long.
const long kImpulseBits = 64;

// A lossy channel's pulse response: t^2 exp(-t/tau), tau of a third of a bit,
// scaled to unit area over the sample interval.
std::vector<double> BuiltInImpulse(long iSamplesPerBit, double dSampleInterval)
{
    const long iRows = kImpulseBits * iSamplesPerBit;
    const double dTau = iSamplesPerBit / 3.0;
    std::vector<double> vImpulse(static_cast<size_t>(iRows));
    double dSum = 0.0;
    for (long i = 0; i < iRows; ++i) {
        const double t = i / dTau;
        vImpulse[static_cast<size_t>(i)] = t * t * std::exp(-t);
        dSum += vImpulse[static_cast<size_t>(i)];
    }
    for (double& d : vImpulse)
        d /= dSum * dSampleInterval;
    return vImpulse;
}

// NRZ waveform of a PRBS-7 pattern, +-0.5 V.
std::vector<double> BuiltInWave(long iBits, long iSamplesPerBit)
{
    std::vector<double> vWave;
    vWave.reserve(static_cast<size_t>(iBits * iSamplesPerBit));
    unsigned iState = 0x7f;
    for (long b = 0; b < iBits; ++b) {
        const unsigned iBit = ((iState >> 6) ^ (iState >> 5)) & 1u;
        iState = ((iState << 1) | iBit) & 0x7f;
        vWave.insert(vWave.end(), static_cast<size_t>(iSamplesPerBit), iBit ? 0.5 : -0.5);
    }
    return vWave;
}

// The whole file into sText; on failure sError says what failed, and why.
bool ReadFile(const std::string& sPath, std::string& sText, std::string& sError)
{
    std::FILE* f = std::fopen(sPath.c_str(), "rb");
    if (f == nullptr) {
        sError = "cannot open " + sPath + ": " + std::strerror(errno);
        return false;
    }
    sText.clear();
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        sText.append(buffer, n);
    const bool bRead = !std::ferror(f);
    if (!bRead)
        sError = "cannot read " + sPath + ": " + std::strerror(errno);
    std::fclose(f);
    return bRead;
}

// The samples of an impulse file: numbers separated by white space. False,
// with sError naming the line and the text, at anything else.
bool ParseSamples(const std::string& sText, std::vector<double>& vSamples, std::string& sError)
{
    std::istringstream lines(sText);
    std::string sLine;
    for (long iLine = 1; std::getline(lines, sLine); ++iLine) {
        std::istringstream words(sLine);
        std::string sWord;
        while (words >> sWord) {
            char* pEnd = nullptr;
            const double d = std::strtod(sWord.c_str(), &pEnd);
            const char* szProblem = pEnd != sWord.c_str() + sWord.size() ? "is not a number"
                                    : !std::isfinite(d)                  ? "is not a finite number"
                                                                         : nullptr;
            if (szProblem != nullptr) {
                const std::string sShown = sWord.size() <= 40 ? sWord : sWord.substr(0, 40) + "...";
                sError = "line " + std::to_string(iLine) + ": '" + sShown + "' " + szProblem;
                return false;
            }
            vSamples.push_back(d);
        }
    }
    return true;
}

// A count above zero, the whole argument a decimal number, that the host can
// hold; otherwise what is wrong with it.
const char* ParseCount(const char* sz, long& iValue)
{
    char* pEnd = nullptr;
    errno = 0;
    const long i = std::strtol(sz, &pEnd, 10);
    if (pEnd == sz || *pEnd != '\0' || i <= 0)
        return "must be a whole number above 0";
    if (errno == ERANGE || i > MaxCount())
        return "too large";
    iValue = i;
    return nullptr;
}

// A finite number of seconds above zero, the whole argument a number.
bool ParseSeconds(const char* sz, double& dValue)
{
    char* pEnd = nullptr;
    errno = 0;
    const double d = std::strtod(sz, &pEnd);
    if (pEnd == sz || *pEnd != '\0' || errno == ERANGE || !std::isfinite(d) || d <= 0.0)
        return false;
    dValue = d;
    return true;
}

// Opens a CSV file for writing; null, with the file and the reason on
// standard error, when it cannot be.
std::FILE* OpenCsv(const std::string& sPath)
{
    std::FILE* f = std::fopen(sPath.c_str(), "w");
    if (f == nullptr)
        std::fprintf(stderr, "ami_host: --csv: cannot open %s: %s\n", sPath.c_str(),
                     std::strerror(errno));
    return f;
}

// Writes the header, then rows of time, a and b, and closes the file. False,
// with the file and the reason on standard error, when not all of it reached
// the file.
bool WriteCsv(std::FILE* f, const std::string& sPath, const char* szHeader,
              double dSampleInterval, const std::vector<double>& vA,
              const std::vector<double>& vB)
{
    std::fprintf(f, "%s\n", szHeader);
    for (size_t i = 0; i < vA.size() && !std::ferror(f); ++i)
        std::fprintf(f, "%.17g,%.17g,%.17g\n", static_cast<double>(i) * dSampleInterval, vA[i],
                     vB[i]);
    // A write that fails now, or on the flush at closing, sets errno.
    const bool bWriteFailed = std::ferror(f) != 0;
    int iError = errno;
    const bool bCloseFailed = std::fclose(f) != 0;
    if (!bWriteFailed && !bCloseFailed)
        return true;
    if (!bWriteFailed)
        iError = errno;
    std::fprintf(stderr, "ami_host: --csv: cannot write %s: %s\n", sPath.c_str(),
                 std::strerror(iError));
    return false;
}

bool IsHelp(const std::string& sArg)
{
    return sArg == "--help" || sArg == "-h";
}

enum class Parsed { Run, Help, Refused };

// Says on standard error what it refuses, and why.
Parsed ParseArguments(int argc, char** argv, Options& o)
{
    if (argc < 2)
        return Parsed::Refused;
    if (IsHelp(argv[1]))
        return Parsed::Help;
    if (argv[1][0] == '-') {
        std::fprintf(stderr, "ami_host: the library comes first, before %s\n", argv[1]);
        return Parsed::Refused;
    }
    o.sLibrary = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string sArg = argv[i];
        if (IsHelp(sArg))
            return Parsed::Help;
        const bool bKnown = sArg == "--params" || sArg == "--params-file" ||
                            sArg == "--impulse" || sArg == "--bit-time" ||
                            sArg == "--samples-per-bit" || sArg == "--bits" ||
                            sArg == "--block" || sArg == "--csv";
        if (!bKnown && sArg[0] != '-') {
            std::fprintf(stderr, "ami_host: one library at a time; %s is a second one\n",
                         sArg.c_str());
            return Parsed::Refused;
        }
        if (!bKnown) {
            std::fprintf(stderr, "ami_host: unknown option %s\n", sArg.c_str());
            return Parsed::Refused;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "ami_host: %s needs a value\n", sArg.c_str());
            return Parsed::Refused;
        }
        const char* szValue = argv[++i];
        const char* szProblem = nullptr;
        if (sArg == "--params") {
            o.sParams = szValue;
        } else if (sArg == "--params-file") {
            std::string sError;
            if (!ReadFile(szValue, o.sParams, sError)) {
                std::fprintf(stderr, "ami_host: --params-file: %s\n", sError.c_str());
                return Parsed::Refused;
            }
        } else if (sArg == "--impulse") {
            o.sImpulseFile = szValue;
            if (o.sImpulseFile.empty())
                szProblem = "must be a file name";
        } else if (sArg == "--bit-time") {
            if (!ParseSeconds(szValue, o.dBitTime))
                szProblem = "must be a number of seconds above 0";
        } else if (sArg == "--samples-per-bit" || sArg == "--bits" || sArg == "--block") {
            long& iTarget = sArg == "--samples-per-bit" ? o.iSamplesPerBit
                            : sArg == "--bits"          ? o.iBits
                                                        : o.iBlock;
            szProblem = ParseCount(szValue, iTarget);
        } else {
            o.sCsvPrefix = szValue;
            if (o.sCsvPrefix.empty())
                szProblem = "must be a file name prefix";
        }
        if (szProblem != nullptr) {
            std::fprintf(stderr, "ami_host: %s '%s': %s\n", sArg.c_str(), szValue, szProblem);
            return Parsed::Refused;
        }
    }
    // The wave, and the built-in impulse response, must be held as well.
    if (o.iBits > MaxCount() / o.iSamplesPerBit) {
        std::fprintf(stderr, "ami_host: --bits %ld times --samples-per-bit %ld: too many samples\n",
                     o.iBits, o.iSamplesPerBit);
        return Parsed::Refused;
    }
    if (o.sImpulseFile.empty() && o.iSamplesPerBit > MaxCount() / kImpulseBits) {
        std::fprintf(stderr,
                     "ami_host: --samples-per-bit %ld: too many samples for the built-in "
                     "impulse of %ld bits\n",
                     o.iSamplesPerBit, kImpulseBits);
        return Parsed::Refused;
    }
    return Parsed::Run;
}

} // namespace

int Run(int argc, char** argv)
{
    Options o;
    switch (ParseArguments(argc, argv, o)) {
    case Parsed::Help:
        Help();
        return 0;
    case Parsed::Refused:
        Usage(stderr);
        return 2;
    case Parsed::Run:
        break;
    }
    if (o.sParams.empty())
        o.sParams = DefaultParams(o.sLibrary);
    const double dSampleInterval = o.dBitTime / static_cast<double>(o.iSamplesPerBit);

    std::vector<double> vImpulse;
    if (!o.sImpulseFile.empty()) {
        std::string sText, sError;
        if (!ReadFile(o.sImpulseFile, sText, sError)) {
            std::fprintf(stderr, "ami_host: --impulse: %s\n", sError.c_str());
            return 2;
        }
        if (!ParseSamples(sText, vImpulse, sError)) {
            std::fprintf(stderr, "ami_host: --impulse: %s %s\n", o.sImpulseFile.c_str(),
                         sError.c_str());
            return 2;
        }
        if (vImpulse.empty()) {
            std::fprintf(stderr, "ami_host: --impulse: no samples in %s\n",
                         o.sImpulseFile.c_str());
            return 2;
        }
    } else {
        vImpulse = BuiltInImpulse(o.iSamplesPerBit, dSampleInterval);
    }
    const std::vector<double> vChannel = vImpulse;

    AmiLibrary library;
    if (!library.Open(o.sLibrary)) {
        std::fprintf(stderr, "ami_host: %s\n", library.Error().c_str());
        return 1;
    }
    // The CSV files are opened before the run, so that one that cannot be is
    // told at once.
    const std::string sImpulseCsv = o.sCsvPrefix + "_impulse.csv";
    const std::string sWaveCsv = o.sCsvPrefix + "_wave.csv";
    std::FILE* fImpulseCsv = nullptr;
    std::FILE* fWaveCsv = nullptr;
    if (!o.sCsvPrefix.empty()) {
        fImpulseCsv = OpenCsv(sImpulseCsv);
        fWaveCsv = fImpulseCsv != nullptr ? OpenCsv(sWaveCsv) : nullptr;
        if (fWaveCsv == nullptr) {
            if (fImpulseCsv != nullptr)
                std::fclose(fImpulseCsv);
            return 1;
        }
    }
    std::printf("library          %s\n", o.sLibrary.c_str());
    std::printf("parameters       %s\n", o.sParams.c_str());
    std::printf("timing           bit_time %g s, sample_interval %g s\n", o.dBitTime,
                dSampleInterval);

    std::vector<char> vParams(o.sParams.begin(), o.sParams.end());
    vParams.push_back('\0');
    char* pParamsOut = nullptr;
    void* pHandle = nullptr;
    char* pMessage = nullptr;
    const long iInit = library.Init(vImpulse.data(), static_cast<long>(vImpulse.size()), 0,
                                    dSampleInterval, o.dBitTime, vParams.data(), &pParamsOut,
                                    &pHandle, &pMessage);
    std::printf("AMI_Init         returned %ld\n", iInit);
    // The message, one line of output per line of text.
    if (pMessage == nullptr || *pMessage == '\0') {
        std::printf("message          (none)\n");
    } else {
        std::istringstream lines(pMessage);
        std::string sLine;
        const char* szLabel = "message          ";
        while (std::getline(lines, sLine)) {
            std::printf("%s%s\n", szLabel, sLine.c_str());
            szLabel = "                 ";
        }
    }

    // Summary of the filtered impulse response.
    size_t iPeak = 0;
    double dArea = 0.0;
    for (size_t i = 0; i < vImpulse.size(); ++i) {
        if (std::fabs(vImpulse[i]) > std::fabs(vImpulse[iPeak]))
            iPeak = i;
        dArea += vImpulse[i] * dSampleInterval;
    }
    std::printf("impulse          %zu samples, peak %.6g at sample %zu (%.3f UI), area %.6g\n",
                vImpulse.size(), vImpulse[iPeak], iPeak,
                static_cast<double>(iPeak) / static_cast<double>(o.iSamplesPerBit), dArea);

    std::vector<double> vWave = BuiltInWave(o.iBits, o.iSamplesPerBit);
    const std::vector<double> vInput = vWave;
    // No call is given more than the whole wave.
    std::vector<double> vClockTimes(std::min(static_cast<size_t>(o.iBlock), vWave.size()) + 1);
    long iWaveResult = 1;
    long iCalls = 0;
    const auto tStart = std::chrono::steady_clock::now();
    if (pHandle != nullptr) {
        for (size_t iStart = 0; iStart < vWave.size(); iStart += static_cast<size_t>(o.iBlock)) {
            const long iSize =
                static_cast<long>(std::min(vWave.size() - iStart, static_cast<size_t>(o.iBlock)));
            const long r = library.GetWave(vWave.data() + iStart, iSize, vClockTimes.data(),
                                           &pParamsOut, pHandle);
            ++iCalls;
            if (r != 1) {
                iWaveResult = r;
                break;
            }
        }
    }
    const double dSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    if (pHandle != nullptr) {
        std::printf("AMI_GetWave      %ld calls of up to %ld samples, last result %ld\n", iCalls,
                    o.iBlock, iWaveResult);
        std::printf("throughput       %zu samples in %.3f s: %.4g samples/s\n", vWave.size(),
                    dSeconds, dSeconds > 0.0 ? static_cast<double>(vWave.size()) / dSeconds : 0.0);
    } else {
        std::printf("AMI_GetWave      not called (no time-domain instance)\n");
    }

    const long iClose = library.Close(pHandle);
    std::printf("AMI_Close        returned %ld\n", iClose);

    if (!o.sCsvPrefix.empty()) {
        const bool bImpulseWritten = WriteCsv(fImpulseCsv, sImpulseCsv, "time,channel,filtered",
                                              dSampleInterval, vChannel, vImpulse);
        const bool bWaveWritten =
            WriteCsv(fWaveCsv, sWaveCsv, "time,input,output", dSampleInterval, vInput, vWave);
        if (!bImpulseWritten || !bWaveWritten)
            return 1;
        std::printf("csv              %s, %s\n", sImpulseCsv.c_str(), sWaveCsv.c_str());
    }
    return (iInit == 1 && iWaveResult == 1 && iClose == 1) ? 0 : 1;
}

int main(int argc, char** argv)
{
    // A pattern or block too large for the machine's memory ends the host
    // with a message rather than an abort.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ami_host: not enough memory for the bits, samples or block asked for\n");
        return 1;
    }
}
