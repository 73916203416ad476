#pragma once
// A shared library loaded at run time (dlopen), closed when the object goes
// away. Used for the libraries that live outside the product in the station
// folder (the ICE library, the chip information library).
//
// Error contract: Open returns false with the loader's text in *error (when
// given) and leaves the object closed; Symbol returns null when the library
// is closed or has no such symbol. Nothing throws. The object may be moved,
// not copied; one thread at a time (the loader itself is thread-safe).
#include <string>

namespace bw::platform {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

    // Loads the library at `path` (closing one held before). Symbols are
    // resolved at once and kept local to the library.
    bool Open(const std::string& path, std::string* error = nullptr);
    // The address of an exported symbol, or null.
    void* Symbol(const std::string& name) const;
    // Points `function` at the exported function `name`; false when absent.
    template <typename F>
    bool Bind(const char* name, F& function) const {
        function = reinterpret_cast<F>(Symbol(name));
        return function != nullptr;
    }
    bool IsOpen() const { return handle_ != nullptr; }
    // Unloads the library; harmless when closed.
    void Close();

private:
    void* handle_ = nullptr;
};

}  // namespace bw::platform
