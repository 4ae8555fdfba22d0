// A model library carries its own copy of the C++ runtime, which the host's
// process did not see when it started.
#if defined(AMI_STATIC_CXX_RUNTIME)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

// That copy keeps a pool for exception objects for as long as it is loaded;
// release it when the library is unloaded, so that a host that loads and
// unloads the library again and again loses no memory.
struct ReleaseRuntimeAtUnload {
    ~ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }
} gReleaseRuntimeAtUnload;

} // namespace

#if !defined(_WIN32)
// It also keeps each thread's exception state in thread-local storage. In a
// library loaded at run time, the C runtime would allocate that storage on a
// thread's first exception, and end the process when memory is exhausted,
// which is exactly when an exception (std::bad_alloc) comes. One variable of
// the initial-exec model makes the loader place the library's whole
// thread-local block in the static area it reserves for each thread, once,
// when the library is loaded: no thread ever allocates it.
__attribute__((tls_model("initial-exec"))) thread_local volatile unsigned char tAmiStaticTlsAnchor;

__attribute__((used)) unsigned char AmiReadStaticTlsAnchor()
{
    return tAmiStaticTlsAnchor;
}
#endif

#endif
