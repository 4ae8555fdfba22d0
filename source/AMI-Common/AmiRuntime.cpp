// A model library carries its own copy of the C++ runtime. That copy keeps a
// pool for exception objects for as long as it is loaded; release it when the
// library is unloaded, so that a host that loads and unloads the library
// again and again loses no memory.
#if defined(AMI_STATIC_CXX_RUNTIME)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

struct ReleaseRuntimeAtUnload {
    ~ReleaseRuntimeAtUnload() { __gnu_cxx::__freeres(); }
} gReleaseRuntimeAtUnload;

} // namespace

#endif
