/*
 * Owns one dlopen handle: Open closes any library held before, a move hands the handle over and
 * nulls the source, and Close or the destructor call dlclose once.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace bw::platform {

DynamicLibrary::~DynamicLibrary() {
    Close();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

bool DynamicLibrary::Open(const std::string& path, std::string* error) {
    Close();
    // Clearing dlerror first means the text read after a failed dlopen belongs to this call.
    dlerror();  // drop a stale message
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        if (error) {
            // When dlerror gives no text, the message names the path instead.
            const char* why = dlerror();
            *error = why ? why : (path + ": cannot be loaded");
        }
        return false;
    }
    return true;
}

void* DynamicLibrary::Symbol(const std::string& name) const {
    if (!handle_)
        return nullptr;
    return dlsym(handle_, name.c_str());
}

void DynamicLibrary::Close() {
    if (handle_) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

}  // namespace bw::platform
