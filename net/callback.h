// A component event: a plain function plus the context it was registered with.
// Unset by default; calling an unset event does nothing. Owners rewire events
// freely while the component works, so this is a small copyable value.
#pragma once

namespace lumo {

template <typename... Args> class Callback {
public:
    using Function = void (*)(void* context, Args... args);

    Callback() = default;
    Callback(Function function, void* context) : function_(function), context_(context) {}

    // Binds a member function: Callback<...>::Member<&Owner::Handler>(this).
    template <auto Method, typename Object> static Callback Member(Object* object) {
        return Callback(
            [](void* context, Args... args) { (static_cast<Object*>(context)->*Method)(args...); }, object);
    }

    explicit operator bool() const { return function_ != nullptr; }
    void operator()(Args... args) const {
        if (function_)
            function_(context_, args...);
    }
    void Reset() { *this = Callback(); }

private:
    Function function_ = nullptr;
    void* context_ = nullptr;
};

} // namespace lumo
