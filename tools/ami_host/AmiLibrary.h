// Loads an IBIS-AMI model library by path and resolves its three entry points,
// the way a channel simulator does: dlopen on POSIX, LoadLibrary on Windows.
#ifndef AMI_HOST_AMILIBRARY_H
#define AMI_HOST_AMILIBRARY_H

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

class AmiLibrary {
public:
    using InitFunction = long (*)(double* impulse_matrix, long row_size, long aggressors,
                                  double sample_interval, double bit_time,
                                  char* AMI_parameters_in, char** AMI_parameters_out,
                                  void** AMI_memory_handle, char** msg);
    using GetWaveFunction = long (*)(double* wave, long wave_size, double* clock_times,
                                     char** AMI_parameters_out, void* AMI_memory);
    using CloseFunction = long (*)(void* AMI_memory);

    AmiLibrary() = default;
    explicit AmiLibrary(const std::string& sPath) { Open(sPath); }
    ~AmiLibrary() { Unload(); }
    AmiLibrary(const AmiLibrary&) = delete;
    AmiLibrary& operator=(const AmiLibrary&) = delete;

    // Loads the library and resolves AMI_Init, AMI_GetWave and AMI_Close;
    // false (with Error() saying why) when any of that fails.
    bool Open(const std::string& sPath)
    {
        Unload();
#if defined(_WIN32)
        m_hLibrary = LoadLibraryA(LoadPath(sPath).c_str());
        if (m_hLibrary == nullptr) {
            m_sError = "cannot load " + sPath + " (error " + std::to_string(GetLastError()) + ")";
            return false;
        }
#else
        m_hLibrary = dlopen(LoadPath(sPath).c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
        return Resolve(sPath);
    }

#if defined(__GLIBC__)
    // Loads the library into a link-map namespace of the C library: a new one
    // (LM_ID_NEWLM) or one that already holds another library, as hosts do
    // that keep each model apart from their own libraries.
    bool OpenInNamespace(const std::string& sPath, Lmid_t iNamespace)
    {
        Unload();
        m_hLibrary = dlmopen(iNamespace, LoadPath(sPath).c_str(), RTLD_NOW | RTLD_LOCAL);
        return Resolve(sPath);
    }

    // The namespace the library was loaded into.
    Lmid_t Namespace() const
    {
        Lmid_t iNamespace = LM_ID_BASE;
        if (m_hLibrary != nullptr)
            dlinfo(m_hLibrary, RTLD_DI_LMID, &iNamespace);
        return iNamespace;
    }
#endif

    void Unload()
    {
        if (m_hLibrary != nullptr) {
#if defined(_WIN32)
            FreeLibrary(m_hLibrary);
#else
            dlclose(m_hLibrary);
#endif
        }
        m_hLibrary = nullptr;
        Init = nullptr;
        GetWave = nullptr;
        Close = nullptr;
    }

    bool IsOpen() const { return m_hLibrary != nullptr; }
    const std::string& Error() const { return m_sError; }

    InitFunction Init = nullptr;
    GetWaveFunction GetWave = nullptr;
    CloseFunction Close = nullptr;

private:
    // A path naming an existing file is loaded as that file: the loaders
    // would otherwise search their library path for a bare name (dlopen, for
    // a name without a slash) or for a relative one (LoadLibrary).
    static std::string LoadPath(const std::string& sPath)
    {
#if defined(_WIN32)
        if (GetFileAttributesA(sPath.c_str()) == INVALID_FILE_ATTRIBUTES)
            return sPath;
        char szFull[MAX_PATH];
        const DWORD n = GetFullPathNameA(sPath.c_str(), MAX_PATH, szFull, nullptr);
        return (n > 0 && n < MAX_PATH) ? std::string(szFull, n) : sPath;
#else
        if (sPath.find('/') != std::string::npos || access(sPath.c_str(), F_OK) != 0)
            return sPath;
        return "./" + sPath;
#endif
    }

    bool Resolve(const std::string& sPath)
    {
#if !defined(_WIN32)
        if (m_hLibrary == nullptr) {
            const char* szError = dlerror();
            m_sError = szError ? szError : ("cannot load " + sPath);
            return false;
        }
#endif
        Init = reinterpret_cast<InitFunction>(Symbol("AMI_Init"));
        GetWave = reinterpret_cast<GetWaveFunction>(Symbol("AMI_GetWave"));
        Close = reinterpret_cast<CloseFunction>(Symbol("AMI_Close"));
        if (Init == nullptr || GetWave == nullptr || Close == nullptr) {
            m_sError = sPath + " does not export AMI_Init, AMI_GetWave and AMI_Close";
            Unload();
            return false;
        }
        return true;
    }

    void* Symbol(const char* szName)
    {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(m_hLibrary, szName));
#else
        return dlsym(m_hLibrary, szName);
#endif
    }

#if defined(_WIN32)
    HMODULE m_hLibrary = nullptr;
#else
    void* m_hLibrary = nullptr;
#endif
    std::string m_sError;
};

#endif
